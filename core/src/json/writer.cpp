// The compact JSON writer and the two number layouts: the writer's shortest round-trip
// form (2.0, 0.1, 1e16) and the plain decimal form of error texts (10000000000000000.0).
#include "core/json.h"
#include "core/json/decimals.h"

#include <boost/json.hpp>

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

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The integer in decimal, without a temporary string.
void append_integer(std::string& out, auto i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // The two quick layouts below are built in a small buffer and appended at once: they are
  // most of the numbers of a large reply.
  char quick[32];
  char* at = quick;
  if (d < 0) *at++ = '-';
  // Whole amounts (quantities, scores, round prices) are exact below 2^53: their digits
  // are the integer's, written with ".0" as the layout above gives them.
  if (double a = std::fabs(d); a < 9007199254740992.0 && a == std::floor(a)) {
    at = std::to_chars(at, quick + sizeof quick, static_cast<std::int64_t>(a)).ptr;
    *at++ = '.';
    *at++ = '0';
    out.append(quick, static_cast<std::size_t>(at - quick));
    return;
  }
  // Amounts in whole cents (most P&L, prices and running totals). Below 2^43 one unit in the
  // last place is under a thousandth, so when the cents divided by 100 give back the amount,
  // their text with one or two decimals is the only shortest text that reads back as it.
  if (double a = std::fabs(d); a < 8796093022208.0) {
    double c = std::round(a * 100.0);
    if (c / 100.0 == a) {
      auto cents = static_cast<std::int64_t>(c);
      at = std::to_chars(at, quick + sizeof quick, cents / 100).ptr;
      int frac = static_cast<int>(cents % 100);
      *at++ = '.';
      *at++ = static_cast<char>('0' + frac / 10);
      if (frac % 10) *at++ = static_cast<char>('0' + frac % 10);
      out.append(quick, static_cast<std::size_t>(at - quick));
      return;
    }
  }
  out.append(quick, static_cast<std::size_t>(at - quick));  // the sign
  Digits held;
  int k = 0;
  shortest_digits(d, held, k);
  std::string_view digits = held.view();
  int len = static_cast<int>(digits.size());
  int kk = len + k;  // position of the decimal point relative to the first digit
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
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

void append_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::size_t clean = 0;
  // Eight bytes at a time while none of them is a control character, a quote or a
  // backslash (each test below is exact for "some byte is").
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  while (clean + 8 <= s.size()) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + clean, 8);
    if (((w - kOnes * 0x20) & ~w & kHighs) || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\'))) break;
    clean += 8;
  }
  while (clean < s.size() && !needs_escape(static_cast<unsigned char>(s[clean]))) ++clean;
  // Most texts (every key, most values) need no escape: one append for the whole.
  if (clean == s.size()) {
    std::size_t at = out.size(), end = at + s.size() + 2;
    // The size handed to the callback is not used: libstdc++ 12 passes the grown capacity.
    out.resize_and_overwrite(end, [&](char* p, std::size_t) {
      p[at] = '"';
      s.copy(p + at + 1, s.size());
      p[end - 1] = '"';
      return end;
    });
    return;
  }
  out += '"';
  out.append(s.data(), clean);
  std::size_t run = clean;
  for (std::size_t i = clean; i < s.size(); ++i) {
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
