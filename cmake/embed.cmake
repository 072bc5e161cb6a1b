# Turns files into C++ sources that expose their bytes. Run as a script with -DINPUT= -DOUTPUT=
# -DSYMBOL= for one data file (a string_view in qaymora::embedded), or include() it for
# embed_bytes().

# embed_bytes(INPUT BYTES_VAR SIZE_VAR): the file's bytes as the items of a char array
# initialiser ("'\x3c','\x21',") and their count.
function(embed_bytes input bytes_var size_var)
  file(READ ${input} content HEX)
  string(LENGTH "${content}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
  set(${bytes_var} "${bytes}" PARENT_SCOPE)
  set(${size_var} ${size} PARENT_SCOPE)
endfunction()

if(DEFINED INPUT)
  embed_bytes(${INPUT} bytes size)
  file(WRITE ${OUTPUT}
"#include <string_view>\n"
"namespace qaymora::embedded {\n"
"static const char kData[] = {${bytes} 0};\n"
"extern const std::string_view ${SYMBOL}(kData, ${size});\n"
"}\n")
endif()
