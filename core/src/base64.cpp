#include "core/base64.h"

#include <sodium.h>

#include <array>

namespace quillmark::core {

namespace {

constexpr unsigned char kNotALetter = 0xFF;

// The six bits of each Base64 letter; kNotALetter for every other byte, padding included.
constexpr std::array<unsigned char, 256> kLetterValues = [] {
  std::array<unsigned char, 256> values{};
  values.fill(kNotALetter);
  for (int i = 0; i < 26; ++i) {
    values['A' + i] = static_cast<unsigned char>(i);
    values['a' + i] = static_cast<unsigned char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<unsigned char>(52 + i);
  values['+'] = 62;
  values['/'] = 63;
  return values;
}();

// Decodes the strict Base64 of in[0, n) into `out`, which may be `in` itself or any place
// before it: each group of four letters is read before its three bytes are written, and
// the bytes never run ahead of the letters. The count of bytes written, or -1 when the text
// is not strict Base64 (a byte outside the alphabet, padding missing, extra or inside the
// text, or stray bits after the last byte).
std::ptrdiff_t decode_into(const char* in, std::size_t n, char* out) {
  std::size_t padding = 0;
  while (padding < n && padding < 3 && in[n - 1 - padding] == '=') ++padding;
  const std::size_t letters = n - padding;
  const std::size_t tail = letters % 4;
  // Two letters end with two padding signs, three with one, a whole group with none.
  if (tail == 1 || padding != (tail == 0 ? 0 : 4 - tail)) return -1;

  const auto* p = reinterpret_cast<const unsigned char*>(in);
  auto* o = reinterpret_cast<unsigned char*>(out);
  const std::size_t whole = letters - tail;
  for (std::size_t i = 0; i < whole; i += 4) {
    unsigned a = kLetterValues[p[i]], b = kLetterValues[p[i + 1]], c = kLetterValues[p[i + 2]],
             d = kLetterValues[p[i + 3]];
    if ((a | b | c | d) & 0xC0) return -1;
    unsigned group = (a << 18) | (b << 12) | (c << 6) | d;
    *o++ = static_cast<unsigned char>(group >> 16);
    *o++ = static_cast<unsigned char>(group >> 8);
    *o++ = static_cast<unsigned char>(group);
  }
  if (tail) {
    unsigned a = kLetterValues[p[whole]], b = kLetterValues[p[whole + 1]];
    unsigned c = tail == 3 ? kLetterValues[p[whole + 2]] : 0;
    if ((a | b | c) & 0xC0) return -1;
    unsigned group = (a << 18) | (b << 12) | (c << 6);
    // The bits after the last whole byte must be zero.
    if (group & (tail == 2 ? 0xFFFFu : 0xFFu)) return -1;
    *o++ = static_cast<unsigned char>(group >> 16);
    if (tail == 3) *o++ = static_cast<unsigned char>(group >> 8);
  }
  return o - reinterpret_cast<unsigned char*>(out);
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  bool ok = true;
  out.resize_and_overwrite(text.size() / 4 * 3 + 2, [&](char* p, std::size_t) {
    std::ptrdiff_t n = decode_into(text.data(), text.size(), p);
    ok = n >= 0;
    return ok ? static_cast<std::size_t>(n) : 0;
  });
  if (!ok) return std::nullopt;
  return out;
}

bool base64_decode_in_place(std::string& text, std::size_t from, std::size_t count) {
  std::ptrdiff_t n = decode_into(text.data() + from, count, text.data());
  if (n < 0) return false;
  text.resize(static_cast<std::size_t>(n));
  return true;
}

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace quillmark::core
