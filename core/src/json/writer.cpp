// The compact JSON writer and the two number layouts: the writer's shortest round-trip
// form (2.0, 0.1, 1e16) and the plain decimal form of error texts (10000000000000000.0).
#include "core/json.h"
#include "core/json/decimals.h"
#include "core/json/text_cursor.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillmark::core::json {

namespace bj = boost::json;

namespace {

// Shortest round-trip digits of a finite, non-zero |d| (at most 17 of them), and the
// decimal exponent k such that |d| = digits * 10^k. Writers call this for every number of a
// large reply, so it works in a fixed buffer.
struct Digits {
  char text[32];
  std::size_t size = 0;
  std::string_view view() const { return {text, size}; }
};

void shortest_digits(double d, Digits& digits, int& k) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e = t.find('e');
  std::string_view mant = t.substr(0, e);
  int exp = 0;
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), exp);
  digits.size = 0;
  for (char c : mant)
    if (c != '.') digits.text[digits.size++] = c;
  k = exp - static_cast<int>(digits.size) + 1;
}

// The integer in decimal, without a temporary string.
void append_integer(std::string& out, auto i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace

char* put_double(char* at, double d) {
  auto put = [&](std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    at += s.size();
  };
  if (!std::isfinite(d)) {
    put("null");
    return at;
  }
  if (d == 0) {
    put(std::signbit(d) ? "-0.0" : "0.0");
    return at;
  }
  char* const limit = at + kMostDoubleChars;
  if (d < 0) *at++ = '-';
  // Whole amounts (quantities, scores, round prices) are exact below 2^53: their digits
  // are the integer's, written with ".0" as the layout below gives them.
  if (double a = std::fabs(d); a < 9007199254740992.0 && a == std::floor(a)) {
    at = std::to_chars(at, limit, static_cast<std::int64_t>(a)).ptr;
    *at++ = '.';
    *at++ = '0';
    return at;
  }
  // Amounts in whole cents (most P&L, prices and running totals). Below 2^43 one unit in the
  // last place is under a thousandth, so when the cents divided by 100 give back the amount,
  // their text with one or two decimals is the only shortest text that reads back as it.
  if (double a = std::fabs(d); a < 8796093022208.0) {
    double c = std::round(a * 100.0);
    if (c / 100.0 == a) {
      auto cents = static_cast<std::int64_t>(c);
      at = std::to_chars(at, limit, cents / 100).ptr;
      int frac = static_cast<int>(cents % 100);
      *at++ = '.';
      *at++ = static_cast<char>('0' + frac / 10);
      if (frac % 10) *at++ = static_cast<char>('0' + frac % 10);
      return at;
    }
  }
  Digits held;
  int k = 0;
  shortest_digits(d, held, k);
  std::string_view digits = held.view();
  int len = static_cast<int>(digits.size());
  int kk = len + k;  // position of the decimal point relative to the first digit
  if (k >= 0 && kk <= 16) {
    put(digits);
    at = std::fill_n(at, k, '0');
    put(".0");
  } else if (kk > 0 && kk <= 16) {
    put(digits.substr(0, static_cast<std::size_t>(kk)));
    *at++ = '.';
    put(digits.substr(static_cast<std::size_t>(kk)));
  } else if (kk > -5 && kk <= 0) {
    put("0.");
    at = std::fill_n(at, -kk, '0');
    put(digits);
  } else {
    *at++ = digits[0];
    if (len > 1) {
      *at++ = '.';
      put(digits.substr(1));
    }
    *at++ = 'e';
    at = std::to_chars(at, limit, kk - 1).ptr;
  }
  return at;
}

void append_double(std::string& out, double d) {
  char text[kMostDoubleChars];
  out.append(text, static_cast<std::size_t>(put_double(text, d) - text));
}

std::string display_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(d)) out += '-';
  if (d == 0) return out + "0.0";
  Digits held;
  int k = 0;
  shortest_digits(d, held, k);
  std::string_view digits = held.view();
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
int display_decimals(double d) {
  if (d == 0) return 1;
  // Whole cents below 2^43 (see append_double): one or two decimals, or ".0" when whole.
  if (double a = std::fabs(d); a < 8796093022208.0) {
    double c = std::round(a * 100.0);
    if (c / 100.0 == a) {
      auto cents = static_cast<std::int64_t>(c);
      return cents % 100 == 0 ? 1 : cents % 10 == 0 ? 1 : 2;
    }
  }
  Digits held;
  int k = 0;
  shortest_digits(d, held, k);
  // Digits times 10^k: a whole number is written with ".0"; otherwise -k digits follow the point.
  return k >= 0 ? 1 : -k;
}

namespace {

// How many leading bytes of `s` need no escape.
std::size_t clean_prefix(std::string_view s) {
  std::size_t clean = 0;
  // Eight bytes at a time while none of them is a control character, a quote or a
  // backslash (each test below is exact for "some byte is").
  while (clean + 8 <= s.size()) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + clean, 8);
    if (word_needs_escape(w)) break;
    clean += 8;
  }
  // The last few bytes tested as one word: the last eight of the text, some of them tested
  // already. Shorter texts (most keys and short values) are tested byte by byte below; copying
  // them into a padded word would cost a call and a stalled read of the copy.
  if (clean + 8 > s.size() && clean < s.size() && s.size() >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + s.size() - 8, 8);
    if (!word_needs_escape(w)) return s.size();
  }
  while (clean < s.size() && !byte_needs_escape(static_cast<unsigned char>(s[clean]))) ++clean;
  return clean;
}

// The escaped form of the bytes of `s` from `from` on (the text before is clean), and the
// closing quote.
char* put_escaped_rest(char* at, std::string_view s, std::size_t from) {
  std::size_t run = from;
  for (std::size_t i = from; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!byte_needs_escape(c)) continue;
    std::memcpy(at, s.data() + run, i - run);
    at = put_escape(at + (i - run), c);
    run = i + 1;
  }
  std::memcpy(at, s.data() + run, s.size() - run);
  at += s.size() - run;
  *at++ = '"';
  return at;
}

}  // namespace

char* put_escape(char* at, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '\\';
  switch (c) {
    case '"': *at++ = '"'; break;
    case '\\': *at++ = '\\'; break;
    case '\b': *at++ = 'b'; break;
    case '\f': *at++ = 'f'; break;
    case '\n': *at++ = 'n'; break;
    case '\r': *at++ = 'r'; break;
    case '\t': *at++ = 't'; break;
    default:
      *at++ = 'u';
      *at++ = '0';
      *at++ = '0';
      *at++ = kHex[c >> 4];
      *at++ = kHex[c & 15];
  }
  return at;
}

char* put_string(char* at, std::string_view s) {
  std::size_t clean = clean_prefix(s);
  *at++ = '"';
  if (clean) std::memcpy(at, s.data(), clean);
  at += clean;
  if (clean == s.size()) {
    *at++ = '"';
    return at;
  }
  return put_escaped_rest(at, s, clean);
}

void append_string(std::string& out, std::string_view s) {
  std::size_t clean = clean_prefix(s);
  // Most texts (every key, most values) need no escape: one append for the whole.
  std::size_t at = out.size();
  std::size_t most = clean == s.size() ? s.size() + 2 : most_string_chars(s);
  // The size handed to the callback is not used: libstdc++ 12 passes the grown capacity.
  out.resize_and_overwrite(at + most, [&](char* p, std::size_t) {
    char* end = p + at;
    *end++ = '"';
    if (clean) std::memcpy(end, s.data(), clean);
    end += clean;
    if (clean == s.size()) *end++ = '"';
    else end = put_escaped_rest(end, s, clean);
    return static_cast<std::size_t>(end - p);
  });
}

void append(std::string& out, const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null: out += "null"; break;
    case bj::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case bj::kind::int64: append_integer(out, v.get_int64()); break;
    case bj::kind::uint64: append_integer(out, v.get_uint64()); break;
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

// Writer

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  ++depth_;
  comma_ = false;
  return *this;
}
Writer& Writer::end_object() {
  out_ += '}';
  --depth_;
  comma_ = depth_ > 0;
  return *this;
}
Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  ++depth_;
  comma_ = false;
  return *this;
}
Writer& Writer::end_array() {
  out_ += ']';
  --depth_;
  comma_ = depth_ > 0;
  return *this;
}
Writer& Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_ += ':';
  after_key_ = true;
  return *this;
}
Writer& Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}
Writer& Writer::number(double d) {
  before_value();
  append_double(out_, d);
  return *this;
}
Writer& Writer::integer(std::int64_t i) {
  before_value();
  append_integer(out_, i);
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
Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

}  // namespace quillmark::core::json
