// Unicode text rules the trade model needs: trimming by the White_Space property and
// full upper-case mapping (ß becomes SS). Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::core {

// The text without leading and trailing White_Space characters (a view into `s`).
std::string_view trim_white_space(std::string_view s);

// Whether the text holds only White_Space characters (the empty text included).
inline bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

// Full upper-case mapping; invalid UTF-8 bytes are kept as they are.
std::string to_upper_full(std::string_view s);

// Replaces every ill-formed UTF-8 sequence by U+FFFD (one per maximal invalid subpart).
// Returns false and leaves `out` untouched when the text is valid already.
bool replace_invalid_utf8(std::string_view s, std::string& out);

}  // namespace quillmark::core
