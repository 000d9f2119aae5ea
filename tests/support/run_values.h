// Pixel values with runs of every length and, now and then, noise: the
// kind of data frames hold, for the encoder and record builder tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace framerun::testkit {

// count values below range, from seed.
inline std::vector<std::uint32_t> RunValues(std::size_t count, std::uint32_t range,
                                            std::uint32_t seed) {
    std::vector<std::uint32_t> values;
    values.reserve(count);
    std::uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    while (values.size() < count) {
        const std::uint32_t kind = next() >> 29;
        std::size_t run = kind == 0 ? 300 + next() % 70000 : kind < 3 ? 1 : 1 + next() % 40;
        run = std::min(run, count - values.size());
        const std::uint32_t value = next() % range;
        values.insert(values.end(), run, value);
    }
    return values;
}

}  // namespace framerun::testkit
