// Writes the C++ source of the colour cell tables (ColourCells::Get), one
// for each palette, to standard output. Run by the build: working the tables
// out takes milliseconds that every conversion would otherwise spend first.
//
//   framerun-make-colour-cells > colour_cells_table.cpp

#include <cstdio>
#include <span>

#include "conversion/colour/cell_builder.h"

namespace {

template <typename T>
void PrintValues(std::span<const T> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::printf("%u,%c", static_cast<unsigned>(values[i]), i % 16 == 15 ? '\n' : ' ');
    }
}

void PrintCells(const char* name, const std::array<framerun::colour::Colour, 16>& colours) {
    const auto cells = framerun::colour::BuildColourCells(colours);
    std::printf("constexpr ColourCells %s = {\n{\n", name);
    PrintValues(std::span<const std::uint8_t>(cells->uniform));
    std::printf("},\n{\n");
    PrintValues(std::span<const std::uint16_t>(cells->candidates));
    std::printf("}};\n\n");
}

}  // namespace

int main() {
    using framerun::colour::Palette;
    using framerun::colour::PaletteColours;
    std::printf(
        "// Written by framerun-make-colour-cells when the program is built.\n"
        "#include \"conversion/colour/reduction.h\"\n\n"
        "namespace framerun::colour {\n"
        "namespace {\n\n");
    PrintCells("kFormatCells", PaletteColours(Palette::Format));
    PrintCells("kRgbiCells", PaletteColours(Palette::Rgbi));
    std::printf(
        "}  // namespace\n\n"
        "const ColourCells& ColourCells::Get(Palette palette) {\n"
        "    return palette == Palette::Rgbi ? kRgbiCells : kFormatCells;\n"
        "}\n\n"
        "}  // namespace framerun::colour\n");
    return std::ferror(stdout) != 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
