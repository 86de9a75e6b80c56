/*
 * Trims, upper-cases and repairs UTF-8 text. Trimming steps over whole characters with ICU's
 * macros; upper-casing has a plain path for ASCII and leaves the rest to ICU. The repair uses
 * scan_sequence, which splits the bytes into valid sequences and invalid pieces.
 */
#include "unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace quillmark::core {

namespace {

bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The UTF-8 sequence at s[i]: whether it is well formed, and its length; for an
// ill-formed one, the length of its maximal invalid prefix (at least 1), which is what a
// single U+FFFD replaces.
struct Sequence {
  bool valid;
  std::size_t length;
};
// The caller must keep i below s.size(), since the first byte is read unchecked.
Sequence scan_sequence(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {true, 1};
  std::size_t n = 0;
  // These bounds apply to the second byte only. They are narrowed to refuse overlong forms (after
  // E0 and F0), surrogates (after ED) and values above U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c == 0xE0) n = 3, lo = 0xA0;
  else if (c == 0xED) n = 3, hi = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF) n = 3;
  else if (c == 0xF0) n = 4, lo = 0x90;
  else if (c == 0xF4) n = 4, hi = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3) n = 4;
  else return {false, 1};
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return {false, k};
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    // The offending byte is not counted: E2 82 41 gives length 2, and 41 is then scanned as a
    // character of its own.
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return {false, k};
  }
  return {true, n};
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(begin);
    U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
    // ICU sets c negative for ill-formed bytes, which is no white space, so trimming stops there
    // and keeps them.
    if (!is_white_space(c)) break;
    begin = static_cast<std::size_t>(i);
  }
  std::size_t end = s.size();
  while (end > begin) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(end);
    U8_PREV(s.data(), static_cast<int32_t>(begin), i, c);
    if (!is_white_space(c)) break;
    end = static_cast<std::size_t>(i);
  }
  return s.substr(begin, end - begin);
}

std::string to_upper_full(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return std::string(s);
  // Upper-casing can lengthen text: U+0390 takes 2 bytes and becomes three characters of 2 bytes
  // each.
  std::string out(s.size() * 3 + 4, '\0');
  int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                                   static_cast<int32_t>(s.size()), &status);
  // On overflow n holds the length needed, so the second call fits exactly; a missing terminator
  // is only a warning.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(n), '\0');
    n = ucasemap_utf8ToUpper(map.get(), out.data(), n, s.data(), static_cast<int32_t>(s.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(s);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool replace_invalid_utf8(std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    Sequence q = scan_sequence(s, i);
    if (!q.valid) break;
    i += q.length;
  }
  // Well-formed or empty input returns false and leaves out untouched.
  if (i == s.size()) return false;
  std::string r(s.substr(0, i));
  while (i < s.size()) {
    Sequence q = scan_sequence(s, i);
    if (q.valid) r.append(s.data() + i, q.length);
    else r += "\xEF\xBF\xBD";
    i += q.length;
  }
  // Assigned last, so s may view the old contents of out.
  out = std::move(r);
  return true;
}

}  // namespace quillmark::core
