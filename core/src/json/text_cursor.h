// Writing JSON values straight into room taken ahead in a text, for the rows of very large
// replies (a row per trade) where the checks of a growing string on every value cost more
// than the writing. The texts are the writer's own: put_double writes what append_double
// appends, put_string what append_string appends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillmark::core::json {

// The most characters put_double writes.
inline constexpr std::size_t kMostDoubleChars = 32;

// The most characters put_string writes for `s` (every byte escaped as \u00XX, and quotes).
constexpr std::size_t most_string_chars(std::string_view s) { return s.size() * 6 + 2; }

// Whether a byte goes into JSON text only escaped: a control character, a quote or a
// backslash.
inline bool byte_needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// How many characters an escaped byte (byte_needs_escape) takes: two for a quote, a
// backslash and the control characters with a letter of their own, six for the other
// control characters (\u00XX).
inline std::size_t escape_size(unsigned char c) {
  return c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 2 : 6;
}

// Writes the escape of a byte that needs one at `at` and returns the end of what was
// written.
char* put_escape(char* at, unsigned char c);

// Whether any of eight bytes read as one word is a control character, a quote or a
// backslash (each test is exact for "some byte is").
inline bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  return ((w - kOnes * 0x20) & ~w & kHighs) || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\'));
}

// Whether a text goes into JSON as it is, between quotes: no byte needs an escape.
inline bool plain_text(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (word_needs_escape(w)) return false;
  }
  for (; i < s.size(); ++i)
    if (byte_needs_escape(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Writes the number at `at` (null when not finite) and returns the end of what was written.
char* put_double(char* at, double d);

// Writes the text quoted and escaped at `at` and returns the end of what was written.
char* put_string(char* at, std::string_view s);

}  // namespace quillmark::core::json
