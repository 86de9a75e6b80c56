// JSON text for the whole application: the reader whose error texts the trader sees
// ("EOF while parsing a value at line 1 column 0"), the typed reads that produce
// "invalid type: ..., expected ..." texts, and the compact writer whose doubles read
// 2.0, 0.1, 1e16 and 1.5e-7. Values are Boost.JSON values: objects keep insertion order,
// and int64, uint64 and double stay apart.
//
// Large replies are written straight into text with Writer rather than built as a
// document first.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quillmark::core::json {

// Nesting deeper than this many arrays or objects is refused ("recursion limit exceeded").
inline constexpr int kRecursionLimit = 128;

// A failed read: the reader's message without position, and where it stopped.
struct ParseFailure {
  std::string message;  // e.g. "EOF while parsing a value"
  std::size_t line = 1;
  std::size_t column = 0;
  // "{message} at line {line} column {column}"
  std::string text() const;
};

// Parses one JSON text. Integers become int64 (uint64 above its range, double beyond
// that); a number with a fraction or exponent, and "-0", become double. A key repeated
// in one object keeps its first position and its last value.
// Returns the value, or the failure with the position where the reader stopped.
std::expected<boost::json::value, ParseFailure> parse_text(std::string_view text);
// The same, with every part of the value allocated from `sp` (for example a monotonic
// resource, so a stored value costs a few allocations rather than one per element).
std::expected<boost::json::value, ParseFailure> parse_text(std::string_view text, boost::json::storage_ptr sp);

// As parse_text, with the failure as the invalid-data kind of CoreError.
Result<boost::json::value> parse(std::string_view text);

// Reads a JSON text as parse_text does, handing the members of a top-level object (or the
// elements of a top-level array) to `visitor` one by one as they are read, repeated keys
// included. Strict record readers use it to refuse a repeated field and to report where in
// the text a bad value stands. A message returned by the visitor stops the read and is
// reported as a failure at the reader's position at that moment: right after the key for
// key(), right after the value for value() and scalar(), right after the closing bracket
// for end().
class TopLevelVisitor {
 public:
  virtual ~TopLevelVisitor() = default;
  using Verdict = std::optional<std::string>;  // nullopt: go on
  // The top-level value is neither an object nor an array.
  virtual Verdict scalar(boost::json::value&& v) = 0;
  // A key of the top-level object, before its value is read.
  virtual Verdict key(std::string_view k) = 0;
  // The value of the last key, or the next element of the top-level array.
  virtual Verdict value(boost::json::value&& v) = 0;
  // The top-level object or array closed after `count` members or elements.
  virtual Verdict end(std::size_t count) = 0;
};
std::expected<void, ParseFailure> visit_top_level(std::string_view text, TopLevelVisitor& visitor);

// Compact JSON text of a value (no spaces). Doubles in shortest round-trip form with
// ".0" on integral values and exponents outside [1e-5, 1e16); non-finite doubles as null.
std::string to_string(const boost::json::value& v);
void append(std::string& out, const boost::json::value& v);
void append_double(std::string& out, double d);
void append_string(std::string& out, std::string_view s);  // quoted and escaped

// A double as the error texts show it: plain decimal digits, never an exponent, and
// always a decimal point ("2.0", "0.0000001").
std::string display_double(double d);

// What a value is, as error texts name it: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const boost::json::value& v);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const boost::json::value& v, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(const boost::json::value& v, std::string_view expected);
// "missing field `{name}`", "duplicate field `{name}`", "unknown variant ..." helpers.
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);

// Typed reads. Each returns the value or the reader's text for what was found, e.g.
// read_string(5) -> "invalid type: integer `5`, expected a string".
template <class T>
using Read = std::expected<T, std::string>;

Read<std::string> read_string(const boost::json::value& v);  // "a string"
Read<bool> read_bool(const boost::json::value& v);           // "a boolean"
Read<std::int64_t> read_i64(const boost::json::value& v);    // "i64"
Read<std::uint32_t> read_u32(const boost::json::value& v);   // "u32"
Read<std::uint64_t> read_u64(const boost::json::value& v);   // "u64"
Read<double> read_f64(const boost::json::value& v);          // "f64", any JSON number
Read<std::vector<std::string>> read_string_list(const boost::json::value& v);  // "a sequence"
Read<std::vector<std::int64_t>> read_i64_list(const boost::json::value& v);    // "a sequence"

// Streaming writer of compact JSON into a string. Commas and colons are placed by the
// writer; the caller keeps the nesting balanced.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  Writer& string(std::string_view s);
  Writer& number(double d);
  Writer& integer(std::int64_t i);
  Writer& boolean(bool b);
  Writer& null();
  Writer& value(const boost::json::value& v);
  // Text that is already valid compact JSON.
  Writer& raw(std::string_view json);

 private:
  void before_value();
  std::string& out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool after_key_ = false;
};

// An immutable JSON value with value semantics, for records that carry arbitrary JSON
// without pulling Boost.JSON into their headers. Copies share the one value, which is
// never changed in place (assign a new holder instead), so copying a record is cheap.
// An empty holder reads as null.
//
// A value that is mostly passed through (a trade's fills on their way from the database to
// a reply) can be held by its compact text alone: it is parsed only when first asked for,
// and written back as the text itself. Such a holder costs its text and little more.
class SharedValue {
 public:
  SharedValue() = default;
  explicit SharedValue(boost::json::value v);
  // Holds a value by its compact text, which must be exactly to_string() of a value.
  static SharedValue from_compact_text(std::string text);

  // The value (parsed on first use when held as text; thread-safe). Null when empty.
  const boost::json::value& get() const;
  bool is_null() const;
  // Writes the value as compact JSON.
  void write(Writer& out) const;
  friend bool operator==(const SharedValue& a, const SharedValue& b);

 private:
  struct Held;
  std::shared_ptr<const Held> held_;
};

}  // namespace quillmark::core::json
