// Files the program carries inside itself, by name.
#pragma once

#include <string>
#include <string_view>

namespace lanqi {

// The bytes of the named resource; raises std::out_of_range for an unknown name.
std::string_view EmbeddedResource(std::string_view name);

}  // namespace lanqi
