/*
 * Stores lists of fills as JSON text and reads them back, and trims such lists in place. Writing
 * goes through put_fill, which lays out each record in one fixed form. Reading first tries
 * read_written_fills, which accepts just that form, and falls back to FillVisitor, which takes
 * keys in any order or values by position. A new field therefore has to be added alike to
 * kFillKeys, FillVisitor::assign, the quoted keys, read_written_fill, put_fill and the room
 * reckoned in write_fill.
 */
#include "core/import/fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include <boost/json.hpp>

#include "core/json.h"
#include "core/json/strict_cursor.h"
#include "core/json/text_cursor.h"

namespace quillmark::core::import {

namespace {

// The keys in order; an element given as an array holds the values in this order.
constexpr std::string_view kFillKeys[] = {"id",   "key",        "time", "symbol", "account",   "buy",
                                          "qty",  "price",      "commission", "fees", "swap", "profit",
                                          "direction", "label", "fillQty", "stop", "target", "fileAccount"};
constexpr std::size_t kFillFields = std::size(kFillKeys);

// The index found here is also the case number in FillVisitor::assign.
std::optional<std::size_t> fill_field(std::string_view key) {
  for (std::size_t i = 0; i < kFillFields; ++i)
    if (kFillKeys[i] == key) return i;
  return std::nullopt;
}

// A template because a fill holds texts of two sizes. An empty verdict means the value was taken;
// a text in it is the error, and the field is then left as it was.
template <class Text>
json::RecordVisitor::Verdict read_text(Text& field, const boost::json::value& v) {
  auto s = json::read_string(v);
  if (!s) return std::move(s.error());
  field = *s;
  return std::nullopt;
}

json::RecordVisitor::Verdict read_number(double& field, const boost::json::value& v) {
  auto d = json::read_f64(v);
  if (!d) return std::move(d.error());
  field = *d;
  return std::nullopt;
}

// Null is settled before the number is read, since here it means an amount that was not stated,
// which differs from zero.
json::RecordVisitor::Verdict read_optional(FillAmount& field, const boost::json::value& v) {
  if (v.is_null()) {
    field.reset();
    return std::nullopt;
  }
  auto d = json::read_f64(v);
  if (!d) return std::move(d.error());
  field = *d;
  return std::nullopt;
}

// One fill, from an object (keys matched exactly) or an array (values by position).
class FillVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "struct Fill"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    // An unknown key leaves no pending field and has its value skipped.
    pending_ = fill_field(k);
    in_object_ = true;
    return pending_ ? json::Take::whole() : json::Take::skip();
  }
  Verdict value(const boost::json::value& v) override {
    // In an object the last key names the field; in an array the running position does, so the
    // sixth element has position 5 and sets buy.
    std::optional<std::size_t> field = in_object_ ? pending_ : std::optional<std::size_t>(position_++);
    if (!field || *field >= kFillFields) return std::nullopt;  // past the end: refused in end()
    return assign(*field, v);
  }
  Verdict end(std::size_t count) override {
    // Fewer values than fields are accepted and the rest keep their defaults; nineteen values are
    // refused with "invalid length 19".
    if (!in_object_ && count > kFillFields)
      return "invalid length " + std::to_string(count) + ", expected fewer elements in array";
    return std::nullopt;
  }
  Fill fill;

 private:
  Verdict assign(std::size_t field, const boost::json::value& v) {
    // The case numbers are positions in kFillKeys, so reordering that table without this switch
    // would put values into the wrong fields. The default case is position 17, fileAccount.
    switch (field) {
      case 0: return read_text(fill.id, v);
      case 1: return read_text(fill.key, v);
      case 2: return read_text(fill.time, v);
      case 3: return read_text(fill.symbol, v);
      case 4: return read_text(fill.account, v);
      case 5: {
        auto b = json::read_bool(v);
        if (!b) return std::move(b.error());
        fill.buy = *b;
        return std::nullopt;
      }
      case 6: return read_number(fill.qty, v);
      case 7: return read_number(fill.price, v);
      case 8: return read_optional(fill.commission, v);
      case 9: return read_optional(fill.fees, v);
      case 10: return read_optional(fill.swap, v);
      case 11: return read_optional(fill.profit, v);
      case 12: return read_text(fill.direction, v);
      case 13: return read_text(fill.label, v);
      case 14: return read_number(fill.fill_qty, v);
      case 15: return read_optional(fill.stop, v);
      case 16: return read_optional(fill.target, v);
      default: return read_text(fill.file_account, v);
    }
  }
  std::optional<std::size_t> pending_;
  bool in_object_ = false;
  std::size_t position_ = 0;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const FillAmount& amount) {
  // Printing a word for an absent amount keeps it distinct from a stated 0.
  if (amount) return out << *amount;
  return out << "none";
}

// The keys of a written fill, quoted ahead: a stored preview writes half a million fills.
constexpr json::Key kWrittenId{"id"};
constexpr json::Key kWrittenKey{"key"};
constexpr json::Key kWrittenTime{"time"};
constexpr json::Key kWrittenSymbol{"symbol"};
constexpr json::Key kWrittenAccount{"account"};
constexpr json::Key kWrittenBuy{"buy"};
constexpr json::Key kWrittenQty{"qty"};
constexpr json::Key kWrittenPrice{"price"};
constexpr json::Key kWrittenCommission{"commission"};
constexpr json::Key kWrittenFees{"fees"};
constexpr json::Key kWrittenSwap{"swap"};
constexpr json::Key kWrittenProfit{"profit"};
constexpr json::Key kWrittenDirection{"direction"};
constexpr json::Key kWrittenLabel{"label"};
constexpr json::Key kWrittenFillQty{"fillQty"};
constexpr json::Key kWrittenStop{"stop"};
constexpr json::Key kWrittenTarget{"target"};
constexpr json::Key kWrittenFileAccount{"fileAccount"};

namespace {

// The field copies the characters it is given, so the fill does not depend on the parsed text
// afterwards.
bool written_text(json::StrictCursor& in, auto& field) {
  std::string_view s;
  if (!in.string(s)) return false;
  field = s;
  return true;
}

// Null is tried before a number, matching the two forms put_fill writes for an amount.
bool written_amount(json::StrictCursor& in, FillAmount& field) {
  if (in.null()) {
    field.reset();
    return true;
  }
  double v = 0;
  if (!in.number(v)) return false;
  field = v;
  return true;
}

// One fill in the form write_fill gives it.
bool read_written_fill(json::StrictCursor& in, Fill& f) {
  // The first key follows the brace directly; the later ones are read with member because a comma
  // stands before them. The order must be that of put_fill, as a key out of place ends the fast
  // reading.
  if (!in.literal("{") || !in.key(kWrittenId) || !written_text(in, f.id)) return false;
  if (!in.member(kWrittenKey) || !written_text(in, f.key)) return false;
  if (!in.member(kWrittenTime) || !written_text(in, f.time)) return false;
  if (!in.member(kWrittenSymbol) || !written_text(in, f.symbol)) return false;
  if (!in.member(kWrittenAccount) || !written_text(in, f.account)) return false;
  if (!in.member(kWrittenBuy) || !in.boolean(f.buy)) return false;
  if (!in.member(kWrittenQty) || !in.number(f.qty)) return false;
  if (!in.member(kWrittenPrice) || !in.number(f.price)) return false;
  if (!in.member(kWrittenCommission) || !written_amount(in, f.commission)) return false;
  if (!in.member(kWrittenFees) || !written_amount(in, f.fees)) return false;
  if (!in.member(kWrittenSwap) || !written_amount(in, f.swap)) return false;
  if (!in.member(kWrittenProfit) || !written_amount(in, f.profit)) return false;
  if (!in.member(kWrittenDirection) || !written_text(in, f.direction)) return false;
  if (!in.member(kWrittenLabel) || !written_text(in, f.label)) return false;
  if (!in.member(kWrittenFillQty) || !in.number(f.fill_qty)) return false;
  // The last three members are written only when set, so a missing one is no failure and the next
  // is tried. Anything else in their place fails at the closing brace.
  if (in.member(kWrittenStop) && !written_amount(in, f.stop)) return false;
  if (in.member(kWrittenTarget) && !written_amount(in, f.target)) return false;
  if (in.member(kWrittenFileAccount) && !written_text(in, f.file_account)) return false;
  return in.literal("}");
}

}  // namespace

// The returned offset is where the list ends, so text may follow it, and the caller decides
// whether that is allowed.
std::optional<std::size_t> read_written_fills(std::string_view text, std::vector<Fill>& out) {
  json::StrictCursor in(text);
  if (!in.literal("[")) return std::nullopt;
  // An empty list is handled apart because the loop below expects at least one fill.
  if (in.literal("]")) return in.offset();
  do {
    // The fill is added before it is read, so a failure leaves a partly filled last element in the
    // list.
    if (!read_written_fill(in, out.emplace_back())) return std::nullopt;
  } while (in.literal(","));
  if (!in.literal("]")) return std::nullopt;
  return in.offset();
}

// The reader keeps a reference to the list, which must outlive it. Each fill is moved in once its
// record is complete.
std::unique_ptr<json::RecordVisitor> fill_list_reader(std::vector<Fill>& out) {
  auto done = [&out](FillVisitor& v) { out.push_back(std::move(v.fill)); };
  return std::make_unique<json::RecordListVisitor<FillVisitor, decltype(done)>>(done);
}

Result<std::vector<Fill>> fills_from_json_text(std::string_view text) {
  std::vector<Fill> fills;
  // The fast result counts only when it used the whole text; even a trailing newline sends the
  // text to the general reader.
  if (auto used = read_written_fills(text, fills); used && *used == text.size()) return fills;
  // The fast attempt may have left fills behind, which the general reader would otherwise append
  // to.
  fills.clear();
  auto reader = fill_list_reader(fills);
  if (auto r = json::read_record_text(text, *reader); !r) return fail(CoreError::json(r.error().text()));
  return fills;
}

namespace {

// The fill's object at `at`, which has room for its longest form; the end of what was written.
char* put_fill(char* at, const Fill& f) {
  // Nothing here checks for room; the caller must provide the bytes that write_fill reckons.
  auto put = [&](std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    at += s.size();
  };
  auto amount = [&](const FillAmount& v) {
    if (v) at = json::put_double(at, *v);
    else put("null");
  };
  *at++ = '{';
  // The quoted key brings its own colon, so only the value and the commas are added here.
  put(kWrittenId.view());
  at = json::put_string(at, f.id);
  *at++ = ',';
  put(kWrittenKey.view());
  at = json::put_string(at, f.key);
  *at++ = ',';
  put(kWrittenTime.view());
  at = json::put_string(at, f.time);
  *at++ = ',';
  put(kWrittenSymbol.view());
  at = json::put_string(at, f.symbol);
  *at++ = ',';
  put(kWrittenAccount.view());
  at = json::put_string(at, f.account);
  *at++ = ',';
  put(kWrittenBuy.view());
  put(f.buy ? "true" : "false");
  *at++ = ',';
  put(kWrittenQty.view());
  at = json::put_double(at, f.qty);
  *at++ = ',';
  put(kWrittenPrice.view());
  at = json::put_double(at, f.price);
  *at++ = ',';
  put(kWrittenCommission.view());
  amount(f.commission);
  *at++ = ',';
  put(kWrittenFees.view());
  amount(f.fees);
  *at++ = ',';
  put(kWrittenSwap.view());
  amount(f.swap);
  *at++ = ',';
  put(kWrittenProfit.view());
  amount(f.profit);
  *at++ = ',';
  put(kWrittenDirection.view());
  at = json::put_string(at, f.direction);
  *at++ = ',';
  put(kWrittenLabel.view());
  at = json::put_string(at, f.label);
  *at++ = ',';
  put(kWrittenFillQty.view());
  at = json::put_double(at, f.fill_qty);
  // Optional members carry their comma in front, so leaving one out still gives valid JSON. Their
  // order must stay stop, target, fileAccount for the fast reader.
  if (f.stop) {
    *at++ = ',';
    put(kWrittenStop.view());
    at = json::put_double(at, *f.stop);
  }
  if (f.target) {
    *at++ = ',';
    put(kWrittenTarget.view());
    at = json::put_double(at, *f.target);
  }
  if (!f.file_account.empty()) {
    *at++ = ',';
    put(kWrittenFileAccount.view());
    at = json::put_string(at, f.file_account);
  }
  *at++ = '}';
  return at;
}

}  // namespace

// A stored preview writes half a million fills: each is written straight into room taken
// for its longest form, as the writer would write it, rather than value by value.
void write_fill(json::Writer& out, const Fill& f) {
  // The keys' characters and the object's punctuation, with room to spare.
  constexpr std::size_t kFramed = 256;
  // An upper bound, not the real length: at most nine numbers are written, so counting ten leaves
  // some slack, and each text counts at its longest escaped form. A new field must be added here
  // too, because put_fill writes without checking.
  const std::size_t most = kFramed + 10 * json::kMostDoubleChars + json::most_string_chars(f.id) +
                           json::most_string_chars(f.key) + json::most_string_chars(f.time) +
                           json::most_string_chars(f.symbol) + json::most_string_chars(f.account) +
                           json::most_string_chars(f.direction) + json::most_string_chars(f.label) +
                           json::most_string_chars(f.file_account);
  std::string& text = out.value_text();
  // Only room that is already there: asking for more than the record needs at its end
  // would double a text of a hundred megabytes for a few bytes.
  if (text.capacity() - text.size() < most) {
    // The record is built apart and appended at its true length, so the large text grows only by
    // what is needed.
    std::string one;
    // The callback returns the number of characters written, and the string is cut to that length.
    one.resize_and_overwrite(most, [&](char* p, std::size_t) { return static_cast<std::size_t>(put_fill(p, f) - p); });
    text += one;
    return;
  }
  // The callback receives the start of the whole text, so the old length is needed to write behind
  // it. With 1000 characters present, a bound of 700 and a fill of 300, the text ends at 1300. The
  // capacity check above means this does not reallocate.
  const std::size_t from = text.size();
  text.resize_and_overwrite(from + most, [&](char* p, std::size_t) {
    return static_cast<std::size_t>(put_fill(p + from, f) - p);
  });
}

void write_fills(json::Writer& out, const std::vector<Fill>& fills) {
  out.begin_array();
  for (const auto& f : fills) write_fill(out, f);
  out.end_array();
}

std::string fills_to_json_text(const std::vector<Fill>& fills) {
  std::string text;
  json::Writer out(text);
  write_fills(out, fills);
  return text;
}

// Returns at the first name that differs from one seen before, leaving all names in place. Fills
// without a name do not count as an account, so "", "A", "A" is cleared while "A", "", "B" is
// kept.
void keep_several_file_accounts(std::vector<Fill>& fills) {
  const ShortFillText* first = nullptr;
  for (const auto& f : fills) {
    if (f.file_account.empty()) continue;
    if (first && *first != f.file_account) return;
    first = &f.file_account;
  }
  // Reached only when the fills name one account or none.
  for (auto& f : fills) f.file_account.clear();
}

void drop_fills_by_key(std::vector<Fill>& fills, const std::set<std::string, std::less<>>& keys) {
  if (keys.empty()) return;
  // The set's transparent comparison takes the fill's key as it is, so no std::string is built for
  // each lookup.
  std::erase_if(fills, [&](const Fill& f) { return keys.contains(f.key); });
}

}  // namespace quillmark::core::import
