// Reading back JSON text in exactly the form our own writer gives it: compact, keys in the
// writer's order, texts of printable ASCII. Large stored records (a preview's half a
// million fills) are read this way without building a document or a value per field; a
// text in any other form, valid or not, makes a call fail, and the caller then reads the
// whole text with the general reader, which gives every other text its result or its
// failure. So nothing here decides what a text means beyond what the general reader
// would.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/json.h"
#include "core/json/read_text.h"

namespace quillmark::core::json {

class StrictCursor {
 public:
  explicit StrictCursor(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // How far the cursor has read, and the text after it.
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  std::string_view rest() const { return {p_, static_cast<std::size_t>(end_ - p_)}; }
  bool at_end() const { return p_ == end_; }
  // Moves past `n` bytes of rest() read by another reader.
  void skip(std::size_t n) { p_ += n; }

  // The bytes `s` next: moves past them. Otherwise stays and fails.
  bool literal(std::string_view s) {
    if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
    p_ += s.size();
    return true;
  }
  // A key with its colon (the first member of an object).
  template <std::size_t N>
  bool key(const Key<N>& k) {
    return literal(k.view());
  }
  // A comma and a key with its colon (any later member). Stays when they are not next.
  template <std::size_t N>
  bool member(const Key<N>& k) {
    const std::string_view v = k.view();
    if (static_cast<std::size_t>(end_ - p_) < v.size() + 1 || *p_ != ',' || std::memcmp(p_ + 1, v.data(), v.size()) != 0)
      return false;
    p_ += v.size() + 1;
    return true;
  }

  // A string of printable ASCII without escapes; `out` views its characters in the text.
  bool string(std::string_view& out) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = ++p_;
    while (p_ != end_) {
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = {start, static_cast<std::size_t>(p_ - start)};
        ++p_;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      ++p_;
    }
    return false;
  }

  bool boolean(bool& out) {
    if (literal("true")) return out = true, true;
    if (literal("false")) return out = false, true;
    return false;
  }

  bool null() { return literal("null"); }

  // A JSON number, as the general reader reads it and read_f64 takes it: an integer of 64
  // bits converted, any other number as the nearest double; out of range fails.
  bool number(double& out) {
    const char* start = p_;
    const char* q = p_;
    auto digit = [&](const char* at) { return at != end_ && *at >= '0' && *at <= '9'; };
    if (q != end_ && *q == '-') ++q;
    if (q == end_) return false;
    if (*q == '0') {
      ++q;
      if (digit(q)) return false;
    } else if (digit(q)) {
      while (digit(q)) ++q;
    } else {
      return false;
    }
    bool is_float = false;
    if (q != end_ && *q == '.') {
      is_float = true;
      ++q;
      if (!digit(q)) return false;
      while (digit(q)) ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      is_float = true;
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (!digit(q)) return false;
      while (digit(q)) ++q;
    }
    auto value = number_value(std::string_view(start, static_cast<std::size_t>(q - start)), is_float);
    if (!value) return false;
    std::visit([&](auto v) { out = static_cast<double>(v); }, *value);
    p_ = q;
    return true;
  }

  // Moves past one value of any kind, by its brackets and the quotes of its strings,
  // checking nothing else: `out` is its text, for the general reader to read. A value
  // nested more than 64 deep fails, far inside the general reader's own limit wherever
  // the value stands.
  bool pass_value(std::string_view& out) {
    constexpr std::size_t kDeepest = 64;
    const char* start = p_;
    const char* q = p_;
    std::size_t depth = 0;
    while (q != end_) {
      char c = *q;
      if (c == '"') {
        for (++q; q != end_ && *q != '"'; ++q)
          if (*q == '\\' && ++q == end_) return false;
        if (q == end_) return false;
        ++q;
      } else if (c == '[' || c == '{') {
        if (++depth > kDeepest) return false;
        ++q;
      } else if (c == ']' || c == '}') {
        if (depth == 0) break;
        --depth;
        ++q;
      } else if (c == ',' && depth == 0) {
        break;
      } else {
        ++q;
      }
      if (depth == 0 && (c == ']' || c == '}' || c == '"')) break;
    }
    if (depth != 0 || q == start) return false;
    out = {start, static_cast<std::size_t>(q - start)};
    p_ = q;
    return true;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace quillmark::core::json
