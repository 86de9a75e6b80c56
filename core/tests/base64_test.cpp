#include "core/base64.h"

#include <gtest/gtest.h>

using quillmark::core::base64_decode;
using quillmark::core::base64_decode_in_place;
using quillmark::core::base64_encode;

TEST(Base64, DecodesStrictStandardBase64Only) {
  struct Case { std::string_view text; std::optional<std::string> bytes; };
  const Case cases[] = {
      {"", std::string()},
      {"TQ==", std::string("M")},
      {"TWE=", std::string("Ma")},
      {"TWFu", std::string("Man")},
      {"+/8=", std::string("\xfb\xff", 2)},
      {"AA==", std::string("\0", 1)},
      // Refused: missing padding, the URL-safe alphabet, white space, stray bits, junk.
      {"TQ", std::nullopt},
      {"-_8=", std::nullopt},
      {"TW Fu", std::nullopt},
      {"TWFu\n", std::nullopt},
      {"TR==", std::nullopt},
      {"TWFu=", std::nullopt},
      {"TQ==TQ==", std::nullopt},
      {"T*==", std::nullopt},
      // Bytes above 0x7F are no letters, wherever they stand.
      {"TQ\xff", std::nullopt},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt},
      {"TWF\x80", std::nullopt},
      {"TW\xc0\x8a", std::nullopt},  // the library alone lets this through
      {"\xffTWFu", std::nullopt},
      // Padding short, long, alone or inside; one letter too many for a whole byte.
      {"TWE", std::nullopt},
      {"TQ=", std::nullopt},
      {"TWE==", std::nullopt},
      {"TQ===", std::nullopt},
      {"=", std::nullopt},
      {"====", std::nullopt},
      {"T=Fu", std::nullopt},
      {"TWFuT", std::nullopt},
      {"TWFuT===", std::nullopt},
      {"TWFuTQ==", std::string("ManM")},
      {"TWF=", std::nullopt},  // stray bits after "Ma"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
    // In place, from inside a longer text, gives the same verdict and bytes.
    std::string held = "  " + std::string(c.text) + " ";
    bool ok = base64_decode_in_place(held, 2, c.text.size());
    EXPECT_EQ(ok, c.bytes.has_value()) << c.text;
    if (ok) EXPECT_EQ(held, *c.bytes) << c.text;
  }
}

TEST(Base64, DecodesInPlaceWhatItEncoded) {
  std::string bytes;
  for (int n = 0; n < 200; ++n) {
    std::string text = base64_encode(bytes);
    EXPECT_EQ(base64_decode(text), bytes);
    EXPECT_TRUE(base64_decode_in_place(text, 0, text.size()));
    EXPECT_EQ(text, bytes) << n;
    bytes += static_cast<char>((n * 151 + 7) & 0xFF);
  }
}

TEST(Base64, EncodesPaddedAndReadsBack) {
  struct Case { std::string bytes; std::string_view text; };
  const Case cases[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {std::string("\xfb\xff", 2), "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(base64_encode(c.bytes)), c.bytes);
  }
}
