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

// Decodes the Base64 of text[from, from + count) over the start of `text` itself, which
// then holds just the bytes: for an upload of tens of megabytes, no second buffer. False
// when it is not strict standard Base64 (`text` is then left partly overwritten).
bool base64_decode_in_place(std::string& text, std::size_t from, std::size_t count);

// Standard Base64 of `bytes`, padded.
std::string base64_encode(std::string_view bytes);

}  // namespace quillmark::core
