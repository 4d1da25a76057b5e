/*
 * Stateless text helpers that work on single bytes: trimming, comparing, splitting, cutting, and
 * writing sizes and hex. Letters and blanks are told by fixed byte values, not by the user's
 * locale, so the bytes of UTF-8 characters outside ASCII are neither trimmed nor case-folded.
 */
#include "core/text_utils.h"

#include <algorithm>

namespace lanqi {

std::string TrimBlanksAndControls(std::string_view text) {
  // Without the cast, a signed char would make bytes from 128 up negative, and trimming would eat
  // UTF-8 characters.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::vector<std::string> SplitNonEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // With no separator left, end becomes the size and start passes it, which ends the loop. "a,,b"
  // gives "a" and "b": at the second comma end equals start.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string LastLine(const std::string& output) {
  const auto lines = SplitNonEmpty(output, '\n');
  return lines.empty() ? std::string() : TrimBlanksAndControls(lines.back());
}

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[cut] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut lies
  // inside a character and moves back: "字节" has 6 bytes, and a limit of 4 gives 3.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::string FileSizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " 字节";
  double size = static_cast<double>(bytes);
  const char* unit = "KB";
  // Divides at least once and stops at TB, however large the number. 1536 bytes become 1.5, then
  // 15 tenths, written "1.5 KB".
  for (const char* larger : {"KB", "MB", "GB", "TB"}) {
    unit = larger;
    size /= 1024;
    if (size < 1024) break;
  }
  // Tenths by hand: the C library would write the decimal point of the user's locale.
  const auto tenths = static_cast<std::uint64_t>(size * 10 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + unit;
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Shifting a negative char would give a negative index into Digits.
    const auto byte = static_cast<unsigned char>(c);
    text += Digits[byte >> 4];
    text += Digits[byte & 15];
  }
  return text;
}

std::optional<std::string> BytesFromHex(std::string_view hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The even length lets the loop read digits in pairs. An empty text gives empty bytes, not a
  // failure.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const int high = digit(hex[at]), low = digit(hex[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

}  // namespace lanqi
