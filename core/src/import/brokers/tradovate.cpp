// Tradovate performance report: one row per closed pair of a buy fill and a sell fill.
// The report does not say long or short: the fill that came first opened the position.
// Pairs of one symbol and direction that overlap in time are one position, one trade.
#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

#include "core/import/brokers/columns.h"
#include "core/import/brokers/contracts.h"
#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/json.h"
#include "core/money.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"symbol",    "qty", "buyfillid",       "sellfillid",   "buyprice",
                                          "sellprice", "pnl", "boughttimestamp", "soldtimestamp"};
constexpr std::string_view kNotes[] = {
    "Tradovate Performance report recognised. Long or short is taken from whether the buy or the sell came first, and fills of one position are combined into one trade.",
    "Tradovate's P&L in this report is before commissions. Net P&L subtracts the account's commission per contract, set in account settings.",
};

// A fill id as an unsigned decimal number; anything else (letters, signs, decimals, more
// than 64 bits) reads as 0.
std::uint64_t fill_id(std::string_view cell) {
  // A single leading plus is accepted: "+42" reads as 42, while "+" alone is left empty and reads
  // as 0.
  if (!cell.empty() && cell.front() == '+') cell.remove_prefix(1);
  if (cell.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : cell) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently. With
    // 1844674407370955161 read so far, a next digit of 5 still fits and gives the largest 64-bit
    // value, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

double round_to(double value, double scale) { return std::round(value * scale) / scale; }

// One report row, already turned from buy and sell into open and close, so the code after parsing
// needs no case for longs and shorts. The raw id texts are kept for the trade's legs, and the
// numeric ids serve for ordering.
struct FillPair {
  std::string symbol;
  std::string open_time, close_time;
  std::uint64_t open_id = 0, close_id = 0;
  std::string buy_text, sell_text;
  std::size_t row = 0;
  double qty = 0, open_price = 0, close_price = 0, pnl = 0;
  bool long_side = false;
};

// One time and fill id: where a pair opens or closes, in report order.
using Mark = std::pair<std::string_view, std::uint64_t>;

// Expects at least one pair, all of one symbol and direction, as the grouping in parse provides;
// symbol and side are taken from the first.
Trade build_trade(const std::vector<const FillPair*>& pairs) {
  double qty = 0, opened = 0, closed = 0, pnl = 0;
  const FillPair* earliest = pairs.front();
  const FillPair* latest = pairs.front();
  boost::json::array legs;
  for (const FillPair* p : pairs) {
    qty += p->qty;
    // Prices are weighted by quantity. One contract at 100 and three at 104 add up to 412, which
    // divided by 4 gives an entry of 103.
    opened += p->open_price * p->qty;
    closed += p->close_price * p->qty;
    pnl += p->pnl;
    // Times are compared as text, with the fill id deciding between equal times. The earliest open
    // and the latest close are tracked apart because they may belong to different pairs.
    if (Mark{p->open_time, p->open_id} < Mark{earliest->open_time, earliest->open_id}) earliest = p;
    if (Mark{p->close_time, p->close_id} > Mark{latest->close_time, latest->close_id}) latest = p;
    boost::json::object leg;
    leg["buyFillId"] = p->buy_text;
    leg["sellFillId"] = p->sell_text;
    leg["qty"] = p->qty;
    leg["entry"] = p->open_price;
    leg["exit"] = p->close_price;
    leg["pnl"] = p->pnl;
    leg["opened"] = p->open_time;
    leg["closed"] = p->close_time;
    legs.push_back(std::move(leg));
  }
  Trade t;
  t.qty = qty;
  // Six decimal places remove the noise of the division while keeping an average that falls
  // between two ticks.
  t.entry = round_to(opened / qty, 1e6);
  t.exit = round_to(closed / qty, 1e6);
  t.gross_pnl = round_places(pnl, 2);
  t.date = earliest->open_time;
  t.entry_time = earliest->open_time;
  t.exit_time = latest->close_time;
  t.symbol_raw = pairs.front()->symbol;
  t.symbol = strip_contract_month(t.symbol_raw);
  t.side = pairs.front()->long_side ? "Long" : "Short";
  t.currency = "USD";
  // Fill ids that did not read as numbers are 0; a ticket of two of them would be shared by
  // every such trade and make each a duplicate of the first.
  if (earliest->open_id != 0 || latest->close_id != 0) {
    t.ticket = "tradovate:" + std::to_string(earliest->open_id) + ":" + std::to_string(latest->close_id);
  }
  t.pnl_source = "tradovate-gross";
  t.fills = json::SharedValue(boost::json::value(std::move(legs)));
  return t;
}

class TradovateFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "tradovate"; }
  std::string_view name() const override { return "Tradovate"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    // All or nothing: one missing heading means no match.
    return score_header_match(table.headers, kRequired).share == 1.0f ? 1.0f : 0.0f;
  }

  BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const override {
    const auto& h = table.headers;
    const Column symbol(h, {"symbol"}), qty_col(h, {"qty"}), buy_id(h, {"buyFillId"}), sell_id(h, {"sellFillId"}),
        buy_price(h, {"buyPrice"}), sell_price(h, {"sellPrice"}), pnl_col(h, {"pnl"}), bought(h, {"boughtTimestamp"}),
        sold(h, {"soldTimestamp"});

    BrokerParse out;
    std::vector<std::size_t> date_cols;
    if (auto i = bought.index()) date_cols.push_back(*i);
    if (auto i = sold.index()) date_cols.push_back(*i);
    const bool day_first = broker_day_first(table, date_cols, date_order, out);
    std::vector<FillPair> pairs;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      const ImportRow& row = table.rows[i];
      // Labelled by position in the report, whatever number the table gave the row.
      const std::size_t label = i + 2;
      auto bought_at = parse_import_datetime(bought.in(row), day_first);
      auto sold_at = parse_import_datetime(sold.in(row), day_first);
      const std::uint64_t buy_fill = fill_id(buy_id.in(row)), sell_fill = fill_id(sell_id.in(row));
      auto qty = parse_number(qty_col.in(row));
      auto buy_at = parse_number(buy_price.in(row));
      auto sell_at = parse_number(sell_price.in(row));
      auto pnl = parse_number(pnl_col.in(row));
      // Fill ids are not checked here: an unreadable one becomes 0 and the row is kept.
      if (!qty || !buy_at || !sell_at || !pnl) {
        out.warnings.push_back({"Row " + std::to_string(label), "quantity, prices or P&L could not be read"});
        continue;
      }
      if (symbol.in(row).empty() || !bought_at.has_time || !sold_at.has_time) {
        out.warnings.push_back({"Row " + std::to_string(label), "symbol or time missing"});
        continue;
      }
      FillPair p;
      // Bought 09:30 and sold 09:35 is a long; sold first is a short. At equal times the lower
      // fill id came first, and equal ids, such as two that did not read, count as long.
      p.long_side = bought_at.text < sold_at.text || (bought_at.text == sold_at.text && buy_fill <= sell_fill);
      p.symbol = symbol.in(row);
      p.open_time = p.long_side ? bought_at.text : sold_at.text;
      p.close_time = p.long_side ? sold_at.text : bought_at.text;
      p.open_id = p.long_side ? buy_fill : sell_fill;
      p.close_id = p.long_side ? sell_fill : buy_fill;
      p.buy_text = buy_id.in(row);
      p.sell_text = sell_id.in(row);
      p.row = label;
      p.qty = std::abs(*qty);
      // A short opens at its sell price and closes at its buy price. The P&L below is kept with
      // the sign the report gives it.
      p.open_price = p.long_side ? *buy_at : *sell_at;
      p.close_price = p.long_side ? *sell_at : *buy_at;
      p.pnl = *pnl;
      pairs.push_back(std::move(p));
    }

    std::vector<const FillPair*> order;
    // Pointers into pairs are taken once it has stopped growing, since a later push_back could
    // move the elements and leave them dangling.
    for (const auto& p : pairs) order.push_back(&p);
    // The grouping below relies on pairs arriving by opening time. The row number settles full
    // ties, so the result does not depend on std::sort, which is not stable.
    std::sort(order.begin(), order.end(), [](const FillPair* a, const FillPair* b) {
      return std::tie(a->open_time, a->open_id, a->row) < std::tie(b->open_time, b->open_id, b->row);
    });

    // The open position of each symbol and direction: its trade and its latest close.
    struct Position {
      std::size_t trade;
      Mark close;
    };
    // The keys and marks are views of strings inside pairs, which therefore must stay unchanged
    // while this map is in use.
    std::map<std::pair<std::string_view, bool>, Position> positions;
    std::vector<std::vector<const FillPair*>> groups;
    for (const FillPair* p : order) {
      auto key = std::make_pair(std::string_view(p->symbol), p->long_side);
      auto it = positions.find(key);
      const Mark close{p->close_time, p->close_id};
      // Say a position runs 09:30 to 09:40. A pair from 09:35 to 09:50 joins it and moves its
      // close to 09:50, so one opening at 09:45 joins too. One opening at 09:55 starts a new
      // trade. At equal times the fill id decides, and an equal mark starts a new trade as well.
      if (it != positions.end() && Mark{p->open_time, p->open_id} < it->second.close) {
        groups[it->second.trade].push_back(p);
        // A joined pair may close before the position's known close, so the later of the two is
        // kept.
        it->second.close = std::max(it->second.close, close);
        continue;
      }
      // The index is taken before the group is added on the next line, so it points at that new
      // group. An earlier position under the same key is replaced, which ends it.
      positions.insert_or_assign(key, Position{groups.size(), close});
      groups.push_back({p});
    }

    std::vector<Trade> trades;
    // Every group was created with one pair in it, so build_trade never gets an empty list. Trades
    // come out in order of opening.
    for (const auto& group : groups) trades.push_back(build_trade(group));
    out.records = std::move(trades);
    return out;
  }
};

}  // namespace

// Built on first use and never replaced, so callers may keep the reference.
const BrokerFormat& tradovate_format() {
  static const TradovateFormat format;
  return format;
}

}  // namespace quillmark::core::import
