# Builds the screens (node ui/build.mjs) and compiles every file the build wrote into one C++
# source: the table behind qaymora::ui_assets::files(). Run as a script with -DUI_DIR= (the ui/
# folder), -DDIST= (the build's output folder) and -DOUTPUT= (the source to write).
find_program(NODE_EXECUTABLE node)
if(NOT NODE_EXECUTABLE)
  message(FATAL_ERROR "The web UI needs Node.js, and node is not on PATH: run scripts/setup.sh")
endif()
if(NOT EXISTS ${UI_DIR}/node_modules/.package-lock.json)
  message(FATAL_ERROR "The web UI's npm packages are missing (${UI_DIR}/node_modules): "
                      "run scripts/setup.sh")
endif()
execute_process(COMMAND ${NODE_EXECUTABLE} ${UI_DIR}/build.mjs ${DIST} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The web UI build (node ui/build.mjs) failed")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(arrays "")
set(entries "")
set(count 0)
foreach(rel ${files})
  embed_bytes(${DIST}/${rel} bytes size)
  string(APPEND arrays "const char kFile${count}[] = {${bytes} 0};\n")
  string(APPEND entries "      File{\"${rel}\", std::string_view(kFile${count}, ${size})},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "The web UI build wrote no files into ${DIST}")
endif()
file(WRITE ${OUTPUT}.new
"// Generated from the web UI's build output.
#include <array>
#include \"app/ui_assets.hpp\"
namespace qaymora::ui_assets {
namespace {
${arrays}}  // namespace
std::span<const File> files() {
  static const std::array<File, ${count}> kFiles{{
${entries}  }};
  return kFiles;
}
}  // namespace qaymora::ui_assets
")
# Rewritten only when the bytes changed, so an edit that builds to the same files recompiles nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
