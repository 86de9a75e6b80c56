// Typed reads of JSON values and the texts that name what was found and what was
// expected ("invalid type: integer `5`, expected a string").
#include "core/json.h"

#include <boost/json.hpp>

namespace quillmark::core::json {

namespace bj = boost::json;

namespace {
// A text as error messages quote it: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned: where plain char is signed, bytes of 0x80 and up would be negative, pass the
  // control test below and index `hex` out of range.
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
          // Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole.
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
}  // namespace

// Scalars are shown with their value, a string at its full length; arrays and objects are named by
// kind alone, so their size never swells a message.
std::string describe_found(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null: return "null";
    case bj::kind::bool_: return v.get_bool() ? "boolean `true`" : "boolean `false`";
    case bj::kind::int64: return "integer `" + std::to_string(v.get_int64()) + "`";
    case bj::kind::uint64: return "integer `" + std::to_string(v.get_uint64()) + "`";
    // The plain decimal layout, not the writer's: 1e16 reads `10000000000000000.0` here.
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

// For a value of an acceptable kind whose number is out of range, as read_u64 reports -1; a wrong
// kind goes to invalid_type.
std::string invalid_value(const bj::value& v, std::string_view expected) {
  return "invalid value: " + describe_found(v) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }
std::string too_many_elements(std::size_t count) {
  return "invalid length " + std::to_string(count) + ", expected fewer elements in array";
}

Read<std::string> read_string(const bj::value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return std::string(v.get_string());
}

Read<bool> read_bool(const bj::value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get_bool();
}

Read<std::int64_t> read_i64(const bj::value& v) {
  if (v.is_int64()) return v.get_int64();
  // Refused by kind, without looking at the number. Boost.JSON's parser picks uint64 only for
  // integers above 9223372036854775807, which do not fit.
  if (v.is_uint64()) return std::unexpected(invalid_value(v, "i64"));
  return std::unexpected(invalid_type(v, "i64"));
}

Read<std::uint64_t> read_u64(const bj::value& v) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64()) {
    // Must come before the cast, which would turn -1 into 18446744073709551615.
    if (v.get_int64() < 0) return std::unexpected(invalid_value(v, "u64"));
    return static_cast<std::uint64_t>(v.get_int64());
  }
  return std::unexpected(invalid_type(v, "u64"));
}

Read<std::uint32_t> read_u32(const bj::value& v) {
  if (v.is_int64() || v.is_uint64()) {
    // A uint64 fails here whatever its number, so the get_int64 below runs only on a value that
    // holds an int64. 4294967295 passes; 4294967296 is an invalid value, not an invalid type.
    bool ok = v.is_int64() ? (v.get_int64() >= 0 && v.get_int64() <= 0xFFFFFFFFLL) : false;
    if (!ok) return std::unexpected(invalid_value(v, "u32"));
    return static_cast<std::uint32_t>(v.get_int64());
  }
  return std::unexpected(invalid_type(v, "u32"));
}

Read<double> read_f64(const bj::value& v) {
  if (v.is_double()) return v.get_double();
  // Integers beyond 2^53 may round to the nearest double: 9007199254740993 becomes
  // 9007199254740992.
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return std::unexpected(invalid_type(v, "f64"));
}

// All or nothing: the first element that is not a string ends the read with that element's error,
// which does not give its position, and the texts gathered so far are dropped. An empty array
// gives an empty list.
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
    // Elements follow read_i64's rules, so 1.0 fails as a floating point even though it is whole.
    auto n = read_i64(e);
    if (!n) return std::unexpected(n.error());
    out.push_back(*n);
  }
  return out;
}

}  // namespace quillmark::core::json
