// Appending the values of a per-trade point straight to JSON text. A strategy row writes a
// point for every trade it holds, and a history of 100,000 trades makes tens of megabytes of
// them: the points are appended to one text with their keys quoted once and handed to the
// writer whole, rather than key by key through it. The text is the writer's, byte for byte.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json/text_cursor.h"
#include "core/money.h"
#include "core/outcome.h"

namespace quillmark::core::strategies::point_text {

// The value rounded to `places` decimals; null when not finite.
inline void rounded(std::string& text, double v, int places) {
  json::append_number_or_null(text, round_places(v, places));
}

// Builds a point's text in a small buffer and appends it to the text at once, rather than
// one append per key and value; a text to escape or a long text goes through the writer's
// own functions, so the text is the same byte for byte. Appended by flush() and at the end.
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
    if (s.size() + 2 > kSize / 2 || !json::plain_text(s)) {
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
    room(json::kMostDoubleChars);
    at_ = json::put_double(at_, v);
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

// Closes a point: its outcome (null when it has none), the running sum's text and the brace.
inline void stage_point_tail(Staged& text, std::optional<Outcome> outcome, std::string_view cumulative) {
  if (outcome) {
    text.raw(R"(,"outcome":")");
    text.raw(outcome_label(*outcome));
    text.raw(R"(","cumulative":)");
  } else {
    text.raw(R"(,"outcome":null,"cumulative":)");
  }
  text.raw(cumulative);
  text.raw('}');
}

}  // namespace quillmark::core::strategies::point_text
