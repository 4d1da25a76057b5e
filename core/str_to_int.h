// Integer texts as the configuration file has always written them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lanqi {

// Leading blanks and tabs are skipped, then an optional sign, then digits: decimal, or
// hexadecimal after "$", "x", "X" or "0x", binary after "%", octal after "&". Anything after
// the digits, or a value outside the 32-bit signed range, makes the text invalid.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

}  // namespace lanqi
