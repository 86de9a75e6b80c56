#include "text.h"

#include <gtest/gtest.h>

using namespace quillmark::core;

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ca\xFF", "ca" + r},
      {"\xE2\x82", r},                         // a cut three-byte sequence: one replacement
      {"\xE0\x80x", r + r + "x"},              // overlong lead: each byte on its own
      {"\xED\xA0\x80", r + r + r},             // a surrogate is not a character
      {"\xF0\x9F\x98" "a\xF0\x9F\x98\x80", r + "a\xF0\x9F\x98\x80"},
      {"\xC3", r},
  };
  for (const auto& c : cases) {
    auto fixed = text::replace_invalid_utf8(c.in);
    ASSERT_TRUE(fixed) << c.in;
    EXPECT_EQ(*fixed, c.out) << c.in;
  }
  EXPECT_FALSE(text::replace_invalid_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(text::replace_invalid_utf8(""));
}

TEST(Text, CaseMappingOfAsciiAndBeyond) {
  EXPECT_EQ(text::to_upper("Buy to cover 1@b"), "BUY TO COVER 1@B");
  EXPECT_EQ(text::to_lower("SELL Short"), "sell short");
  EXPECT_EQ(text::to_upper("stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(text::to_upper(""), "");
}
