#include "core/import/settlement.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/import/brokers/contracts.h"
#include "core/json.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"

namespace quillmark::core::import {

namespace {

// Adds up the numeric "qty" of the objects of a JSON array of legs, reading the text as it
// goes: trades built from a large file each carry their legs as text, and building a
// document of every trade's legs would cost more than the rest of the settlement.
class LegsQuantity final : public json::RecordVisitor {
 public:
  double sum = 0;
  Verdict scalar(const boost::json::value&) override { return "no legs"; }
  Verdict begin_object() override { return "no legs"; }
  std::expected<json::Take, std::string> key(std::string_view) override { return json::Take::skip(); }
  std::expected<json::Take, std::string> element() override { return json::Take::record(leg_); }
  Verdict value(const boost::json::value&) override { return std::nullopt; }
  Verdict end(std::size_t) override { return std::nullopt; }

 private:
  class Leg final : public json::RecordVisitor {
   public:
    explicit Leg(double& sum) : sum_(sum) {}
    Verdict scalar(const boost::json::value&) override { return std::nullopt; }  // not an object: nothing
    Verdict begin_array() override { return "not a leg"; }
    std::expected<json::Take, std::string> key(std::string_view k) override {
      return k == "qty" ? json::Take::whole() : json::Take::skip();
    }
    Verdict value(const boost::json::value& v) override {
      if (v.is_number()) sum_ += v.to_number<double>();
      return std::nullopt;
    }
    Verdict end(std::size_t) override { return std::nullopt; }

   private:
    double& sum_;
  };
  Leg leg_{sum};
};

// The size the trade's legs add up to; 0 without legs.
double legs_quantity(const Trade& trade) {
  if (trade.fills.is_null()) return 0;
  std::string text;
  json::Writer out(text);
  trade.fills.write(out);
  LegsQuantity legs;
  if (json::read_record_text(text, legs)) return legs.sum;
  // Unusual legs (an array inside the list, a key given twice): read them as a document.
  const auto* list = trade.fills.get().if_array();
  if (!list) return 0;
  double sum = 0;
  for (const auto& leg : *list) {
    const auto* o = leg.if_object();
    const auto* q = o ? o->if_contains("qty") : nullptr;
    if (q && q->is_number()) sum += q->to_number<double>();
  }
  return sum;
}

bool has_flag(const Trade& t, std::string_view flag) {
  return std::find(t.flags.begin(), t.flags.end(), flag) != t.flags.end();
}

// The gross the trade's prices give, with the side carrying the direction.
std::optional<double> calculated_gross(const Trade& t) {
  if (!t.qty || !t.entry || !t.exit) return std::nullopt;
  std::string_view side = normalize_side(t.side);
  double size = std::fabs(*t.qty);
  if (side == "Long") return (*t.exit - *t.entry) * size * *t.multiplier;
  if (side == "Short") return (*t.exit - *t.entry) * size * -*t.multiplier;
  return std::nullopt;
}

void settle_money(Trade& t, const AccountCosts& costs, bool point_value_unknown, std::string_view lookup) {
  if (t.net_pnl || has_flag(t, "invalid-broker-net")) return;
  auto calculated = calculated_gross(t);
  bool from_file = t.gross_pnl.has_value();
  std::optional<double> gross = from_file ? t.gross_pnl : calculated;
  if (!gross || !std::isfinite(*gross)) return;
  std::string_view label = "broker-gross";
  if (!from_file) {
    label = "calculated";
    if (point_value_unknown && instrument_unit(lookup) == std::optional<std::string_view>("contract") &&
        !has_flag(t, "point-value-unknown"))
      t.flags.emplace_back("point-value-unknown");
  }
  t.gross_pnl = round_places(*gross, 2);
  if (t.pnl_source.empty()) t.pnl_source = label;
  if (t.commission) {
    double net = *gross - std::fabs(*t.commission) - (t.fees ? std::fabs(*t.fees) : 0) + (t.swap ? *t.swap : 0);
    t.net_pnl = round_places(net, 2);
  } else {
    reprice_trade(t, costs, *gross);
  }
}

}  // namespace

void settle_trade(Trade& trade, const AccountCosts& costs, bool built_from_fills) {
  trade.symbol = text::ascii_upper(text::trim(trade.symbol));
  const std::optional<double> stated_qty = trade.qty;
  // A trade built from fills is priced on every contract its legs moved.
  if (double legs = legs_quantity(trade); built_from_fills && legs > 0) trade.qty = legs;

  std::string lookup = trade.symbol_raw.empty() ? trade.symbol : trade.symbol_raw;
  bool point_value_unknown = false;
  if (!trade.multiplier) {
    trade.multiplier = symbol_point_value(costs.point_values, lookup);
    if (!trade.multiplier) trade.multiplier = symbol_point_value(costs.point_values, trade.symbol);
    if (!trade.multiplier) trade.multiplier = 1, point_value_unknown = true;
  }
  settle_money(trade, costs, point_value_unknown, lookup);
  trade.flags = resolve_pnl(trade).flags;
  trade.qty = stated_qty;
}

}  // namespace quillmark::core::import
