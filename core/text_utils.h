// Small text rules shared by the configuration, the records and the dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanqi {

// Removes blanks and control characters (codes below 33) at both ends.
std::string TrimBlanksAndControls(std::string_view text);

// Equal when ASCII letters are taken without regard to case.
bool SameTextAscii(std::string_view a, std::string_view b);

// True when the text holds a control character (codes below 32, and 127).
bool HasControlCharacter(std::string_view text);

// The non-empty pieces of a list such as PATH, in order.
std::vector<std::string> SplitNonEmpty(const std::string& text, char separator);

// The last non-empty line of a program's output, trimmed (its message, as a rule); empty text
// when there is none.
std::string LastLine(const std::string& output);

// The length of the longest prefix of at most limit bytes that does not end inside a UTF-8
// character.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

// A size for people: "286 字节", "50.7 KB", "1.8 MB", "2.0 GB" (1 KB = 1024 bytes).
std::string FileSizeText(std::uint64_t bytes);

// Bytes as lower-case hex digits, two a byte.
std::string LowerHex(std::string_view bytes);
// The bytes that hex digits (either case, two a byte) stand for; nothing for any other text.
std::optional<std::string> BytesFromHex(std::string_view hex);

}  // namespace lanqi
