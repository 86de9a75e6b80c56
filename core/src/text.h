// Text rules shared by every module: which characters count as white space when a free
// text is trimmed, how names are upper- and lower-cased (fully, or ASCII letters only), how
// a UTF-8 text is cut without splitting a character, and replacing a part of a text. Texts are UTF-8; bytes that do not form a valid
// character are kept as they are and are never white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::core::text {

// True for the characters with the Unicode White_Space property (space, tab, line
// breaks, no-break space, the ideographic space and the other spaces of that list).
bool is_white_space(char32_t c);

// The text without leading and/or trailing White_Space characters. Views into `s`.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The words of the text joined by one space: every run of White_Space characters becomes
// one space, and none is left at either end.
std::string collapse_white_space(std::string_view s);

// Full Unicode case mapping, independent of any locale: to_upper("straße") is "STRASSE",
// to_lower("ΣΑΣ") is "σας". The result may be longer than the input.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

// ASCII case: only the letters A-Z and a-z change, every other byte stays as it is
// (file extensions, tags and keywords, which must not follow the full Unicode mapping).
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
// True when the texts are equal with ASCII letters compared without regard to case.
bool ascii_iequals(std::string_view a, std::string_view b);

// `s` with every occurrence of `from` replaced by `to`, left to right; a replacement is
// not searched again. An empty `from` replaces nothing.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Number of characters (Unicode scalar values) in the text.
std::size_t char_count(std::string_view s);

// True when byte `index` starts a character, or is the end of the text.
bool is_char_boundary(std::string_view s, std::size_t index);

// The first `n` characters of the text (all of it when it is shorter).
std::string_view char_prefix(std::string_view s, std::size_t n);

// The first `n` bytes of the text, or nothing when the text is shorter or byte `n` falls
// inside a character.
std::optional<std::string_view> byte_prefix(std::string_view s, std::size_t n);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one for each maximal
// invalid part (as the Unicode standard recommends and as lossy decoders do). Nothing when
// the text is valid already, so the caller keeps its own copy.
std::optional<std::string> replace_invalid_utf8(std::string_view s);

}  // namespace quillmark::core::text
