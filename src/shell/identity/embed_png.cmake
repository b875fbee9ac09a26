# Script mode: cmake -DINPUT=picture.png -DOUTPUT=file.cpp -P embed_png.cmake
# Writes the picture's bytes as the array the window icon is decoded from.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from the 32-pixel application icon; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace tolvarin::shell {\n\n"
  "extern const unsigned char kWindowIconPng[] = {${bytes}};\n"
  "extern const std::size_t kWindowIconPngSize = ${size};\n\n"
  "}  // namespace tolvarin::shell\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
