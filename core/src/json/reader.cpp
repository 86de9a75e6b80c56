// The JSON reader: one pass over the bytes with the error texts and positions the trader
// sees, building Boost.JSON values or handing a record's members to its visitor.
#include "core/json.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>
#include <vector>

#include "core/decimal.h"
#include "core/json/read_text.h"

namespace quillmark::core::json {

namespace bj = boost::json;

std::string ParseFailure::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// A recursive reader over bytes. Positions follow the usual convention of JSON readers
// that report "line L column C": C counts the bytes of the line before the point where
// reading stopped; a failure found while peeking at a byte counts that byte too.
class Reader {
 public:
  Reader(std::string_view s, bj::storage_ptr sp) : s_(s), sp_(std::move(sp)) {}

  std::expected<bj::value, ParseFailure> run() {
    bj::value v(sp_);
    if (!parse_value(v, kRecursionLimit)) return std::unexpected(failure_);
    if (skip_ws()) return fail_peek("trailing characters"), std::unexpected(failure_);
    return v;
  }

  // As run(), with the value read as a record through `visitor`.
  std::expected<void, ParseFailure> run_record(RecordVisitor& visitor) {
    if (!visit_value(visitor, kRecursionLimit)) return std::unexpected(failure_);
    if (skip_ws()) return fail_peek("trailing characters"), std::unexpected(failure_);
    return {};
  }

  // As run(), building nothing: the text is only checked. True when it is compact.
  std::expected<bool, ParseFailure> run_check() {
    if (!skip_value(kRecursionLimit)) return std::unexpected(failure_);
    if (skip_ws()) return fail_peek("trailing characters"), std::unexpected(failure_);
    return !spaced_;
  }

  // Notes the keys the objects repeat while run() builds the value.
  void note_repeats_in(RepeatedKeys& repeated) { repeated_ = &repeated; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  ParseFailure failure_;
  // Where the values are allocated; every value built here uses it.
  bj::storage_ptr sp_;
  // Reused for every string read, so a string costs no allocation of its own before it
  // is stored in its value.
  std::string scratch_;
  RepeatedKeys* repeated_ = nullptr;
  bool spaced_ = false;  // white space was met between tokens

  bool at_end() const { return i_ >= s_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(s_[i_]); }

  // Skips white space; true when a byte follows.
  bool skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
        ++i_;
        spaced_ = true;
      } else {
        return true;
      }
    }
    return false;
  }

  void set_failure(std::string msg, std::size_t index) {
    ParseFailure f;
    f.message = std::move(msg);
    for (std::size_t k = 0; k < index && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++f.line;
        f.column = 0;
      } else {
        ++f.column;
      }
    }
    failure_ = std::move(f);
  }
  bool fail_at(const char* msg) {  // where the reader stands
    set_failure(msg, i_);
    return false;
  }
  bool fail_peek(const char* msg) {  // counting the byte looked at
    set_failure(msg, std::min(s_.size(), i_ + 1));
    return false;
  }
  // A visitor's verdict: go on, or fail where the reader stands.
  bool verdict(RecordVisitor::Verdict v) {
    if (!v) return true;
    set_failure("", i_);
    failure_.message = std::move(*v);
    return false;
  }

  bool parse_value(bj::value& out, int depth) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    switch (cur()) {
      case 'n': ++i_; if (!ident("ull")) return false; out = nullptr; return true;
      case 't': ++i_; if (!ident("rue")) return false; out = true; return true;
      case 'f': ++i_; if (!ident("alse")) return false; out = false; return true;
      case '-': ++i_; return parse_number(out, false);
      case '"': {
        ++i_;
        if (!parse_string(scratch_)) return false;
        out.emplace_string().assign(scratch_.data(), scratch_.size());
        return true;
      }
      case '[': {
        if (depth - 1 == 0) return fail_peek("recursion limit exceeded");
        ++i_;
        return parse_array(out, depth - 1);
      }
      case '{': {
        if (depth - 1 == 0) return fail_peek("recursion limit exceeded");
        ++i_;
        return parse_object(out, depth - 1);
      }
      default:
        if (cur() >= '0' && cur() <= '9') return parse_number(out, true);
        return fail_peek("expected value");
    }
  }

  bool ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      if (at_end()) return fail_at("EOF while parsing a value");
      char c = s_[i_++];
      if (c != *p) return fail_at("expected ident");
    }
    return true;
  }

  // Reads past the bytes of a number with every check of its form; where it starts, and
  // whether it has a fraction or an exponent.
  struct NumberText {
    std::size_t start = 0;
    std::size_t int_digits = 0;  // digits before any fraction or exponent
    bool is_float = false;
    bool has_exponent = false;
  };

  bool scan_number(NumberText& n, bool positive) {
    n.start = positive ? i_ : i_ - 1;
    if (at_end()) return fail_at("EOF while parsing a value");
    unsigned char c = s_[i_++];
    const std::size_t first = i_ - 1;
    if (c == '0') {
      if (!at_end() && cur() >= '0' && cur() <= '9') return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
      while (!at_end() && cur() >= '0' && cur() <= '9') ++i_;
    } else {
      return fail_at("invalid number");
    }
    n.int_digits = i_ - first;
    if (!at_end() && cur() == '.') {
      n.is_float = true;
      ++i_;
      if (at_end()) return fail_peek("EOF while parsing a value");
      if (!(cur() >= '0' && cur() <= '9')) return fail_peek("invalid number");
      while (!at_end() && cur() >= '0' && cur() <= '9') ++i_;
    }
    if (!at_end() && (cur() == 'e' || cur() == 'E')) {
      n.is_float = true;
      n.has_exponent = true;
      ++i_;
      if (!at_end() && (cur() == '+' || cur() == '-')) ++i_;
      if (at_end()) return fail_at("EOF while parsing a value");
      unsigned char d = s_[i_++];
      if (!(d >= '0' && d <= '9')) return fail_at("invalid number");
      while (!at_end() && cur() >= '0' && cur() <= '9') ++i_;
    }
    return true;
  }

  bool parse_number(bj::value& out, bool positive) {
    NumberText n;
    if (!scan_number(n, positive)) return false;
    auto value = number_value(s_.substr(n.start, i_ - n.start), n.is_float);
    if (!value) return fail_at("number out of range");
    std::visit([&](auto v) { out = v; }, *value);
    return true;
  }

  // As parse_number, keeping nothing. A number without an exponent and with fewer than
  // 309 digits before its point is below 1e308 and so within a double's range; only the
  // others are converted to learn whether they are out of range.
  bool skip_number(bool positive) {
    NumberText n;
    if (!scan_number(n, positive)) return false;
    if (!n.has_exponent && n.int_digits <= 308) return true;
    bj::value v(sp_);
    i_ = n.start + (positive ? 0 : 1);
    return parse_number(v, positive);
  }

  static int hexval(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(unsigned& out) {
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return fail_at("EOF while parsing a string");
    }
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hexval(s_[i_++]);
      if (h < 0) return fail_at("invalid escape");
      v = v * 16 + static_cast<unsigned>(h);
    }
    out = v;
    return true;
  }

  static void put_utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of a valid UTF-8 sequence starting at i_, or 0.
  std::size_t utf8_len() const { return utf8_sequence_length(s_, i_); }

  bool parse_string(std::string& out) { return read_string<true>(out); }
  // Reads past a string with every check, keeping none of it.
  bool skip_string() { return read_string<false>(scratch_); }

  // Reads a string after its opening quote; with `Keep`, its text goes to `out`.
  template <bool Keep>
  bool read_string(std::string& out) {
    if constexpr (Keep) out.clear();
    for (;;) {
      std::size_t run = i_;
      while (i_ < s_.size()) {
        unsigned char c = cur();
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      if constexpr (Keep) out.append(s_.data() + run, i_ - run);
      if (at_end()) return fail_at("EOF while parsing a string");
      unsigned char c = cur();
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) {
        ++i_;
        return fail_at("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        std::size_t n = utf8_len();
        if (n == 0) {
          ++i_;
          return fail_at("invalid unicode code point");
        }
        if constexpr (Keep) out.append(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      // backslash
      ++i_;
      if (at_end()) return fail_at("EOF while parsing a string");
      char e = s_[i_++];
      char escaped = 0;
      switch (e) {
        case '"': escaped = '"'; break;
        case '\\': escaped = '\\'; break;
        case '/': escaped = '/'; break;
        case 'b': escaped = '\b'; break;
        case 'f': escaped = '\f'; break;
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.size() - i_ < 2 || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              if (i_ >= s_.size()) return fail_at("EOF while parsing a string");
              return fail_at("lone leading surrogate in hex escape");
            }
            i_ += 2;
            unsigned lo = 0;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail_at("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          if constexpr (Keep) put_utf8(out, cp);
          continue;
        }
        default:
          return fail_at("invalid escape");
      }
      if constexpr (Keep) out += escaped;
    }
  }

  // Elements are read in place, at the end of the array.
  bool parse_array(bj::value& out, int depth) {
    bj::array& arr = out.emplace_array();
    bool first = true;
    for (;;) {
      if (!skip_ws()) return fail_peek("EOF while parsing a list");
      unsigned char c = cur();
      if (c == ']') {
        ++i_;
        return true;
      }
      if (!first) {
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        if (!skip_ws()) return fail_peek("EOF while parsing a value");
        if (cur() == ']') return fail_peek("trailing comma");
      }
      first = false;
      if (!parse_value(arr.emplace_back(nullptr), depth)) return false;
    }
  }

  // Reads `"key":` of an object member after the opening brace or a member; false on a
  // failure. `count` is the number of members read so far; `closed` is set at the '}'.
  // The key is kept in scratch_ unless `keep` is false.
  bool member_key(std::size_t count, bool& closed, bool keep = true) {
    closed = false;
    if (!skip_ws()) return fail_peek("EOF while parsing an object");
    unsigned char c = cur();
    if (c == '}') {
      ++i_;
      closed = true;
      return true;
    }
    if (count > 0) {
      if (c != ',') return fail_peek("expected `,` or `}`");
      ++i_;
      if (!skip_ws()) return fail_peek("EOF while parsing a value");
      c = cur();
      if (c == '}') return fail_peek("trailing comma");
    }
    if (c != '"') return fail_peek("key must be a string");
    ++i_;
    return keep ? parse_string(scratch_) : skip_string();
  }

  bool member_colon() {
    if (!skip_ws()) return fail_peek("EOF while parsing an object");
    if (cur() != ':') return fail_peek("expected `:`");
    ++i_;
    return true;
  }

  // A new member's value is read in place, in its slot of the object. A repeated key
  // keeps its first position and its last value (and is noted when asked).
  bool parse_object(bj::value& out, int depth) {
    bj::object& obj = out.emplace_object();
    std::vector<RepeatedKeys::Repeat> repeats;
    for (std::size_t count = 0;; ++count) {
      bool closed = false;
      if (!member_key(count, closed)) return false;
      if (closed) break;
      if (!member_colon()) return false;
      if (auto* slot = obj.if_contains(scratch_)) {
        if (repeated_) repeats.push_back({obj.size(), scratch_});
        bj::value v(sp_);
        if (!parse_value(v, depth)) return false;
        *slot = std::move(v);
      } else if (!parse_value(obj.emplace(scratch_, nullptr).first->value(), depth)) {
        return false;
      }
    }
    // The object is complete, so its storage stays where it is from here on.
    if (!repeats.empty()) repeated_->note(obj, std::move(repeats));
    return true;
  }

  // Reads past one value with every check of parse_value, building no containers and no
  // strings (scalars other than strings cost no storage).
  bool skip_value(int depth) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    switch (cur()) {
      case '"':
        ++i_;
        return skip_string();
      case '-':
        ++i_;
        return skip_number(false);
      case '[': {
        if (depth - 1 == 0) return fail_peek("recursion limit exceeded");
        ++i_;
        for (std::size_t count = 0;; ++count) {
          if (!skip_ws()) return fail_peek("EOF while parsing a list");
          unsigned char c = cur();
          if (c == ']') {
            ++i_;
            return true;
          }
          if (count > 0) {
            if (c != ',') return fail_peek("expected `,` or `]`");
            ++i_;
            if (!skip_ws()) return fail_peek("EOF while parsing a value");
            if (cur() == ']') return fail_peek("trailing comma");
          }
          if (!skip_value(depth - 1)) return false;
        }
      }
      case '{': {
        if (depth - 1 == 0) return fail_peek("recursion limit exceeded");
        ++i_;
        for (std::size_t count = 0;; ++count) {
          bool closed = false;
          if (!member_key(count, closed, false)) return false;
          if (closed) return true;
          if (!member_colon() || !skip_value(depth - 1)) return false;
        }
      }
      default: {
        if (cur() >= '0' && cur() <= '9') return skip_number(true);
        bj::value scalar(sp_);
        return parse_value(scalar, depth);
      }
    }
  }

  // ---- Records: the value goes to a visitor instead of into a document ----

  bool visit_value(RecordVisitor& visitor, int depth) {
    if (!skip_ws()) return fail_peek("EOF while parsing a value");
    if (cur() == '{' || cur() == '[') {
      if (depth - 1 == 0) return fail_peek("recursion limit exceeded");
      bool object = cur() == '{';
      ++i_;
      if (!verdict(object ? visitor.begin_object() : visitor.begin_array())) return false;
      return object ? visit_object(visitor, depth - 1) : visit_array(visitor, depth - 1);
    }
    bj::value v(sp_);
    return parse_value(v, depth) && verdict(visitor.scalar(v));
  }

  // Reads the value after a key or at an array position as the visitor took it.
  bool take_value(RecordVisitor& visitor, const Take& take, int depth) {
    switch (take.kind) {
      case Take::Kind::Record:
        return visit_value(*take.nested, depth) && verdict(visitor.nested_end());
      case Take::Kind::Whole: {
        bj::value v(sp_);
        return parse_value(v, depth) && verdict(visitor.value(v));
      }
      case Take::Kind::Skip: break;
    }
    return skip_value(depth);
  }

  bool took(std::expected<Take, std::string>& take) {
    if (take) return true;
    return verdict(std::move(take.error()));
  }

  bool visit_array(RecordVisitor& visitor, int depth) {
    for (std::size_t count = 0;; ++count) {
      if (!skip_ws()) return fail_peek("EOF while parsing a list");
      unsigned char c = cur();
      if (c == ']') {
        ++i_;
        return verdict(visitor.end(count));
      }
      if (count > 0) {
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        if (!skip_ws()) return fail_peek("EOF while parsing a value");
        if (cur() == ']') return fail_peek("trailing comma");
      }
      auto take = visitor.element();
      if (!took(take) || !take_value(visitor, *take, depth)) return false;
    }
  }

  bool visit_object(RecordVisitor& visitor, int depth) {
    std::vector<std::string> fields;  // the keys taken so far, to refuse a repeat
    for (std::size_t count = 0;; ++count) {
      bool closed = false;
      if (!member_key(count, closed)) return false;
      if (closed) return verdict(visitor.end(count));
      auto take = visitor.key(scratch_);
      if (!took(take)) return false;
      if (take->kind != Take::Kind::Skip) {
        if (std::find(fields.begin(), fields.end(), scratch_) != fields.end())
          return verdict(duplicate_field(scratch_));
        fields.push_back(scratch_);
      }
      if (!member_colon() || !take_value(visitor, *take, depth)) return false;
    }
  }
};

}  // namespace

std::expected<bj::value, ParseFailure> parse_text(std::string_view text) { return Reader(text, {}).run(); }

std::expected<bj::value, ParseFailure> parse_text(std::string_view text, bj::storage_ptr sp) {
  return Reader(text, std::move(sp)).run();
}

std::expected<bj::value, ParseFailure> parse_text(std::string_view text, RepeatedKeys& repeated) {
  Reader reader(text, {});
  reader.note_repeats_in(repeated);
  return reader.run();
}

std::expected<bool, ParseFailure> check_text(std::string_view text) { return Reader(text, {}).run_check(); }

std::expected<void, ParseFailure> read_record_text(std::string_view text, RecordVisitor& visitor) {
  return Reader(text, {}).run_record(visitor);
}

Result<bj::value> parse(std::string_view text) {
  auto r = parse_text(text);
  if (!r) return fail(CoreError::json(r.error().text()));
  return std::move(*r);
}

}  // namespace quillmark::core::json
