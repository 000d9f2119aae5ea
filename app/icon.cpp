/*
 * Paints the icon pixel by pixel: the black fill comes first, then the colour runs and white holes
 * go over it, and what stays uncovered forms the edges.
 */
#include "app/icon.h"

#include "framerun/palette.h"

namespace framerun::gui {

using colour::BlueOf;
using colour::Colour;
using colour::GreenOf;
using colour::RedOf;
using colour::SystemPalette16;

QColor PaletteColour(int index) {
    // A negative index turns into a huge unsigned value, so at() rejects it too.
    const Colour c = SystemPalette16.at(static_cast<std::size_t>(index));
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

QImage DrawIcon() {
    constexpr int kEdge = 6;  // height of each black edge with its holes
    constexpr int kStripe = kIconSize / static_cast<int>(SystemPalette16.size());
    const QColor black = PaletteColour(0);
    const QColor white = PaletteColour(15);

    QImage image(kIconSize, kIconSize, QImage::Format_RGB32);
    image.fill(black);
    for (int x = 0; x < kIconSize; ++x) {
        // Columns 0 and 1 take colour 0, columns 30 and 31 colour 15.
        const QColor run = PaletteColour(x / kStripe);
        for (int y = kEdge; y < kIconSize - kEdge; ++y) {
            image.setPixelColor(x, y, run);
        }
    }
    // Sprocket holes: 2 x 2 squares every 4 pixels in the middle of each edge.
    for (int x = 1; x < kIconSize; x += 4) {
        // Holes fill rows 2-3 and 28-29; the last one starts at x = 29 and ends at column 30,
        // inside the image.
        for (int dx = 0; dx < 2; ++dx) {
            for (int dy = 0; dy < 2; ++dy) {
                image.setPixelColor(x + dx, 2 + dy, white);
                image.setPixelColor(x + dx, kIconSize - 4 + dy, white);
            }
        }
    }
    return image;
}

}  // namespace framerun::gui
