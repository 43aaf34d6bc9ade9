# Writes a C++ source that holds the bytes of INPUT as the array NAME in namespace embedded,
# with a function NAME() that returns them. Run with cmake -P at build time.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# 32 bytes a line keeps the generated file readable and quick to compile.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Made from ${NAME_OF_FILE} at build time; do not edit.
#include <cstdint>
#include <span>

namespace embedded {
namespace {
const std::uint8_t k${NAME}[${size}] = {
${bytes}
};
}  // namespace
std::span<const std::uint8_t> ${NAME}() { return k${NAME}; }
}  // namespace embedded
")
