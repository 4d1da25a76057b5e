# Writes OUTPUT, a C++ source defining EmbeddedResource(name) over the files FILES (a list);
# each file is found under its own file name. Run in script mode by lanqi_embed_files().
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char Resource${index}[] = {${bytes} 0};\n")
  string(APPEND entries "      {\"${name}\", std::string_view(reinterpret_cast<const char*>(Resource${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from resources/ by embed_files.cmake; do not edit.
#include \"resources/embedded_resources.h\"

#include <map>
#include <stdexcept>

namespace lanqi {

namespace {

${arrays}
}  // namespace

std::string_view EmbeddedResource(std::string_view name) {
  static const std::map<std::string_view, std::string_view> resources = {
${entries}  };
  auto found = resources.find(name);
  if (found == resources.end()) throw std::out_of_range(\"no embedded resource \" + std::string(name));
  return found->second;
}

}  // namespace lanqi
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
