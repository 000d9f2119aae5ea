# cmake -DCOM=FILE -DOUT=SOURCE -P embed_program.cmake: writes SOURCE, the
# bytes of FILE as framerun::dos::PlayerProgram().
file(READ ${COM} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Made by dos/embed_program.cmake from FRPLAY.COM: do not edit.
#include <array>
#include <cstdint>
#include <span>

namespace framerun::dos {

namespace {
const std::array<std::uint8_t, ${size}> kProgram{
    ${bytes}};
}  // namespace

std::span<const std::uint8_t> PlayerProgram() { return kProgram; }

}  // namespace framerun::dos
")
