#include "text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

// The white space character that ends just before byte `end`, if any: its length.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  int32_t at = static_cast<int32_t>(end);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, at, c);
  if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return 0;
  return end - static_cast<std::size_t>(at);
}

template <class Map>
std::string map_case(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode err = U_ZERO_ERROR;
  // "" is the root locale: no Turkish dotless i or other language-specific rules.
  map("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, err);
  if (U_FAILURE(err)) return std::string(s);
  return out;
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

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

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string to_upper(std::string_view s) {
  return map_case(s, [](const char* loc, uint32_t opt, icu::StringPiece src, icu::ByteSink& sink, icu::Edits* edits,
                        UErrorCode& err) { icu::CaseMap::utf8ToUpper(loc, opt, src, sink, edits, err); });
}

std::string to_lower(std::string_view s) {
  return map_case(s, [](const char* loc, uint32_t opt, icu::StringPiece src, icu::ByteSink& sink, icu::Edits* edits,
                        UErrorCode& err) { icu::CaseMap::utf8ToLower(loc, opt, src, sink, edits, err); });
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

}  // namespace quillmark::core::text
