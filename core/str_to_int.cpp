/*
 * Parses a signed 32-bit integer in one pass: blanks, sign, radix prefix, digits. RadixAt picks
 * the radix and DigitValue rates each character, so one loop serves all four radices. Invalid text
 * gives an empty optional, never a partial value.
 */
#include "core/str_to_int.h"

namespace lanqi {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every radix, so the caller's test against the radix rejects it.
  return 99;
}

// The radix introduced at text[pos], and how many prefix characters it takes.
std::pair<int, std::size_t> RadixAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {10, 0};
  switch (text[pos]) {
    case '$':
    case 'x':
    case 'X':
      return {16, 1};
    case '%':
      return {2, 1};
    case '&':
      return {8, 1};
    case '0':
      // Only a small x counts here: 0X10 is taken as decimal and fails at the X.
      if (pos + 1 < text.size() && text[pos + 1] == 'x') return {16, 2};
      return {10, 0};
    default:
      return {10, 0};
  }
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  auto [radix, prefixLength] = RadixAt(text, pos);
  pos += prefixLength;
  // No digits are left: empty text, a lone "-" or a lone "$".
  if (pos == text.size()) return std::nullopt;

  // The negative side reaches one further: -2147483648 passes, 2147483648 does not.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    int digit = DigitValue(text[pos]);
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace lanqi
