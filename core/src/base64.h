// Standard Base64 (the original alphabet with + and /, padding required), decoded strictly:
// the whole text must be Base64, with no white space, no missing or extra padding and no
// stray bits after the last byte. Signatures, keys and files sent by the page use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::core {

// The bytes `text` encodes, or nothing when it is not strict standard Base64.
std::optional<std::string> base64_decode(std::string_view text);

// Standard Base64 of `bytes`, padded.
std::string base64_encode(std::string_view bytes);

}  // namespace quillmark::core
