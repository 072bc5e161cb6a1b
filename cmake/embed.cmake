# Turns a data file into a C++ source that exposes its bytes as a string_view.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
"#include <string_view>\n"
"namespace qaymora::embedded {\n"
"static const char kData[] = {${bytes} 0};\n"
"extern const std::string_view ${SYMBOL}(kData, ${size});\n"
"}\n")
