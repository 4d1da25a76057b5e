/*
 * Scans the arguments in order and stops at the first that matches.
 */
#include "library_ui/admin_option.h"

#include "core/text_utils.h"

namespace lanqi {

namespace {

bool IsAdminWord(std::string_view word) { return SameTextAscii(word, "admin"); }

}  // namespace

bool HasAdminOption(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    // Tested before the single dash, which "--admin" also starts with. Only this form cuts at "=",
    // so "-admin=yes" does not match.
    if (argument.rfind("--", 0) == 0) {
      const auto equals = argument.find('=');
      if (IsAdminWord(argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2))) return true;
    } else if (argument.rfind("-", 0) == 0 && IsAdminWord(argument.substr(1))) {
      return true;
    }
  }
  return false;
}

}  // namespace lanqi
