#include "framerun/palette.h"

namespace framerun::colour {

std::uint8_t NearestPaletteIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t best = 0;
    int bestDistance = -1;
    for (std::uint8_t i = 0; i < SystemPalette16.size(); ++i) {
        const int distance = PaletteDistance(i, r, g, b);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace framerun::colour
