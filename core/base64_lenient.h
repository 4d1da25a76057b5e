// Base64 decoding in the forgiving manner of MIME mail readers.
#pragma once

#include <string>
#include <string_view>

namespace lanqi {

// Characters outside the standard alphabet are skipped and missing "=" padding is supplied,
// so text with or without its padding decodes alike; bits short of a whole byte are dropped.
std::string DecodeBase64Lenient(std::string_view text);

}  // namespace lanqi
