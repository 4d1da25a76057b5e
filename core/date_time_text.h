// Date-times written as text "yyyy-mm-dd hh:nn:ss": build times and dated versions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lanqi {

// Seconds from 1970-01-01 00:00:00 to a text "yyyy-mm-dd hh:nn:ss" read as written, with no
// time-zone conversion; nothing when the text has another form.
std::optional<std::int64_t> DateTimeTextToUnixSeconds(const std::string& text);

}  // namespace lanqi
