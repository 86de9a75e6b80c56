#include "core/import/fill.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include <boost/json.hpp>

#include "core/json.h"

namespace quillmark::core::import {

namespace {

void number(json::Writer& out, double v) {
  if (std::isfinite(v)) out.number(v);
  else out.null();
}

void optional_number(json::Writer& out, const FillAmount& v) {
  if (v) number(out, *v);
  else out.null();
}

// The keys in order; an element given as an array holds the values in this order.
constexpr std::string_view kFillKeys[] = {"id",   "key",        "time", "symbol", "account",   "buy",
                                          "qty",  "price",      "commission", "fees", "swap", "profit",
                                          "direction", "label", "fillQty", "stop", "target", "fileAccount"};
constexpr std::size_t kFillFields = std::size(kFillKeys);

std::optional<std::size_t> fill_field(std::string_view key) {
  for (std::size_t i = 0; i < kFillFields; ++i)
    if (kFillKeys[i] == key) return i;
  return std::nullopt;
}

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
    pending_ = fill_field(k);
    in_object_ = true;
    return pending_ ? json::Take::whole() : json::Take::skip();
  }
  Verdict value(const boost::json::value& v) override {
    std::optional<std::size_t> field = in_object_ ? pending_ : std::optional<std::size_t>(position_++);
    if (!field || *field >= kFillFields) return std::nullopt;  // past the end: refused in end()
    return assign(*field, v);
  }
  Verdict end(std::size_t count) override {
    if (!in_object_ && count > kFillFields)
      return "invalid length " + std::to_string(count) + ", expected fewer elements in array";
    return std::nullopt;
  }
  Fill fill;

 private:
  Verdict assign(std::size_t field, const boost::json::value& v) {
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
  if (amount) return out << *amount;
  return out << "none";
}

std::unique_ptr<json::RecordVisitor> fill_list_reader(std::vector<Fill>& out) {
  auto done = [&out](FillVisitor& v) { out.push_back(std::move(v.fill)); };
  return std::make_unique<json::RecordListVisitor<FillVisitor, decltype(done)>>(done);
}

Result<std::vector<Fill>> fills_from_json_text(std::string_view text) {
  std::vector<Fill> fills;
  auto reader = fill_list_reader(fills);
  if (auto r = json::read_record_text(text, *reader); !r) return fail(CoreError::json(r.error().text()));
  return fills;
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

void write_fill(json::Writer& out, const Fill& f) {
  out.begin_object();
  out.key(kWrittenId).string(f.id);
  out.key(kWrittenKey).string(f.key);
  out.key(kWrittenTime).string(f.time);
  out.key(kWrittenSymbol).string(f.symbol);
  out.key(kWrittenAccount).string(f.account);
  out.key(kWrittenBuy).boolean(f.buy);
  out.key(kWrittenQty);
  number(out, f.qty);
  out.key(kWrittenPrice);
  number(out, f.price);
  out.key(kWrittenCommission);
  optional_number(out, f.commission);
  out.key(kWrittenFees);
  optional_number(out, f.fees);
  out.key(kWrittenSwap);
  optional_number(out, f.swap);
  out.key(kWrittenProfit);
  optional_number(out, f.profit);
  out.key(kWrittenDirection).string(f.direction);
  out.key(kWrittenLabel).string(f.label);
  out.key(kWrittenFillQty);
  number(out, f.fill_qty);
  if (f.stop) {
    out.key(kWrittenStop);
    number(out, *f.stop);
  }
  if (f.target) {
    out.key(kWrittenTarget);
    number(out, *f.target);
  }
  if (!f.file_account.empty()) out.key(kWrittenFileAccount).string(f.file_account);
  out.end_object();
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

void keep_several_file_accounts(std::vector<Fill>& fills) {
  const ShortFillText* first = nullptr;
  for (const auto& f : fills) {
    if (f.file_account.empty()) continue;
    if (first && *first != f.file_account) return;
    first = &f.file_account;
  }
  for (auto& f : fills) f.file_account.clear();
}

void drop_fills_by_key(std::vector<Fill>& fills, const std::set<std::string, std::less<>>& keys) {
  if (keys.empty()) return;
  std::erase_if(fills, [&](const Fill& f) { return keys.contains(f.key); });
}

}  // namespace quillmark::core::import
