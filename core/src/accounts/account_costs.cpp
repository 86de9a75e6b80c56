/*
 * Keeps each account's commission rates and point values, and applies the rates to trades. Stored
 * JSON is read leniently by parse_account_costs, while store_account_costs lets costs through only
 * after validate_account_costs. commission_rate picks a rate for a symbol and reprice_trade turns
 * it into commission and net P&L, ending the P&L source in ":rate" or ":none"; that ending is how
 * reprice_rated_trade later recognises the trades it may change. Storing costs does not touch
 * trades: reapply_account_costs does that in a transaction of its own.
 */
#include "core/accounts/account_costs.h"

#include <boost/json.hpp>

#include <cmath>

#include "core/accounts/account.h"
#include "core/clock.h"
#include "core/contracts.h"
#include "core/json.h"
#include "core/model.h"
#include "core/money.h"
#include "core/sql.h"
#include "core/trades/store.h"

namespace quillmark::core {

namespace {


// Accepts the rates as an object with "default" and "perRoot", or as an array holding the same two
// by position. Unknown keys are skipped, and the per-root map is handed to a nested visitor.
class RatesVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "struct CommissionRates"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    in_object_ = true;
    if (k == "default") return json::Take::whole();
    if (k == "perRoot") return json::Take::record(per_root_);
    return json::Take::skip();
  }
  std::expected<json::Take, std::string> element() override {
    std::size_t at = position_++;
    if (at == 0) return json::Take::whole();
    if (at == 1) return json::Take::record(per_root_);
    return json::Take::skip();
  }
  Verdict value(const boost::json::value& v) override {
    // A null leaves the default rate unset, the same as leaving the key out.
    if (v.is_null()) return std::nullopt;
    auto d = json::read_f64(v);
    if (!d) return std::move(d.error());
    rates.default_rate = *d;
    return std::nullopt;
  }
  Verdict end(std::size_t count) override {
    // Extra entries are ignored in an object but refused in an array: three elements give "invalid
    // length 3". A shorter array passes.
    if (!in_object_ && count > 2) return "invalid length " + std::to_string(count) + ", expected fewer elements in array";
    return std::nullopt;
  }
  CommissionRates rates;

 private:
  // Built from rates.per_root, so rates must stay declared above it; members are initialised in
  // declaration order.
  json::NumberMapVisitor per_root_{rates.per_root};
  std::size_t position_ = 0;
  bool in_object_ = false;
};

}  // namespace

std::expected<CommissionRates, std::string> read_commission_rates(const boost::json::value& v,
                                                                  const json::RepeatedKeys* repeated) {
  RatesVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return std::unexpected(std::move(*e));
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(visitor.rates);
}

// ---- account costs ------------------------------------------------------------------

namespace {

constexpr std::string_view kCommissionRange = "Enter a commission per contract of 0 or more, for example 4.50";

// The result points into holder and is valid only until holder is next assigned. It is null when
// the text does not parse or its top value is not an object.
const boost::json::object* object_of(std::string_view text, boost::json::value& holder) {
  auto parsed = json::parse_text(text);
  if (!parsed) return nullptr;
  holder = std::move(*parsed);
  return holder.if_object();
}

// Zero is a valid commission and the upper bound is excluded: 9999.99 passes, 10000 does not.
bool commission_in_range(double v) { return std::isfinite(v) && v >= 0 && v < 10'000; }
// Unlike a commission, a point value of zero is refused.
bool point_value_in_range(double v) { return std::isfinite(v) && v > 0 && v < 1'000'000'000; }

bool ends_with_rate_suffix(std::string_view source) {
  return source.ends_with(":rate") || source.ends_with(":none");
}

std::string_view without_rate_suffix(std::string_view source) {
  // Both endings are five characters long; one of another length would need its own count here.
  if (ends_with_rate_suffix(source)) source.remove_suffix(5);
  return source;
}


}  // namespace

// Takes each field only if its type fits and silently drops the rest, so a damaged text yields
// empty costs instead of an error. Ranges are not checked here.
AccountCosts parse_account_costs(std::string_view commissions, std::string_view symbol_mappings) {
  AccountCosts out;
  boost::json::value holder;
  if (const auto* c = object_of(commissions, holder)) {
    if (const auto* v = c->if_contains("perContract"); v && v->is_number()) out.per_contract = v->to_number<double>();
    if (const auto* roots = c->if_contains("perRoot"); roots && roots->is_object()) {
      for (const auto& m : roots->get_object())
        if (m.value().is_number()) out.per_root.insert_or_assign(std::string(m.key()), m.value().to_number<double>());
    }
    if (const auto* v = c->if_contains("skipped"); v && v->is_bool()) out.skipped = v->get_bool();
  }
  // Reusing holder invalidates c, which is fine only because everything needed from it has been
  // copied by now.
  if (const auto* maps = object_of(symbol_mappings, holder)) {
    for (const auto& m : *maps) {
      const auto* entry = m.value().if_object();
      // {"ES":{"multiplier":50}} gives the point value 50 for "ES"; an entry that is not an object
      // is passed over.
      const auto* multiplier = entry ? entry->if_contains("multiplier") : nullptr;
      if (multiplier && multiplier->is_number())
        out.point_values.insert_or_assign(std::string(m.key()), multiplier->to_number<double>());
    }
  }
  return out;
}

// Writes only what is set, so empty costs become {}, and parse_account_costs reads the text back
// to the same fields.
std::string commissions_text(const AccountCosts& costs) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  if (costs.per_contract) out.key("perContract").number(*costs.per_contract);
  if (!costs.per_root.empty()) {
    out.key("perRoot").begin_object();
    for (const auto& [root, rate] : costs.per_root) out.key(root).number(rate);
    out.end_object();
  }
  if (costs.skipped) out.key("skipped").boolean(true);
  out.end_object();
  return text;
}

std::string symbol_mappings_text(const AccountCosts& costs) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  for (const auto& [root, value] : costs.point_values) {
    out.key(root).begin_object();
    out.key("multiplier").number(value);
    out.end_object();
  }
  out.end_object();
  return text;
}

Result<AccountCosts> read_account_costs(Database& db, std::string_view account_id) {
  auto rows = db.query_list(
      "SELECT COALESCE(commissions,''),COALESCE(symbol_mappings,'') FROM accounts WHERE account_id=?1",
      [](const Statement& row) { return parse_account_costs(row.column_text(0), row.column_text(1)); }, account_id);
  if (!rows) return fail(std::move(rows.error()));
  // An account known only from its trades has no row, and that counts as having no costs rather
  // than as a failure.
  if (rows->empty()) return AccountCosts{};
  return std::move(rows->front());
}

// Tries the update first and inserts only if no row matched. Run it inside a transaction, as
// store_account_costs does, so that both steps see the same table.
Status write_account_costs(Database& db, std::string_view account_id, const AccountCosts& costs) {
  std::string commissions = commissions_text(costs);
  std::string mappings = symbol_mappings_text(costs);
  auto changed = db.execute("UPDATE accounts SET commissions=?2,symbol_mappings=?3 WHERE account_id=?1", account_id,
                            commissions, mappings);
  if (!changed) return fail(std::move(changed.error()));
  // SQLite counts a matched row even when its values stay the same, so zero means that the row
  // does not exist.
  if (*changed > 0) return {};
  // An account known only from its trades gets its row here, named like any new account.
  auto name = next_account_name(db);
  if (!name) return fail(std::move(name.error()));
  // The values follow the table's column order, which is why the name, bound last as ?5, stands
  // second. The column mapping is the JSON text null, not an SQL NULL.
  auto inserted = db.execute("INSERT INTO accounts VALUES (?1,?5,'','local','','','',?2,?3,'null',?4)", account_id,
                             commissions, mappings, rfc3339_utc(default_clock().now()), *name);
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

// Builds a fresh copy keyed by the roots check_contract_root returns, and stops at the first bad
// value. If two keys yield the same root, the later one in map order wins.
Result<AccountCosts> validate_account_costs(const AccountCosts& costs) {
  AccountCosts out;
  if (costs.per_contract && !commission_in_range(*costs.per_contract)) return invalid(std::string(kCommissionRange));
  out.per_contract = costs.per_contract;
  for (const auto& [key, value] : costs.point_values) {
    auto root = check_contract_root(key);
    if (!root) return fail(std::move(root.error()));
    if (!point_value_in_range(value)) return invalid("Enter a point value above zero for " + *root);
    out.point_values.insert_or_assign(std::move(*root), value);
  }
  for (const auto& [key, rate] : costs.per_root) {
    auto root = check_contract_root(key);
    if (!root) return fail(std::move(root.error()));
    if (!commission_in_range(rate)) return invalid(std::string(kCommissionRange));
    out.per_root.insert_or_assign(std::move(*root), rate);
  }
  out.skipped = costs.skipped;
  return out;
}

// Checks the account and the values before opening the transaction, so a refused input writes
// nothing. Returns the checked costs, whose keys may differ from those passed in.
Result<AccountCosts> store_account_costs(Database& db, std::string_view account_id, const AccountCosts& costs) {
  if (auto ok = check_account_known(db, account_id); !ok) return fail(std::move(ok.error()));
  auto checked = validate_account_costs(costs);
  if (!checked) return checked;
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  if (auto w = write_account_costs(db, account_id, *checked); !w) return fail(std::move(w.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return checked;
}

// Given rates win and the others stay: a flat rate of 4 and an ES rate of 5, overlaid with only NQ
// at 3, keep both and gain NQ. Nothing is validated or stored here.
AccountCosts overlay_commission_rates(const AccountCosts& costs, const CommissionRates& rates) {
  AccountCosts out = costs;
  if (rates.default_rate) out.per_contract = rates.default_rate;
  for (const auto& [key, rate] : rates.per_root) out.per_root.insert_or_assign(futures_root(key), rate);
  out.skipped = false;
  return out;
}

std::optional<double> commission_rate(const AccountCosts& costs, std::string_view symbol) {
  // Per-root rates apply only to symbols counted in contracts, so another instrument with a
  // matching root cannot pick one up.
  if (!costs.per_root.empty() && instrument_unit(symbol) == std::optional<std::string_view>("contract")) {
    auto it = costs.per_root.find(futures_root(symbol));
    if (it != costs.per_root.end()) return it->second;
  }
  // Also reached when the root has no rate of its own; an empty result means that no rate is
  // known.
  return costs.per_contract;
}

std::optional<double> symbol_point_value(const std::map<std::string, double>& point_values, std::string_view symbol) {
  std::string root = futures_root(symbol);
  // The account's own value comes before the contract table, so a user's setting overrides the
  // default.
  if (auto it = point_values.find(root); it != point_values.end()) return it->second;
  if (auto contract = find_contract(symbol)) return contract->point_value;
  return std::nullopt;
}

void reprice_trade(Trade& trade, const AccountCosts& costs, double gross) {
  std::optional<double> rate = commission_rate(costs, trade.symbol_raw.empty() ? trade.symbol : trade.symbol_raw);
  // Matters only when no flat rate is set, since a flat rate would already have answered for the
  // raw symbol.
  if (!rate) rate = commission_rate(costs, trade.symbol);
  bool priced = rate && trade.qty;
  if (priced) trade.commission = round_places(*rate * std::fabs(*trade.qty), 2);
  else trade.commission.reset();
  // Commission and fees always reduce the result whatever their sign, while swap keeps its sign.
  // Gross 100 with 3 contracts at 4.50, fees 2 and swap -1 gives 100-13.50-2-1=83.50.
  double net = gross;
  if (trade.commission) net -= std::fabs(*trade.commission);
  if (trade.fees) net -= std::fabs(*trade.fees);
  if (trade.swap) net += *trade.swap;
  trade.net_pnl = round_places(net, 2);
  // The old ending is removed first, so repeated repricing replaces it instead of adding another.
  trade.pnl_source = std::string(without_rate_suffix(trade.pnl_source)) + (priced ? ":rate" : ":none");
}

bool reprice_rated_trade(Trade& trade, const AccountCosts& costs) {
  // A trade without one of the two endings keeps its commission as it is, and without a gross P&L
  // there is nothing to compute from.
  if (!trade.gross_pnl || !ends_with_rate_suffix(trade.pnl_source)) return false;
  auto commission = trade.commission;
  auto net = trade.net_pnl;
  std::string source = trade.pnl_source;
  reprice_trade(trade, costs, *trade.gross_pnl);
  // True only if a value really changed, which spares the caller needless writes.
  return trade.commission != commission || trade.net_pnl != net || trade.pnl_source != source;
}

Result<std::int64_t> reapply_account_costs(Database& db, std::string_view account_id) {
  if (auto ok = check_account_known(db, account_id); !ok) return fail(std::move(ok.error()));
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  // Costs and trades are read inside the transaction, so the new figures rest on the same state
  // they are written to.
  auto costs = read_account_costs(db, account_id);
  if (!costs) return fail(std::move(costs.error()));
  auto trades = read_trade_rows(db);
  if (!trades) return fail(std::move(trades.error()));
  std::int64_t count = 0;
  for (auto& trade : *trades) {
    // The account is compared first, because reprice_rated_trade alters the trade it is given.
    if (trade.account != account_id || !reprice_rated_trade(trade, *costs)) continue;
    if (auto w = update_trade(db, trade); !w) return fail(std::move(w.error()));
    // Counts the trades that changed, not all those examined.
    ++count;
  }
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return count;
}

}  // namespace quillmark::core
