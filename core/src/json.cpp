/*
 * Turns JSON text into Boost.JSON values and back, with fixed error wording and number layouts.
 * Reader walks the bytes with a single index; a parse step either leaves the index just past what
 * it consumed, or records a failure with its line and column and returns false, which unwinds the
 * recursion. The typed reads then check the kind of a parsed value. In the other direction, append
 * and Writer share the same string and double formatting, so both give the same text. SharedValue
 * joins the two sides by holding either a value or its text, parsed on demand.
 */
#include "core/json.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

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
  // The text is viewed, not copied, so it must stay alive until the read has finished.
  Reader(std::string_view s, bj::storage_ptr sp) : s_(s), sp_(std::move(sp)) {}

  std::expected<bj::value, ParseFailure> run() {
    // Built on sp_ from the start, because Boost.JSON containers hand their own storage down to
    // what is created inside them.
    bj::value v(sp_);
    if (!parse_value(v, kRecursionLimit)) return std::unexpected(failure_);
    // Nothing but white space may follow the value. For `1 2` the reader stands on the 2 and the
    // failure counts it, giving column 3.
    if (skip_ws()) return fail_peek("trailing characters"), std::unexpected(failure_);
    return v;
  }

  // As run(), with the top level walked member by member through `visitor`.
  std::expected<void, ParseFailure> run_top(TopLevelVisitor& visitor) {
    bool ok = true;
    if (!skip_ws()) {
      ok = fail_peek("EOF while parsing a value");
    } else if (cur() == '{' || cur() == '[') {
      bool object = cur() == '{';
      ++i_;
      // The opening bracket was consumed above, as parse_value would do, so the container gets one
      // level less. `unused` only fills the parameter: a container read with a visitor does not
      // write to it.
      bj::value unused(sp_);
      ok = object ? parse_object(unused, kRecursionLimit - 1, &visitor)
                  : parse_array(unused, kRecursionLimit - 1, &visitor);
    } else {
      bj::value v(sp_);
      ok = parse_value(v, kRecursionLimit) && verdict(visitor.scalar(std::move(v)));
    }
    if (!ok) return std::unexpected(failure_);
    if (skip_ws()) return fail_peek("trailing characters"), std::unexpected(failure_);
    return {};
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  // Meaningful once a step has returned false; the run functions hand it to the caller.
  ParseFailure failure_;
  // Where the values are allocated; every value built here uses it.
  bj::storage_ptr sp_;
  // Reused for every string read, so a string costs no allocation of its own before it
  // is stored in its value.
  std::string scratch_;

  bool at_end() const { return i_ >= s_.size(); }
  unsigned char cur() const { return static_cast<unsigned char>(s_[i_]); }

  // Skips white space; true when a byte follows.
  bool skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++i_;
      else return true;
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
  bool verdict(TopLevelVisitor::Verdict v) {
    if (!v) return true;
    set_failure("", i_);
    failure_.message = std::move(*v);
    return false;
  }

  // Chooses the parser by the first byte after white space. That byte is consumed before the call
  // for literals, a minus sign, strings and containers, but a leading digit is left for
  // parse_number. `depth` is the number of nesting levels still available.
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
        // Copied out at once, since the next string or key read overwrites scratch_.
        out.emplace_string().assign(scratch_.data(), scratch_.size());
        return true;
      }
      case '[': {
        // Tested before the bracket is consumed, so the failure counts the bracket. Starting from
        // 128, the first array passes 127 on to its elements; 127 nested brackets are accepted and
        // the 128th is refused. This bounds the recursion and with it the stack.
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

  // Matches what is left of a literal after its first letter. A wrong byte is consumed before the
  // comparison, so `nulx` fails at column 4, with the x counted.
  bool ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      if (at_end()) return fail_at("EOF while parsing a value");
      char c = s_[i_++];
      if (c != *p) return fail_at("expected ident");
    }
    return true;
  }

  // Checks the JSON grammar by hand and then converts the whole token. The check has to come first
  // because from_chars accepts forms that JSON forbids, such as `01` or `1.`. `positive` also
  // tells where the token starts: for a negative number the minus is already consumed, so the
  // start goes back one byte.
  bool parse_number(bj::value& out, bool positive) {
    std::size_t start = positive ? i_ : i_ - 1;
    if (at_end()) return fail_at("EOF while parsing a value");
    unsigned char c = s_[i_++];
    bool is_float = false;
    if (c == '0') {
      // A leading zero must stand alone before any fraction or exponent: `0.5` passes, `01` does
      // not.
      if (!at_end() && cur() >= '0' && cur() <= '9') return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
      while (!at_end() && cur() >= '0' && cur() <= '9') ++i_;
    } else {
      return fail_at("invalid number");
    }
    if (!at_end() && cur() == '.') {
      is_float = true;
      ++i_;
      if (at_end()) return fail_peek("EOF while parsing a value");
      if (!(cur() >= '0' && cur() <= '9')) return fail_peek("invalid number");
      while (!at_end() && cur() >= '0' && cur() <= '9') ++i_;
    }
    if (!at_end() && (cur() == 'e' || cur() == 'E')) {
      is_float = true;
      ++i_;
      if (!at_end() && (cur() == '+' || cur() == '-')) ++i_;
      if (at_end()) return fail_at("EOF while parsing a value");
      unsigned char d = s_[i_++];
      if (!(d >= '0' && d <= '9')) return fail_at("invalid number");
      while (!at_end() && cur() >= '0' && cur() <= '9') ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    // Integers try 64 bits first and fall through to the double conversion when they do not fit.
    // 18446744073709551615 is still a uint64, while 18446744073709551616 becomes a double.
    if (!is_float) {
      if (positive) {
        std::uint64_t u = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), u);
        if (ec == std::errc() && p == text.data() + text.size()) {
          // int64 is preferred whenever the number fits, so a uint64 from this reader is above
          // 9223372036854775807. read_i64 and read_u32 rely on this when they refuse a uint64.
          if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            out = static_cast<std::int64_t>(u);
          else
            out = u;
          return true;
        }
      } else if (text != "-0") {
        std::int64_t n = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc() && p == text.data() + text.size()) {
          out = n;
          return true;
        }
      }
      // "-0" and integers beyond 64 bits read as doubles.
    }
    double d = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is out of range.
      bool huge = false;
      // from_chars reports overflow and underflow with the same error and leaves d unchanged, so
      // the sign of the exponent is consulted: `1e400` fails, `-1e-400` reads as -0.0.
      auto epos = text.find_first_of("eE");
      if (epos == std::string_view::npos || text.substr(epos + 1).front() != '-') huge = true;
      if (huge) return fail_at("number out of range");
      d = positive ? 0.0 : -0.0;
    } else if (ec != std::errc() || !std::isfinite(d)) {
      return fail_at("number out of range");
    }
    out = d;
    return true;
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

  // Appends a code point in the shortest UTF-8 form for its range. U+00E9 falls in the two-byte
  // range and gives C3 A9. Surrogates must not be passed in; parse_string combines or refuses them
  // beforehand.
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
  std::size_t utf8_len() const {
    unsigned char c = cur();
    // C0 and C1 yield 0 because they could only begin overlong two-byte forms. Bytes from F5 up
    // match the three-byte case here and are reset on the next line.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5) n = 0;
    if (n == 0 || i_ + n > s_.size()) return 0;
    unsigned cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s_[i_ + k]);
      if ((d & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF, which the bit pattern alone
    // lets through. For example, ED A0 80 is well formed bytewise but decodes to D800.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return 0;
    return n;
  }

  // Expects the opening quote to be consumed already and stops just after the closing one. Runs of
  // plain ASCII are copied in a single append; a quote, backslash, control byte or non-ASCII byte
  // ends the run and is handled on its own before the loop starts another.
  bool parse_string(std::string& out) {
    out.clear();
    for (;;) {
      std::size_t run = i_;
      while (i_ < s_.size()) {
        unsigned char c = cur();
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      out.append(s_.data() + run, i_ - run);
      if (at_end()) return fail_at("EOF while parsing a string");
      unsigned char c = cur();
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) {
        // Consumed before failing so that the reported column includes the offending byte.
        ++i_;
        return fail_at("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        std::size_t n = utf8_len();
        if (n == 0) {
          ++i_;
          return fail_at("invalid unicode code point");
        }
        out.append(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      // backslash
      ++i_;
      if (at_end()) return fail_at("EOF while parsing a string");
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          // A low surrogate cannot come first in a pair; the message is the same for each kind of
          // unpaired surrogate.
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
          put_utf8(out, cp);
          break;
        }
        default:
          return fail_at("invalid escape");
      }
    }
  }

  // With a visitor, the elements go to it instead of into `out`.
  // Elements are read in place, at the end of the array.
  bool parse_array(bj::value& out, int depth, TopLevelVisitor* visitor = nullptr) {
    bj::array* arr = visitor ? nullptr : &out.emplace_array();
    bool first = true;
    std::size_t count = 0;
    for (;;) {
      if (!skip_ws()) return fail_peek("EOF while parsing a list");
      unsigned char c = cur();
      if (c == ']') {
        ++i_;
        // The bracket is consumed before the visitor hears of the end, so a refusal is placed just
        // after it.
        if (visitor) return verdict(visitor->end(count));
        break;
      }
      if (!first) {
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        if (!skip_ws()) return fail_peek("EOF while parsing a value");
        // Checked here because the loop would otherwise try to read `]` as a value. `[1,]` fails
        // with the bracket counted, at column 4.
        if (cur() == ']') return fail_peek("trailing comma");
      }
      first = false;
      ++count;
      if (visitor) {
        bj::value v(sp_);
        if (!parse_value(v, depth) || !verdict(visitor->value(std::move(v)))) return false;
      } else {
        // The element is created as null and filled through its reference. The nested read adds
        // nothing to this array, so the reference stays valid while it runs.
        if (!parse_value(arr->emplace_back(nullptr), depth)) return false;
      }
    }
    return true;
  }

  // With a visitor, the members go to it instead of into `out`.
  // A new member's value is read in place, in its slot of the object.
  bool parse_object(bj::value& out, int depth, TopLevelVisitor* visitor = nullptr) {
    bj::object* obj = visitor ? nullptr : &out.emplace_object();
    bool first = true;
    std::size_t count = 0;
    for (;;) {
      if (!skip_ws()) return fail_peek("EOF while parsing an object");
      unsigned char c = cur();
      if (c == '}') {
        ++i_;
        if (visitor) return verdict(visitor->end(count));
        break;
      }
      if (!first) {
        if (c != ',') return fail_peek("expected `,` or `}`");
        ++i_;
        if (!skip_ws()) return fail_peek("EOF while parsing a value");
        c = cur();
        if (c == '}') return fail_peek("trailing comma");
      }
      first = false;
      if (c != '"') return fail_peek("key must be a string");
      ++i_;
      if (!parse_string(scratch_)) return false;
      // The visitor has to take what it needs from the key during this call, because a string
      // inside the value overwrites scratch_.
      if (visitor && !verdict(visitor->key(scratch_))) return false;
      if (!skip_ws()) return fail_peek("EOF while parsing an object");
      if (cur() != ':') return fail_peek("expected `:`");
      ++i_;
      // Counts members as written, so a key given twice counts twice in what the visitor's end
      // receives.
      ++count;
      if (visitor) {
        bj::value v(sp_);
        if (!parse_value(v, depth) || !verdict(visitor->value(std::move(v)))) return false;
        continue;
      }
      // A repeated key keeps its first position and its last value.
      if (auto* slot = obj->if_contains(scratch_)) {
        // Read aside and then moved over the old value: `{"a":1,"b":2,"a":3}` ends with a as 3,
        // still ahead of b. For a new key, the object stores its own copy before the value is
        // read, so reuse of scratch_ does no harm to it.
        bj::value v(sp_);
        if (!parse_value(v, depth)) return false;
        *slot = std::move(v);
      } else if (!parse_value(obj->emplace(scratch_, nullptr).first->value(), depth)) {
        return false;
      }
    }
    return true;
  }
};

// Shortest round-trip digits of a finite, non-zero |d|, and the decimal exponent k such
// that |d| = digits * 10^k.
void shortest_digits(double d, std::string& digits, int& k) {
  // Without a precision, to_chars writes the fewest digits that read back as the same double.
  // 1234.5 comes out as `1.2345e+03`: the digits are 12345, the exponent is 3, and k = 3 - 5 + 1 =
  // -1.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e = t.find('e');
  std::string_view mant = t.substr(0, e);
  int exp = 0;
  // from_chars takes a minus but not a plus, so a plus sign is stepped over.
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), exp);
  digits.clear();
  for (char c : mant)
    if (c != '.') digits += c;
  k = exp - static_cast<int>(digits.size()) + 1;
}

}  // namespace

// An empty storage pointer stands for Boost.JSON's default memory resource.
std::expected<bj::value, ParseFailure> parse_text(std::string_view text) { return Reader(text, {}).run(); }

std::expected<bj::value, ParseFailure> parse_text(std::string_view text, bj::storage_ptr sp) {
  return Reader(text, std::move(sp)).run();
}

std::expected<void, ParseFailure> visit_top_level(std::string_view text, TopLevelVisitor& visitor) {
  return Reader(text, {}).run_top(visitor);
}

// The block that copies of a SharedValue have in common. Holders reach it as const, so nothing but
// the delayed parse changes it after construction.
struct SharedValue::Held {
  // Exactly one of the two forms is set at construction; a text-held value is parsed into
  // `value` once, on first use.
  std::optional<std::string> text;
  // Mutable because get() is const and may have to fill it; the once flag keeps simultaneous first
  // readers from parsing twice.
  mutable bj::value value;
  mutable std::once_flag parsed;
};

SharedValue::SharedValue(bj::value v) {
  auto held = std::make_shared<Held>();
  held->value = std::move(v);
  held_ = std::move(held);
}

// Stores the text unchecked. write() gives it back byte for byte, and get() reads it as null if it
// does not parse.
SharedValue SharedValue::from_compact_text(std::string text) {
  auto held = std::make_shared<Held>();
  held->text = std::move(text);
  SharedValue out;
  out.held_ = std::move(held);
  return out;
}

const bj::value& SharedValue::get() const {
  static const bj::value null_value;
  if (!held_) return null_value;
  if (held_->text) {
    // Threads arriving during the first parse wait until the value is stored, and later calls skip
    // the work. A failed parse leaves the value null and is not tried again.
    std::call_once(held_->parsed, [h = held_.get()] {
      if (auto v = parse_text(*h->text)) h->value = std::move(*v);
    });
  }
  return held_->value;
}

// Answers from the text without parsing it, which depends on the text being compact: `null`
// matches, but the same word with spaces around it does not.
bool SharedValue::is_null() const {
  if (!held_) return true;
  return held_->text ? *held_->text == "null" : held_->value.is_null();
}

void SharedValue::write(Writer& out) const {
  if (held_ && held_->text) out.raw(*held_->text);
  else out.value(get());
}

// Goes from the cheapest test to the dearest. Two text-held values are compared as bytes, so `1.0`
// and `1.00` differ although their values are equal. When at least one side is not text, the
// values are compared, which may trigger a parse.
bool operator==(const SharedValue& a, const SharedValue& b) {
  if (a.held_ == b.held_) return true;
  if (a.held_ && b.held_ && a.held_->text && b.held_->text) return *a.held_->text == *b.held_->text;
  return a.get() == b.get();
}

Result<bj::value> parse(std::string_view text) {
  auto r = parse_text(text);
  if (!r) return fail(CoreError::json(r.error().text()));
  return std::move(*r);
}

// Chooses among four layouts by where the decimal point falls. Non-finite numbers and zero are
// settled first, because shortest_digits does not handle them.
void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  if (d < 0) out += '-';
  std::string digits;
  int k = 0;
  shortest_digits(d, digits, k);
  int len = static_cast<int>(digits.size());
  int kk = len + k;  // position of the decimal point relative to the first digit
  // The digits form a whole number, padded with zeros: 1500 has digits 15, k = 2 and kk = 4,
  // giving `1500.0`. 1e16 has kk = 17 and goes to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 12345 with kk = 4 gives `1234.5`.
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.00015 has digits 15 and kk = -3, so three zeros go between the point and
    // the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit stands before the point, so the exponent is kk - 1: for 1.5e-7, kk is -6 and the
    // result is `1.5e-7`.
    out += digits[0];
    if (len > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

// Uses the same digits as append_double but spells out all the zeros, however many. 1e20 becomes a
// 1, twenty zeros and `.0`; 1e-7 has kk = -6 and becomes `0.0000001`.
std::string display_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  // signbit rather than a comparison with zero, so that negative zero shows as `-0.0`.
  if (std::signbit(d)) out += '-';
  if (d == 0) return out + "0.0";
  std::string digits;
  int k = 0;
  shortest_digits(d, digits, k);
  int len = static_cast<int>(digits.size());
  int kk = len + k;
  if (k >= 0) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  }
  return out;
}

// Copies unescaped stretches whole: `run` marks where the current stretch begins and moves past
// each escaped byte. Bytes from 0x80 up go through unchanged, so UTF-8 text stays UTF-8.
void append_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// Recurses once per nesting level and writes object members in their stored order. kRecursionLimit
// bounds this for values that came from the reader, not for values built in code.
void append(std::string& out, const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null: out += "null"; break;
    case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case bj::kind::int64: out += std::to_string(v.get_int64()); break;
    case bj::kind::uint64: out += std::to_string(v.get_uint64()); break;
    case bj::kind::double_: append_double(out, v.get_double()); break;
    case bj::kind::string: append_string(out, std::string_view(v.get_string())); break;
    case bj::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        append(out, e);
      }
      out += ']';
      break;
    }
    case bj::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& kv : v.get_object()) {
        if (!first) out += ',';
        first = false;
        append_string(out, std::string_view(kv.key()));
        out += ':';
        append(out, kv.value());
      }
      out += '}';
      break;
    }
  }
}

std::string to_string(const bj::value& v) {
  std::string out;
  append(out, v);
  return out;
}

namespace {
// A text as error messages quote it: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 16) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::string describe_found(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null: return "null";
    case bj::kind::bool_: return v.get_bool() ? "boolean `true`" : "boolean `false`";
    case bj::kind::int64: return "integer `" + std::to_string(v.get_int64()) + "`";
    case bj::kind::uint64: return "integer `" + std::to_string(v.get_uint64()) + "`";
    case bj::kind::double_: return "floating point `" + display_double(v.get_double()) + "`";
    case bj::kind::string: return "string " + quoted(std::string_view(v.get_string()));
    case bj::kind::array: return "sequence";
    case bj::kind::object: return "map";
  }
  return "null";
}

std::string invalid_type(const bj::value& v, std::string_view expected) {
  return "invalid type: " + describe_found(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const bj::value& v, std::string_view expected) {
  return "invalid value: " + describe_found(v) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

Read<std::string> read_string(const bj::value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return std::string(v.get_string());
}

Read<bool> read_bool(const bj::value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get_bool();
}

// A uint64 is refused as out of range, not as the wrong type. Doubles are refused even when
// integral: 5.0 fails with "invalid type: floating point `5.0`, expected i64".
Read<std::int64_t> read_i64(const bj::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) return std::unexpected(invalid_value(v, "i64"));
  return std::unexpected(invalid_type(v, "i64"));
}

// Both integer kinds are accepted, since the reader delivers numbers up to the int64 maximum as
// int64. A negative number is an invalid value, not an invalid type.
Read<std::uint64_t> read_u64(const bj::value& v) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64()) {
    if (v.get_int64() < 0) return std::unexpected(invalid_value(v, "u64"));
    return static_cast<std::uint64_t>(v.get_int64());
  }
  return std::unexpected(invalid_type(v, "u64"));
}

Read<std::uint32_t> read_u32(const bj::value& v) {
  if (v.is_int64() || v.is_uint64()) {
    // The kind is tested before get_int64 is called. A uint64 from the reader is far above
    // 0xFFFFFFFF, so it is refused without looking at it.
    bool ok = v.is_int64() ? (v.get_int64() >= 0 && v.get_int64() <= 0xFFFFFFFFLL) : false;
    if (!ok) return std::unexpected(invalid_value(v, "u32"));
    return static_cast<std::uint32_t>(v.get_int64());
  }
  return std::unexpected(invalid_type(v, "u32"));
}

// Integers are converted to the nearest double, so those beyond 2^53 may be rounded:
// 9007199254740993 reads as 9007199254740992.
Read<double> read_f64(const bj::value& v) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return std::unexpected(invalid_type(v, "f64"));
}

// The first element that is not a string ends the read; its message names what was found but not
// its index, and the strings gathered so far are dropped.
Read<std::vector<std::string>> read_string_list(const bj::value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    auto s = read_string(e);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

Read<std::vector<std::int64_t>> read_i64_list(const bj::value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::int64_t> out;
  out.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    auto n = read_i64(e);
    if (!n) return std::unexpected(n.error());
    out.push_back(*n);
  }
  return out;
}

// Writer

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  // Pushed after before_value, which must first settle the comma in the enclosing container.
  first_.push_back(true);
  return *this;
}
Writer& Writer::end_object() {
  out_ += '}';
  // Needs a matching begin call, since popping an empty stack is undefined. The enclosing
  // container's flag was cleared at the begin, so the next sibling gets its comma.
  first_.pop_back();
  return *this;
}
Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
  return *this;
}
Writer& Writer::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}
Writer& Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_ += ':';
  // Set after before_value has run; set earlier, it would suppress the comma between members.
  after_key_ = true;
  return *this;
}
Writer& Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}
// NaN and infinities come out as `null`, through append_double.
Writer& Writer::number(double d) {
  before_value();
  append_double(out_, d);
  return *this;
}
Writer& Writer::integer(std::int64_t i) {
  before_value();
  out_ += std::to_string(i);
  return *this;
}
Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}
Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}
Writer& Writer::value(const bj::value& v) {
  before_value();
  append(out_, v);
  return *this;
}
// The text is appended unchecked and counts as a single element, so it must hold exactly one value
// for the commas to stay right.
Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

}  // namespace quillmark::core::json
