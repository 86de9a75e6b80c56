// Small UTF-8 text helpers of the shell: trimming Unicode white space and making a path
// or other byte string safe to show as text.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::desktop {

// `s` without the Unicode White_Space characters at both ends.
std::string_view trim_unicode_space(std::string_view s);

// `s` with every invalid UTF-8 byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

}  // namespace quillmark::desktop
