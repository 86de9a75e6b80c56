#include "core/text.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "core/system_libraries.h"

namespace quillmark::core::text {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The white space character that starts at byte `i`, if any: its length in bytes.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  int32_t at = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return 0;
  return static_cast<std::size_t>(at) - i;
}

// ASCII text maps letter by letter; only other text needs ICU's full mapping.
bool ascii_case(std::string_view s, bool upper, std::string& out) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  out = upper ? ascii_upper(s) : ascii_lower(s);
  return true;
}

template <class Map>
std::string map_case(std::string_view s, Map map) {
  const auto& icu = libs::icu();
  if (!icu || s.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(s);
  UErrorCode err = U_ZERO_ERROR;
  // "" is the root locale: no Turkish dotless i or other language-specific rules.
  UCaseMap* root = icu->casemap_open("", 0, &err);
  if (U_FAILURE(err)) return std::string(s);
  std::string out(s.size(), '\0');
  const auto length = static_cast<int32_t>(s.size());
  int32_t n = map(*icu, root, out.data(), static_cast<int32_t>(out.size()), s.data(), length, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR && n > 0) {  // the mapping is longer than the text
    err = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(n), '\0');
    n = map(*icu, root, out.data(), n, s.data(), length, &err);
  }
  icu->casemap_close(root);
  if (U_FAILURE(err) || n < 0) return std::string(s);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The UTF-8 sequence at s[i]: whether it is well formed, and its length; for an
// ill-formed one, the length of its maximal invalid prefix (at least 1), which is what a
// single U+FFFD replaces.
struct Sequence {
  bool valid;
  std::size_t length;
};
Sequence scan_sequence(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {true, 1};
  std::size_t n = 0;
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
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return {false, k};
  }
  return {true, n};
}

// The white space character that ends just before byte `end`, if any: its length. The
// character is the one whose first byte is the nearest byte before `end` that is not a
// continuation byte; it must end exactly at `end`.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  for (std::size_t k = 1; k <= 4 && k <= end; ++k) {
    const std::size_t at = end - k;
    if (is_continuation(s[at])) continue;
    Sequence q = scan_sequence(s.substr(0, end), at);
    if (!q.valid || q.length != k) return 0;
    int32_t i = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(end), c);
    return c >= 0 && is_white_space(static_cast<char32_t>(c)) ? k : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  // Of ASCII only tab to carriage return and the space have the property; every trimmed
  // text asks, so ICU is left for the rest.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  const auto& icu = libs::icu();
  return icu && icu->has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = white_space_at(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t n = white_space_before(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  // Most texts begin and end with a visible ASCII character, and then nothing is trimmed:
  // every white space character beyond ASCII is written with bytes from 0x80 up.
  auto visible_ascii = [](char c) { return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80; };
  if (s.empty() || (visible_ascii(s.front()) && visible_ascii(s.back()))) return s;
  return trim_end(trim_start(s));
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = white_space_at(s, i)) {
      gap = !out.empty();
      i += n;
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += s[i++];
  }
  return out;
}

std::string to_upper(std::string_view s) {
  if (std::string out; ascii_case(s, true, out)) return out;
  return map_case(s, [](const libs::Icu& icu, const UCaseMap* root, char* out, int32_t room, const char* src,
                        int32_t length, UErrorCode* err) { return icu.utf8_to_upper(root, out, room, src, length, err); });
}

std::string to_lower(std::string_view s) {
  if (std::string out; ascii_case(s, false, out)) return out;
  return map_case(s, [](const libs::Icu& icu, const UCaseMap* root, char* out, int32_t room, const char* src,
                        int32_t length, UErrorCode* err) { return icu.utf8_to_lower(root, out, room, src, length, err); });
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !is_continuation(c);
  return n;
}

bool is_char_boundary(std::string_view s, std::size_t index) {
  if (index == s.size()) return true;
  return index < s.size() && !is_continuation(s[index]);
}

std::string_view char_prefix(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if (!is_continuation(s[i]) && seen++ == n) break;
  }
  return s.substr(0, i);
}

std::optional<std::string_view> byte_prefix(std::string_view s, std::size_t n) {
  if (!is_char_boundary(s, n)) return std::nullopt;
  return s.substr(0, n);
}

std::optional<std::string> replace_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  // Eight bytes at a time while they are all ASCII, the common case.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::uint64_t word = 0; i + sizeof word <= s.size(); i += sizeof word) {
    std::memcpy(&word, s.data() + i, sizeof word);
    if (word & kHighBits) break;
  }
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // ASCII, the common case
      ++i;
      continue;
    }
    Sequence q = scan_sequence(s, i);
    if (!q.valid) break;
    i += q.length;
  }
  if (i == s.size()) return std::nullopt;
  std::string out(s.substr(0, i));
  while (i < s.size()) {
    Sequence q = scan_sequence(s, i);
    if (q.valid) out.append(s.data() + i, q.length);
    else out += "\xEF\xBF\xBD";
    i += q.length;
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(s);
  out.reserve(s.size());
  std::size_t done = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, done)) {
    out.append(s, done, at - done).append(to);
    done = at + from.size();
  }
  out.append(s, done);
  return out;
}

}  // namespace quillmark::core::text
