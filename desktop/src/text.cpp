/*
 * Decodes UTF-8 strictly, one character at a time, to strip white space from both ends of a string
 * or to replace the bytes that do not decode. Both jobs share one decoder and keep no state
 * between calls.
 */
#include "text.h"

namespace quillmark::desktop {

namespace {

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_len(std::string_view s, std::size_t i, char32_t* out = nullptr) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n;
  char32_t cp;
  if (c < 0x80) { if (out) *out = c; return 1; }
  else if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut short by the end of the string counts as invalid, which also keeps the reads
  // below inside the view.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, which is
  // below 0x800.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  if (out) *out = cp;
  return n;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  // Leading.
  while (!s.empty()) {
    char32_t cp;
    std::size_t n = utf8_len(s, 0, &cp);
    if (n == 0 || !unicode_space(cp)) break;
    s.remove_prefix(n);
  }
  // Trailing: step back over continuation bytes to the start of the last character.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t n = utf8_len(s, start, &cp);
    // The character must end exactly at the end of the string. For "a" plus a stray 0x80, start
    // falls on "a", whose length 1 is not 2, so trimming stops.
    if (n != s.size() - start || !unicode_space(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_len(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves one byte only, so what follows is decoded afresh: E2 82 41 becomes two U+FFFD and
      // then "A".
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace quillmark::desktop
