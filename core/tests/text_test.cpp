#include "core/text.h"

#include <gtest/gtest.h>

using namespace quillmark::core::text;

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, trimmed, start, end;
  };
  const Case cases[] = {
      {"  NQ \t\n", "NQ", "NQ \t\n", "  NQ"},
      {"\u00a0\u3000Apex 50K\u2003\u2028", "Apex 50K", "Apex 50K\u2003\u2028", "\u00a0\u3000Apex 50K"},
      {"\u0085\u1680x\u202f\u205f", "x", "x\u202f\u205f", "\u0085\u1680x"},
      {"\r\v\f", "", "", ""},
      {"", "", "", ""},
      // Not White_Space: zero-width space, byte order mark.
      {"\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff"},
      // Inner white space stays; invalid bytes are never white space.
      {" a  b ", "a  b", "a  b ", " a  b"},
      {"\xff \xc3", "\xff \xc3", "\xff \xc3", "\xff \xc3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.trimmed) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
  EXPECT_TRUE(is_white_space(U'\u00a0'));
  EXPECT_FALSE(is_white_space(U'\u200b'));
  // Of ASCII only tab to carriage return and the space; the separators below the space are not.
  for (char32_t c = 0; c < 0x80; ++c)
    EXPECT_EQ(is_white_space(c), (c >= U'\t' && c <= U'\r') || c == U' ') << static_cast<int>(c);
}

TEST(Text, FullCaseMappingWithoutLocale) {
  struct Case {
    std::string_view in, upper, lower;
  };
  const Case cases[] = {
      {"straße", "STRASSE", "straße"},
      {"nq ES", "NQ ES", "nq es"},
      {"ﬁx", "FIX", "ﬁx"},
      {"İstanbul", "İSTANBUL", "i̇stanbul"},  // root rules: dotted capital I lowers to i + dot
      {"ΣΑΣ", "ΣΑΣ", "σας"},                  // final sigma
      {"ǅ", "Ǆ", "ǆ"},
      {"123 €", "123 €", "123 €"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
  }
}

TEST(Text, CutsOnlyAtCharacterBoundaries) {
  const std::string_view s = "aé€😀";  // 1 + 2 + 3 + 4 bytes
  EXPECT_EQ(char_count(s), 4u);
  EXPECT_EQ(char_count(""), 0u);
  struct Case {
    std::size_t n;
    std::string_view chars;
  };
  const Case by_chars[] = {{0, ""}, {1, "a"}, {2, "aé"}, {3, "aé€"}, {4, s}, {9, s}};
  for (const auto& c : by_chars) EXPECT_EQ(char_prefix(s, c.n), c.chars) << c.n;

  struct ByteCase {
    std::size_t n;
    std::optional<std::string_view> prefix;
  };
  const ByteCase by_bytes[] = {{0, ""},          {1, "a"},          {2, std::nullopt}, {3, "aé"},
                               {4, std::nullopt}, {6, "aé€"},        {7, std::nullopt}, {10, s},
                               {11, std::nullopt}};
  for (const auto& c : by_bytes) {
    EXPECT_EQ(byte_prefix(s, c.n), c.prefix) << c.n;
    EXPECT_EQ(is_char_boundary(s, c.n), c.prefix.has_value()) << c.n;
  }
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ca\xFF", "ca" + r},
      {"\xE2\x82", r},              // a cut three-byte sequence: one replacement
      {"\xE0\x80x", r + r + "x"},   // overlong lead: each byte on its own
      {"\xED\xA0\x80", r + r + r},  // a surrogate is not a character
      {"\xF0\x9F\x98" "a\xF0\x9F\x98\x80", r + "a\xF0\x9F\x98\x80"},
      {"\xC3", r},
  };
  for (const auto& c : cases) {
    auto fixed = replace_invalid_utf8(c.in);
    ASSERT_TRUE(fixed) << c.in;
    EXPECT_EQ(*fixed, c.out) << c.in;
  }
  EXPECT_FALSE(replace_invalid_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(replace_invalid_utf8(""));
}

TEST(Text, AsciiCaseTouchesAsciiLettersOnly) {
  struct Case { std::string_view in, lower, upper; };
  const Case cases[] = {
      {"Report.CSV", "report.csv", "REPORT.CSV"},
      {"<HEAD lang=\"EN\">", "<head lang=\"en\">", "<HEAD LANG=\"EN\">"},
      // Letters beyond ASCII and every other byte stay as they are.
      {"Straße ÄÖ İ", "straße ÄÖ İ", "STRAßE ÄÖ İ"},
      {"\xff@[`{", "\xff@[`{", "\xff@[`{"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(ascii_upper(c.in), c.upper) << c.in;
  }
}

TEST(Text, ReplaceAllLeftToRightWithoutRescanning) {
  struct Case { std::string_view in, from, to, out; };
  const Case cases[] = {
      {"/{{target}}/{{arch}}/{{target}}", "{{target}}", "linux", "/linux/{{arch}}/linux"},
      {"aaa", "a", "aa", "aaaaaa"},   // the replacement is not searched again
      {"aaaa", "aa", "b", "bb"},
      {"abc", "", "x", "abc"},        // nothing to look for
      {"abc", "d", "x", "abc"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_all(c.in, c.from, c.to), c.out) << c.in << " " << c.from;
}
