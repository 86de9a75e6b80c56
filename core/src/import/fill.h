// Fills: one execution as read from a broker file (a buy or a sell of a quantity of one
// symbol at one price and time). Broker formats of executions and the column-mapped
// reading of a fills file produce them; trade building matches them into trades; fills
// that do not yet close a position wait between imports, and the fills of a preview wait
// for its commit. In both places a list of fills is stored as JSON text, written and read
// only here.
#pragma once

#include <boost/json/fwd.hpp>

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"

namespace quillmark::core {
namespace json {
class Writer;
class RecordVisitor;
}  // namespace json

namespace import {

// A text of a fill, in `Room` bytes. Ids, times, symbols and labels are short: up to
// Room - 1 bytes are held in the record itself, longer texts in one block of their own. A
// file of half a million executions holds eight texts per fill, so the record stays far
// smaller than with general strings and most fills need no block at all.
template <std::size_t Room>
class BasicFillText {
  template <class T>
  static constexpr bool kTextLike =
      std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, BasicFillText>;

 public:
  BasicFillText() noexcept { set_empty(); }
  template <class T>
    requires kTextLike<T>
  BasicFillText(const T& text) {  // NOLINT: converts like a string
    set_empty();
    assign(std::string_view(text));
  }
  BasicFillText(const BasicFillText& other) {
    set_empty();
    assign(other.view());
  }
  BasicFillText(BasicFillText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, Room);
    other.set_empty();
  }
  ~BasicFillText() { release(); }

  BasicFillText& operator=(const BasicFillText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  BasicFillText& operator=(BasicFillText&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, Room);
      other.set_empty();
    }
    return *this;
  }
  template <class T>
    requires kTextLike<T>
  BasicFillText& operator=(const T& text) {
    assign(std::string_view(text));
    return *this;
  }

  std::string_view view() const noexcept {
    if (on_heap()) return {heap_data(), heap_size()};
    return {bytes_, static_cast<unsigned char>(bytes_[kTag])};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads like a string
  explicit operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  void clear() noexcept {
    release();
    set_empty();
  }
  int compare(std::string_view other) const noexcept { return view().compare(other); }

  friend bool operator==(const BasicFillText& a, const BasicFillText& b) noexcept { return a.view() == b.view(); }
  template <class T>
    requires kTextLike<T>
  friend bool operator==(const BasicFillText& a, const T& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const BasicFillText& a, const BasicFillText& b) noexcept {
    return a.view() <=> b.view();
  }
  template <class T>
    requires kTextLike<T>
  friend std::strong_ordering operator<=>(const BasicFillText& a, const T& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const BasicFillText& a, std::string_view b) {
    std::string out(a.view());
    out += b;
    return out;
  }
  friend std::ostream& operator<<(std::ostream& out, const BasicFillText& text) { return out << text.view(); }

 private:
  static_assert(Room >= 16 && Room <= 256);
  static constexpr std::size_t kInline = Room - 1;
  static constexpr std::size_t kTag = Room - 1;  // the inline length, or kHeap
  static constexpr unsigned char kHeap = 0xFF;

  bool on_heap() const noexcept { return static_cast<unsigned char>(bytes_[kTag]) == kHeap; }
  const char* heap_data() const noexcept {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::uint32_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  void set_empty() noexcept { bytes_[kTag] = 0; }
  void release() noexcept {
    if (on_heap()) delete[] heap_data();
  }
  // The text may view this record's own characters (a trimmed copy of itself): it is
  // copied out before the old content is let go. A fill's texts come from a file of at
  // most 50 MiB, so a length always fits 32 bits.
  void assign(std::string_view text) {
    if (text.size() <= kInline) {
      char held[kInline];
      if (!text.empty()) std::memcpy(held, text.data(), text.size());
      release();
      if (!text.empty()) std::memcpy(bytes_, held, text.size());
      bytes_[kTag] = static_cast<char>(text.size());
      return;
    }
    char* block = new char[text.size()];
    std::memcpy(block, text.data(), text.size());
    release();
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &block, sizeof block);
    std::memcpy(bytes_ + sizeof block, &size, sizeof size);
    bytes_[kTag] = static_cast<char>(kHeap);
  }

  alignas(8) char bytes_[Room];
};

// Ids and times run to 23 bytes ("2024-03-04 09:30:00.123", an exchange's execution id);
// symbols, accounts, sides and row labels are shorter.
using FillText = BasicFillText<24>;
using ShortFillText = BasicFillText<16>;

// An amount a fill may state or leave out, in eight bytes: absent is one NaN pattern that
// no reading or arithmetic produces, so every other value, NaN included, is held as given.
class FillAmount {
 public:
  constexpr FillAmount() noexcept = default;
  constexpr FillAmount(std::nullopt_t) noexcept {}  // NOLINT
  constexpr FillAmount(double v) noexcept : value_(v) {}  // NOLINT
  constexpr FillAmount(const std::optional<double>& v) noexcept : value_(v ? *v : none()) {}  // NOLINT

  constexpr bool has_value() const noexcept { return std::bit_cast<std::uint64_t>(value_) != kNoneBits; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr double& operator*() noexcept { return value_; }
  constexpr const double& operator*() const noexcept { return value_; }
  constexpr double value_or(double fallback) const noexcept { return has_value() ? value_ : fallback; }
  constexpr void reset() noexcept { value_ = none(); }
  constexpr std::optional<double> optional() const noexcept {
    return has_value() ? std::optional<double>(value_) : std::nullopt;
  }
  constexpr operator std::optional<double>() const noexcept { return optional(); }  // NOLINT

  friend constexpr bool operator==(const FillAmount& a, const FillAmount& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
  }
  friend std::ostream& operator<<(std::ostream& out, const FillAmount& amount);

 private:
  static constexpr std::uint64_t kNoneBits = 0x7FF4'0000'00F1'11EDull;  // a signalling NaN
  static constexpr double none() noexcept { return std::bit_cast<double>(kNoneBits); }
  double value_ = none();
};

struct Fill {
  FillText id;    // the platform's execution, deal or order id; "" when none
  FillText key;   // identity across imports: id, else fill_signature
  FillText time;  // normalised date and time in the file's own clock
  ShortFillText symbol;
  ShortFillText account;  // "" when the file names none
  bool buy = false;
  double qty = 0;  // positive
  double price = 0;
  FillAmount commission;
  FillAmount fees;
  FillAmount swap;
  FillAmount profit;
  ShortFillText direction;  // "in", "out", "in/out" or ""
  ShortFillText label;      // "Row {n}"
  double fill_qty = 0;  // the whole execution's quantity as the file gave it
  FillAmount stop;      // protective stop price, set on an opening fill
  FillAmount target;    // target price, likewise
  // The account a file of several accounts names for the fill (a copy-trading export):
  // positions of two such accounts never net, though their trades land in one journal
  // account. "" when the file names none.
  ShortFillText file_account;

  bool operator==(const Fill&) const = default;
};

// The identity of a fill without an id: "time|SYMBOL|B or S|qty|price", time and symbol
// trimmed, the symbol's ASCII letters upper-cased, numbers as plain decimals
// ("2024-03-04 09:30|ES|B|2|5012.25").
std::string fill_signature(const Fill& fill);

// One fill as a compact JSON object of its keys in order; the four stated amounts always
// (null when empty), stop, target and fileAccount only when set; a number that is not
// finite as null.
void write_fill(json::Writer& out, const Fill& fill);
// A list as one JSON array.
void write_fills(json::Writer& out, const std::vector<Fill>& fills);
std::string fills_to_json_text(const std::vector<Fill>& fills);

// Reads a stored list of fills. Each element is an object (keys matched exactly, unknown
// keys skipped, missing keys at their defaults, a key given twice refused with "duplicate
// field `{}`") or an array of up to eighteen values in key order. Fails with the
// invalid-data kind and the reader's message and position.
Result<std::vector<Fill>> fills_from_json_text(std::string_view text);
// The same reader for a record that holds a list of fills; each fill read is appended to
// `out`.
std::unique_ptr<json::RecordVisitor> fill_list_reader(std::vector<Fill>& out);

// Reads a list of fills in exactly the form write_fills gives it (printable ASCII texts
// without escapes) from the start of `text`, appending each fill to `out`: the length of
// the list's text, or nothing as soon as the text takes any other form (valid or not),
// with `out` then holding an unfinished list. The caller reads such a text with the
// general reader instead; what this reads, it reads as that reader would.
std::optional<std::size_t> read_written_fills(std::string_view text, std::vector<Fill>& out);

// Keeps the file's account names only when the fills name two or more: a file of one
// account nets as before and goes on with the positions of earlier files that named none.
void keep_several_file_accounts(std::vector<Fill>& fills);

// Removes, in place, every fill whose key is in `keys`; the others keep their order.
void drop_fills_by_key(std::vector<Fill>& fills, const std::set<std::string, std::less<>>& keys);

}  // namespace import
}  // namespace quillmark::core
