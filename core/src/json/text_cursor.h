// Writing JSON values straight into room taken ahead in a text, for the rows of very large
// replies (a row per trade) where the checks of a growing string on every value cost more
// than the writing. The texts are the writer's own: put_double writes what append_double
// appends, put_string what append_string appends.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmark::core::json {

// The most characters put_double writes.
inline constexpr std::size_t kMostDoubleChars = 32;

// The most characters put_string writes for `s` (every byte escaped as \u00XX, and quotes).
constexpr std::size_t most_string_chars(std::string_view s) { return s.size() * 6 + 2; }

// Writes the number at `at` (null when not finite) and returns the end of what was written.
char* put_double(char* at, double d);

// Writes the text quoted and escaped at `at` and returns the end of what was written.
char* put_string(char* at, std::string_view s);

}  // namespace quillmark::core::json
