// JSON text for the whole application: the reader whose error texts the trader sees
// ("EOF while parsing a value at line 1 column 0"), the typed reads that produce
// "invalid type: ..., expected ..." texts, and the compact writer whose doubles read
// 2.0, 0.1, 1e16 and 1.5e-7. Values are Boost.JSON values: objects keep insertion order,
// and int64, uint64 and double stay apart.
//
// Large replies are written straight into text with Writer rather than built as a
// document first. Records (a fill, a staged row, commission rates, a trade) are read by a
// RecordVisitor, from JSON text or from a parsed value, and a field given twice is refused.
//
// The implementation lives in core/src/json/: the reader, the writer with its number
// layouts, the typed reads with their texts, the record readers and the shared value.
#pragma once

#include <boost/json/fwd.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quillmark::core::json {

class RepeatedKeys;
class RecordVisitor;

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

// Checks that `text` is one JSON text as parse_text reads it, building nothing: the failure
// parse_text would report, or whether the text is free of white space between its tokens
// (as the writer writes it). For texts that are kept as they are.
std::expected<bool, ParseFailure> check_text(std::string_view text);

// As parse_text, with the failure as the invalid-data kind of CoreError.
Result<boost::json::value> parse(std::string_view text);

// The same, noting in `repeated` every key that an object of the text held more than once
// (see RepeatedKeys), for readers of records in the value.
std::expected<boost::json::value, ParseFailure> parse_text(std::string_view text, RepeatedKeys& repeated);

// Compact JSON text of a value (no spaces). Doubles in shortest round-trip form with
// ".0" on integral values and exponents outside [1e-5, 1e16); non-finite doubles as null.
std::string to_string(const boost::json::value& v);
void append(std::string& out, const boost::json::value& v);
void append_double(std::string& out, double d);
// The value, or null when it is not finite.
inline void append_number_or_null(std::string& out, double v) {
  if (std::isfinite(v)) append_double(out, v);
  else out += "null";
}
inline void append_integer(std::string& out, std::int64_t v) {
  char digits[24];
  out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
}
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
// "invalid length {count}, expected fewer elements in array": a record given by position
// with more elements than it has fields.
std::string too_many_elements(std::size_t count);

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

// A key quoted ahead of time, with its colon: `static constexpr json::Key kX{"x"};` then
// `out.key(kX)` appends the ready text. For the keys of large replies, written once per
// record. The name must need no escape (no quote, backslash or control character): such a
// name does not compile.
template <std::size_t N>
struct Key {
  char text[N + 2] = {};  // '"', the N - 1 characters, '"', ':'
  consteval Key(const char (&name)[N]) {
    text[0] = '"';
    for (std::size_t i = 0; i + 1 < N; ++i) {
      char c = name[i];
      if (c == '"' || c == '\\' || (static_cast<unsigned char>(c) < 0x20)) throw "a key that needs an escape";
      text[i + 1] = c;
    }
    text[N] = '"';
    text[N + 1] = ':';
  }
  constexpr std::string_view view() const { return {text, N + 2}; }
};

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
  template <std::size_t N>
  Writer& key(const Key<N>& k) {
    if (comma_) out_ += ',';
    comma_ = depth_ > 0;
    out_.append(k.view());
    after_key_ = true;
    return *this;
  }
  Writer& string(std::string_view s);
  Writer& number(double d);
  Writer& integer(std::int64_t i);
  Writer& boolean(bool b);
  Writer& null();
  Writer& value(const boost::json::value& v);
  // Text that is already valid compact JSON.
  Writer& raw(std::string_view json);
  // The text written so far, with the comma before a value placed, for a value too large
  // to build apart and copy in (a list of a point per trade): the caller appends exactly one
  // value of valid compact JSON to it.
  std::string& value_text() {
    before_value();
    return out_;
  }

 private:
  // The comma before an element, unless it follows its key.
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (comma_) out_ += ',';
    comma_ = depth_ > 0;
  }
  std::string& out_;
  std::size_t depth_ = 0;  // open containers
  bool comma_ = false;     // the open container holds an element: the next one needs a comma
  bool after_key_ = false;
};

// ---- Records --------------------------------------------------------------------------
//
// A record is a JSON object (or an array holding its fields by position) that a reader
// turns into a typed value: a fill, a staged trade row, the commission rates of an import,
// a trade. The reader is a RecordVisitor; the same visitor reads a record from JSON text
// (stored records: read_record_text, whose failures end " at line L column C") and from a
// parsed value (command arguments: read_record, failures without a position).
//
// Either way a field that one object gives twice is refused with "duplicate field `{key}`"
// when the repeat is met, before its value is read. A key is a field when the visitor
// takes its value (Take::whole or Take::record); keys it skips may repeat freely, and so
// may the keys inside any value it takes whole (a free-form mapping, a trade's fills,
// a skipped value). Nested records are read by handing a nested visitor back from key()
// or element(): the same rule then holds at their depth.

// What the reader does with the value after a key, or with one element of an array.
struct Take {
  enum class Kind { Skip, Whole, Record };
  Kind kind = Kind::Whole;
  RecordVisitor* nested = nullptr;  // Kind::Record: the visitor that reads the value

  // Reads past the value; the key is not a field (unknown keys, ignored keys).
  static Take skip() { return {Kind::Skip, nullptr}; }
  // Hands the whole value to RecordVisitor::value.
  static Take whole() { return {Kind::Whole, nullptr}; }
  // Reads the value as a nested record (or list of records) through `v`, then calls
  // RecordVisitor::nested_end on the visitor that asked.
  static Take record(RecordVisitor& v) { return {Kind::Record, &v}; }
};

// Receives one record's members (or elements) in the order of the text. A message
// returned by any call stops the read and becomes the failure; from text it is placed at
// the reader's position at that moment: right after the key for key(), right after the
// value for scalar(), value() and nested_end(), right after the closing bracket for end().
class RecordVisitor {
 public:
  using Verdict = std::optional<std::string>;  // nullopt: go on
  virtual ~RecordVisitor() = default;
  // The value where the record stands is neither an object nor an array (usually
  // invalid_type(v, "struct Fill")).
  virtual Verdict scalar(const boost::json::value& v) = 0;
  // An object or an array opens where the record stands; a reader that takes only one of
  // the two refuses the other here (from text: placed right after the bracket).
  virtual Verdict begin_object() { return std::nullopt; }
  virtual Verdict begin_array() { return std::nullopt; }
  // A key of the object, before its value: how to take the value, or a failure (a field
  // given twice under two names is the visitor's to refuse; the same key twice is
  // refused by the reader after this call).
  virtual std::expected<Take, std::string> key(std::string_view k) = 0;
  // An element of the array, before it is read. Whole unless overridden.
  virtual std::expected<Take, std::string> element() { return Take::whole(); }
  // The value of the last key or element taken whole.
  virtual Verdict value(const boost::json::value& v) = 0;
  // The value of the last key or element has been read by the nested visitor.
  virtual Verdict nested_end() { return std::nullopt; }
  // The object or array closed after `count` members (repeats and skipped keys
  // included) or elements.
  virtual Verdict end(std::size_t count) = 0;
};

// Reads one JSON text (white space around it allowed, nothing else) through `visitor`.
// Returns the failure with the reader's position: a syntax error, a visitor's message or a
// duplicate field.
std::expected<void, ParseFailure> read_record_text(std::string_view text, RecordVisitor& visitor);

// Reads a parsed value through `visitor`. `repeated` is what the value's text repeated
// (from parse_text with RepeatedKeys); without it only repeats the visitor itself sees
// (two names of one field) are refused. Returns the first failure's message.
std::optional<std::string> read_record(const boost::json::value& v, RecordVisitor& visitor,
                                       const RepeatedKeys* repeated = nullptr);

// Reads a JSON object whose every member is a number into `out` (a later member of a
// repeated name wins); an array or any other value fails with "invalid type: ...,
// expected a map".
class NumberMapVisitor final : public RecordVisitor {
 public:
  explicit NumberMapVisitor(std::map<std::string, double>& out) : out_(out) {}
  Verdict scalar(const boost::json::value& v) override;
  Verdict begin_array() override;
  std::expected<Take, std::string> key(std::string_view k) override;
  Verdict value(const boost::json::value& v) override;
  Verdict end(std::size_t) override { return std::nullopt; }

 private:
  std::map<std::string, double>& out_;
  std::string pending_;
};

// A JSON text holding an array of strings, read with the reader's positions ("invalid
// type: integer `1`, expected a string at line 1 column 2"), or that message.
Read<std::vector<std::string>> read_string_list_text(std::string_view text);
// Reads a JSON array of records, each element through a fresh `Item` visitor, handing
// every finished item to `done(Item&)`. A value that is not an array fails with "invalid
// type: ..., expected a sequence"; an element's own failure stops the read.
template <class Item, class Done>
class RecordListVisitor final : public RecordVisitor {
 public:
  explicit RecordListVisitor(Done done) : done_(std::move(done)) {}
  Verdict scalar(const boost::json::value& v) override { return invalid_type(v, "a sequence"); }
  // An object is refused as it opens: an empty one has no key to refuse it at.
  Verdict begin_object() override { return std::string("invalid type: map, expected a sequence"); }
  std::expected<Take, std::string> key(std::string_view) override {
    return std::unexpected(std::string("invalid type: map, expected a sequence"));
  }
  std::expected<Take, std::string> element() override {
    item_ = Item();
    return Take::record(item_);
  }
  Verdict value(const boost::json::value&) override { return std::nullopt; }
  Verdict nested_end() override {
    done_(item_);
    return std::nullopt;
  }
  Verdict end(std::size_t) override { return std::nullopt; }

 private:
  Done done_;
  Item item_;
};

// The keys that the objects of one parsed text held more than once. A parsed object keeps
// a repeated key's first position and its last value; this note keeps where the text
// repeated it, so a record read from the value refuses the repeat as the text reader does.
// An object is known by its storage: the note holds for the parsed value wherever it is
// moved, not for a copy of it.
class RepeatedKeys {
 public:
  struct Repeat {
    std::size_t before = 0;  // how many distinct keys the object held when the repeat came
    std::string key;
  };
  // The repeats of `object` in text order; empty when it repeated nothing.
  std::span<const Repeat> of(const boost::json::object& object) const;
  bool empty() const noexcept { return notes_.empty(); }
  // Records the repeats of a complete, non-empty object (the reader's call).
  void note(const boost::json::object& object, std::vector<Repeat> repeats);

 private:
  std::vector<std::pair<const void*, std::vector<Repeat>>> notes_;
};

// An immutable JSON value with value semantics, for records that carry arbitrary JSON
// without pulling Boost.JSON into their headers. Copies share the one value, which is
// never changed in place (assign a new holder instead), so copying a record is cheap.
// An empty holder reads as null.
//
// A value that is mostly passed through (a trade's fills on their way from the database to
// a reply) can be held by its JSON text alone: it is parsed only when first asked for, and
// written back as the text itself. Such a holder costs its text and little more.
class SharedValue {
 public:
  SharedValue() = default;
  explicit SharedValue(boost::json::value v);
  SharedValue(const SharedValue& other) noexcept;
  SharedValue(SharedValue&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  SharedValue& operator=(SharedValue other) noexcept {
    std::swap(held_, other.held_);
    return *this;
  }
  ~SharedValue();
  // Holds a value by its JSON text, which must be valid (check_text); write() gives the
  // text back as it is, so it should be compact.
  static SharedValue from_text(std::string_view text);

  // The value (parsed on first use when held as text; thread-safe). Null when empty.
  const boost::json::value& get() const;
  bool is_null() const;
  // Writes the value as compact JSON.
  void write(Writer& out) const;
  friend bool operator==(const SharedValue& a, const SharedValue& b);

 private:
  // One block per value, shared by count: the value, and for a text-held value its text
  // right after the block (one allocation for both).
  struct Held;
  const Held* held_ = nullptr;
};

}  // namespace quillmark::core::json
