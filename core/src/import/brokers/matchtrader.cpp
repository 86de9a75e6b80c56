// Match-Trader statement: closed positions with profit net of commission and swap.
#include <cmath>
#include <unordered_map>

#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/mapping.h"
#include "core/import/numbers.h"
#include "core/money.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kRequired[] = {"ID",         "Symbol",     "Open time",   "Volume", "Side",      "Close time",
                                          "Open price", "Close Price", "Swap",        "Commission", "Profit"};
constexpr std::string_view kOptional[] = {"Stop loss", "Take profit", "Reason"};
constexpr std::string_view kNotes[] = {
    "Match-Trader statement recognised. Profit in the statement is net of commission and swap; partial closes of a position are one trade.",
};

class MatchTraderFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "matchtrader"; }
  std::string_view name() const override { return "Match-Trader"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    if (score_header_match(table.headers, kRequired).share < 1.0f) return 0.0f;
    // The required columns alone score 0.85. The optional ones count only as a full set, so two of
    // the three still give 0.85.
    return score_header_match(table.headers, kOptional).share == 1.0f ? 1.0f : 0.85f;
  }
  BrokerParse parse(const ImportTable& table, std::optional<DateOrder> date_order) const override;
};

std::optional<std::size_t> column(const ImportTable& table, std::string_view name) {
  const std::string_view names[] = {name};
  return find_header(table.headers, names);
}

// A column the file lacks reads like an empty cell. For volume, prices and profit that leads to a
// warning, for swap and commission to zero.
std::string_view cell(const ImportRow& row, std::optional<std::size_t> col) {
  return col ? text::trim(row.cell(*col)) : std::string_view();
}

double cents(double amount) { return round_places(amount, 2); }

// Settles the date order for the whole file first, then takes the rows one by one: a row is left
// out with a warning, folded into an earlier trade with the same position id, or added as a new
// trade.
BrokerParse MatchTraderFormat::parse(const ImportTable& table, std::optional<DateOrder> date_order) const {
  auto id_col = column(table, "ID");
  auto symbol_col = column(table, "Symbol");
  auto open_time_col = column(table, "Open time");
  auto volume_col = column(table, "Volume");
  auto side_col = column(table, "Side");
  auto close_time_col = column(table, "Close time");
  auto open_price_col = column(table, "Open price");
  auto close_price_col = column(table, "Close Price");
  auto swap_col = column(table, "Swap");
  auto commission_col = column(table, "Commission");
  auto profit_col = column(table, "Profit");

  // The platform writes dates day first in some regions and month first in others: the
  // file's own dates decide when one of their first two fields is above 12; a file that
  // cannot tell is read as the trader says.
  std::vector<std::size_t> date_cols;
  // Both time columns are judged together, so a close date of 25/03/2024 also settles how an open
  // date of 03/04/2024 is read.
  if (open_time_col) date_cols.push_back(*open_time_col);
  if (close_time_col) date_cols.push_back(*close_time_col);
  BrokerParse out;
  const bool day_first = broker_day_first(table, date_cols, date_order, out);
  out.zone = ZoneDefault{"UTC"};
  std::vector<Trade> trades;
  // A position closed in parts is one trade: the first trade of each position id.
  std::unordered_map<std::string, std::size_t> by_ticket;
  for (const auto& row : table.rows) {
    std::string label = "Row " + std::to_string(row.number);
    std::string side = text::ascii_upper(cell(row, side_col));
    if (side != "BUY" && side != "SELL") {
      out.warnings.push_back({label, "No buy or sell"});
      continue;
    }
    ImportDateTime opened = parse_import_datetime(cell(row, open_time_col), day_first);
    ImportDateTime closed = parse_import_datetime(cell(row, close_time_col), day_first);
    auto volume = parse_number(cell(row, volume_col));
    auto open_price = parse_number(cell(row, open_price_col));
    auto close_price = parse_number(cell(row, close_price_col));
    auto profit = parse_number(cell(row, profit_col));
    // Numbers are checked before times, so a row with both problems is reported for its numbers
    // only.
    if (!volume || !open_price || !close_price || !profit) {
      out.warnings.push_back({label, "Volume, prices or profit could not be read"});
      continue;
    }
    // A date without a time of day is refused as well, since entry and exit times are needed.
    if (!opened.has_time || !closed.has_time) {
      out.warnings.push_back({label, "Open or close time could not be read"});
      continue;
    }
    double swap = parse_number(cell(row, swap_col)).value_or(0);
    // The cost is held as a positive amount whichever sign the statement uses; the gross P&L sums
    // below depend on that.
    double commission = std::fabs(parse_number(cell(row, commission_col)).value_or(0));
    std::string_view id = cell(row, id_col);
    // Rows without a position id are never merged: the duplicate check tells them apart.
    std::string ticket = id.empty() ? std::string() : "matchtrader:" + std::string(id);

    if (!ticket.empty()) {
      if (auto it = by_ticket.find(ticket); it != by_ticket.end()) {
        Trade& t = trades[it->second];
        double old_qty = t.qty.value_or(0);
        double qty = old_qty + *volume;
        // The average exit is weighted by volume: 2 lots at 1.10 and 1 at 1.13 give (2.20 + 1.13)
        // / 3 = 1.11. old_qty was saved above, so the total and the average use the same earlier
        // quantity.
        t.exit = (t.exit.value_or(0) * old_qty + *close_price * *volume) / qty;
        t.qty = qty;
        // Rows may come in any order, so the later close is kept. The comparison is of text and
        // relies on it sorting in time order.
        if (closed.text > t.exit_time) t.exit_time = closed.text;
        t.net_pnl = cents(t.net_pnl.value_or(0) + *profit);
        t.commission = cents(t.commission.value_or(0) + commission);
        t.swap = cents(t.swap.value_or(0) + swap);
        // Adds this row's own gross. The merged commission and swap must not be used here, as they
        // already contain the earlier rows and would be counted twice.
        t.gross_pnl = cents(t.gross_pnl.value_or(0) + *profit + commission - swap);
        continue;
      }
      // Registered before the push_back below, so the current size is the new trade's index. The
      // ticket is copied here because it is moved into the trade later.
      by_ticket.emplace(ticket, trades.size());
    }
    Trade t;
    // The date takes a copy first; the next line moves the text away.
    t.date = opened.text;
    t.entry_time = std::move(opened.text);
    t.exit_time = std::move(closed.text);
    t.symbol = std::string(cell(row, symbol_col));
    t.side = side == "BUY" ? "Long" : "Short";
    t.qty = *volume;
    t.entry = *open_price;
    t.exit = *close_price;
    t.net_pnl = *profit;
    t.commission = commission;
    t.swap = swap;
    // Profit is net, so the costs are put back: a profit of 95 with commission 4 and swap -1 gives
    // 95 + 4 + 1 = 100. A positive swap was a credit and is taken off.
    t.gross_pnl = cents(*profit + commission - swap);
    t.ticket = std::move(ticket);
    t.pnl_source = "broker-net";
    trades.push_back(std::move(t));
  }
  out.records = std::move(trades);
  return out;
}

}  // namespace

// Created on the first call and shared by all callers afterwards; parse keeps its working data in
// local variables, so calls do not disturb each other.
const BrokerFormat& matchtrader_format() {
  static const MatchTraderFormat format;
  return format;
}

}  // namespace quillmark::core::import
