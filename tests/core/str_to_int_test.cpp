/*
 * Checks the two tolerant readers behind the configuration values, one for 32-bit integers and one
 * for Base64. The first refuses a text as a whole when any part is wrong; the second skips what it
 * cannot use.
 */
#include <gtest/gtest.h>

#include "core/base64_lenient.h"
#include "core/str_to_int.h"

namespace lanqi {
namespace {

TEST(TryStrToIntTest, AcceptsTheConfigurationFileSpellings) {
  // $, x and 0x introduce hexadecimal, % binary and & octal: %101 is 5 and &17 is 15. A sign goes
  // before the prefix.
  const std::pair<const char*, std::int32_t> valid[] = {
      {"3306", 3306},       {"  \t42", 42},        {"+7", 7},          {"-7", -7},
      {"$FF", 255},         {"xff", 255},          {"XfF", 255},       {"0x1A", 26},
      {"-$10", -16},        {"%101", 5},           {"&17", 15},        {"007", 7},
      {"0", 0},             {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
  };
  for (const auto& [text, value] : valid) {
    auto parsed = TryStrToInt(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
}

TEST(TryStrToIntTest, RefusesTrailingTextBadDigitsAndOverflow) {
  // $80000000 is one above the largest value and is refused, not wrapped to a negative number.
  const char* invalid[] = {"",      " ",    "3307 ", "33a",        "- 5", "$",          "0x",  "%102",
                           "&8",    "+",    "1e3",   "2147483648", "-2147483649", "$80000000", "0X10", "12\n"};
  for (const char* text : invalid) EXPECT_FALSE(TryStrToInt(text).has_value()) << '"' << text << '"';
}

TEST(DecodeBase64LenientTest, PaddingAndForeignCharactersDoNotMatter) {
  EXPECT_EQ(DecodeBase64Lenient("cGFzcw=="), "pass");
  EXPECT_EQ(DecodeBase64Lenient("cGFzcw"), "pass");
  EXPECT_EQ(DecodeBase64Lenient("cG Fz\r\ncw=="), "pass");
  EXPECT_EQ(DecodeBase64Lenient("5byg5LiJ"), "张三");
  EXPECT_EQ(DecodeBase64Lenient("+/+/"), "\xFB\xFF\xBF");
  // One character carries 6 bits, too few for a byte, so nothing comes out.
  EXPECT_EQ(DecodeBase64Lenient("Y"), "");
  EXPECT_EQ(DecodeBase64Lenient(""), "");
}

}  // namespace
}  // namespace lanqi
