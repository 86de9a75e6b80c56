// Appending the values of a per-trade point straight to JSON text. A strategy row writes a
// point for every trade it holds, and a history of 100,000 trades makes tens of megabytes of
// them: the points are appended to one text with their keys quoted once and handed to the
// writer whole, rather than key by key through it. The text is the writer's, byte for byte.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/money.h"

namespace quillmark::core::strategies::point_text {

// The value rounded to `places` decimals; null when not finite.
inline void rounded(std::string& text, double v, int places) {
  json::append_number_or_null(text, round_places(v, places));
}

// Whether a text goes into JSON as it is, between quotes: no control character, quote or
// backslash. Eight bytes at a time while none of them is one (each test is exact for "some
// byte is").
inline bool plain_text(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (((w - kOnes * 0x20) & ~w & kHighs) || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\')))
      return false;
  }
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The text of a finite number in the two common layouts of the JSON writer's numbers: whole
// amounts ("12.0", "-0.0") and amounts in whole cents ("12.5", "-0.05"), written at `at`
// (room for 32 bytes); false, with nothing written, for any other number.
inline bool put_common_number(char*& at, double d) {
  if (!std::isfinite(d)) return false;
  char* p = at;
  if (d == 0) {
    if (std::signbit(d)) *p++ = '-';
    std::memcpy(p, "0.0", 3);
    at = p + 3;
    return true;
  }
  const double a = std::fabs(d);
  if (d < 0) *p++ = '-';
  if (a < 9007199254740992.0 && a == std::floor(a)) {
    p = std::to_chars(p, p + 24, static_cast<std::int64_t>(a)).ptr;
    *p++ = '.';
    *p++ = '0';
    at = p;
    return true;
  }
  if (a < 8796093022208.0) {
    const double c = std::round(a * 100.0);
    if (c / 100.0 == a) {
      const auto cents = static_cast<std::int64_t>(c);
      p = std::to_chars(p, p + 24, cents / 100).ptr;
      const int frac = static_cast<int>(cents % 100);
      *p++ = '.';
      *p++ = static_cast<char>('0' + frac / 10);
      if (frac % 10) *p++ = static_cast<char>('0' + frac % 10);
      at = p;
      return true;
    }
  }
  return false;
}

// Builds a point's text in a small buffer and appends it to the text at once, rather than
// one append per key and value; what does not fit the common forms (a
// text to escape, a long text, a number of another layout) goes through the writer's own
// functions, so the text is the same byte for byte. Appended by flush() and at the end.
class Staged {
 public:
  explicit Staged(std::string& text) : text_(text) {}
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged() { flush(); }

  // The size of the text once the staged bytes are appended.
  std::size_t size() const { return text_.size() + static_cast<std::size_t>(at_ - buf_); }

  void raw(std::string_view s) {
    if (s.size() > kSize / 2) {
      flush();
      text_ += s;
      return;
    }
    room(s.size());
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  void raw(char c) {
    room(1);
    *at_++ = c;
  }
  void integer(std::int64_t v) {
    room(24);
    at_ = std::to_chars(at_, at_ + 24, v).ptr;
  }
  // Quoted and escaped as json::append_string writes it.
  void string(std::string_view s) {
    if (s.size() + 2 > kSize / 2 || !plain_text(s)) {
      flush();
      json::append_string(text_, s);
      return;
    }
    room(s.size() + 2);
    *at_++ = '"';
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
    *at_++ = '"';
  }
  // As json::append_number_or_null writes it.
  void number_or_null(double v) {
    room(32);
    if (put_common_number(at_, v)) return;
    flush();
    json::append_number_or_null(text_, v);
  }
  void flush() {
    text_.append(buf_, static_cast<std::size_t>(at_ - buf_));
    at_ = buf_;
  }

 private:
  static constexpr std::size_t kSize = 512;
  void room(std::size_t n) {
    if (static_cast<std::size_t>(buf_ + kSize - at_) < n) flush();
  }
  std::string& text_;
  char buf_[kSize];
  char* at_ = buf_;
};

}  // namespace quillmark::core::strategies::point_text
