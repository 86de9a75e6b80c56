// cTrader statement history: closed deals with their net P&L in the account currency, and
// a totals line. Partial closes of one position are merged into one trade.
#include <cmath>
#include <map>
#include <tuple>

#include "core/import/brokers/columns.h"
#include "core/import/brokers/formats.h"
#include "core/import/dates.h"
#include "core/import/numbers.h"
#include "core/money.h"
#include "core/text.h"

namespace quillmark::core::import {
namespace {

// Detection needs all six. parse takes the side from Opening Direction alone and does not read
// Closing Direction, which merely helps to identify the layout.
constexpr std::string_view kRequired[] = {"Symbol",      "Opening Direction", "Closing Direction",
                                          "Entry Price", "Closing Price",     "Closing Quantity"};
constexpr std::string_view kNotes[] = {
    "cTrader statement recognised. Each closed deal's net P&L is taken from the statement in the account currency; partial closes of a position are one trade.",
};

// Statement times are day first: "15/03/2024 09:30:05.123", or with the month's name as
// the platform's own exports write them, "07 Aug 2026 21:50:45.162". Fractions of a second
// are dropped; a time written year first is not one of them.
std::optional<std::string> read_statement_time(std::string_view cell) {
  std::string_view t = text::trim(cell);
  if (auto dot = t.find('.'); dot != std::string_view::npos) {
    std::string_view fraction = t.substr(dot + 1);
    // The text is cut at its first dot only when nothing but digits follows, so "09:30:05.123"
    // becomes "09:30:05". With other text after the dot the cell goes on whole to the two formats.
    if (fraction.find_first_not_of("0123456789") == std::string_view::npos) t = t.substr(0, dot);
  }
  if (auto time = read_datetime_format(t, "%d/%m/%Y %H:%M:%S")) return time;
  return read_datetime_format(t, "%d %b %Y %H:%M:%S");
}

// Adds two amounts of which either may be missing; missing on both sides stays missing.
std::optional<double> add_cents(std::optional<double> a, std::optional<double> b) {
  if (!a && !b) return std::nullopt;
  // A side missing alone counts as zero. Rounding at each step keeps binary fractions from piling
  // up over many partial closes: 0.1 + 0.2 is stored as 0.3.
  return round_places(a.value_or(0) + b.value_or(0), 2);
}

std::optional<double> absolute(std::optional<double> v) {
  if (v) return std::abs(*v);
  return std::nullopt;
}

class CTraderFormat final : public BrokerFormat {
 public:
  std::string_view id() const override { return "ctrader"; }
  std::string_view name() const override { return "cTrader"; }
  std::span<const std::string_view> description() const override { return kNotes; }
  float detect(const ImportTable& table) const override {
    // An exact comparison works here because a full match divides a count by itself, which gives
    // exactly 1.
    if (score_header_match(table.headers, kRequired).share != 1.0f) return 0.0f;
    std::size_t time_columns = 0;
    for (const auto& h : table.headers) {
      std::string lower = text::ascii_lower(text::trim(h));
      if (lower.starts_with("opening time") || lower.starts_with("closing time")) ++time_columns;
    }
    // Time headers are matched by their beginning, so text after "opening time" does not matter.
    // The answer is all or nothing: a missing net column alone brings the score to 0.
    if (time_columns < 2 || !find_net_column(table.headers)) return 0.0f;
    return 1.0f;
  }

  // The trader's date order goes unused: read_statement_time accepts only day-first dates or named
  // months, so no date question arises.
  BrokerParse parse(const ImportTable& table, std::optional<DateOrder>) const override {
    const auto& h = table.headers;
    const Column id(h, {"ID"}), symbol(h, {"Symbol"}), direction(h, {"Opening Direction"}),
        entry_price(h, {"Entry Price"}), closing_price(h, {"Closing Price"}), quantity(h, {"Closing Quantity"}),
        swap_col(h, {"Swap"}), commission_col(h, {"Commission"});
    const Column opening_time = column_starting_with(h, "opening time");
    const Column closing_time = column_starting_with(h, "closing time");
    // This one header supplies both the net column and the account currency. Without it no deal
    // row gets past the net P&L check below.
    const auto net_header = find_net_column(h);
    const std::string currency = net_header ? net_header->currency : std::string();
    const Column net(net_header ? std::optional<std::size_t>(net_header->index) : std::nullopt);
    std::optional<std::size_t> gross_index;
    for (std::size_t i = 0; net_header && i < h.size() && !gross_index; ++i) {
      // The gross column must name the same currency in capitals: after "Net USD" only "Gross USD"
      // is accepted. It is optional, and without it gross P&L stays missing.
      if (text::trim(h[i]) == "Gross " + currency) gross_index = i;
    }
    const Column gross(gross_index);

    BrokerParse out;
    out.zone = ZoneFixed{"UTC"};
    std::vector<Trade> trades;
    // The first trade of each position (symbol, side, opening time, entry price), which
    // the position's later closing deals are merged into.
    std::map<std::tuple<std::string, std::string, std::string, double>, std::size_t> positions;
    auto warn = [&](const ImportRow& row, std::string_view message) {
      out.warnings.push_back({"Row " + std::to_string(row.number), std::string(message)});
    };

    for (const auto& row : table.rows) {
      // A cell reading "totals" anywhere in the row marks it. This is tested before the direction,
      // as a totals row would otherwise be reported for lacking one. If several such rows occur,
      // the last one sets the file total.
      bool totals = false;
      for (const auto& c : row.cells) totals = totals || text::ascii_iequals(text::trim(c), "totals");
      if (totals) {
        out.file_total = net.present() ? parse_number(net.in(row)) : std::nullopt;
        continue;
      }
      std::string side_word = text::ascii_lower(direction.in(row));
      if (side_word != "buy" && side_word != "sell") {
        warn(row, "No opening direction");
        continue;
      }
      auto opened = read_statement_time(opening_time.in(row));
      auto closed = read_statement_time(closing_time.in(row));
      if (!opened || !closed) {
        warn(row, "Opening or closing time could not be read");
        continue;
      }
      auto qty = parse_number(quantity.in(row));
      auto entry = parse_number(entry_price.in(row));
      auto exit = parse_number(closing_price.in(row));
      auto net_pnl = net.present() ? parse_number(net.in(row)) : std::nullopt;
      // Beyond this point all four values exist, so each stored trade has a quantity, exit and net
      // P&L. The merge below dereferences them on that ground.
      if (!qty || !entry || !exit || !net_pnl) {
        warn(row, "Quantity, prices or net P&L could not be read");
        continue;
      }
      // Swap keeps its sign, as it can be a credit or a charge, while commission is stored as a
      // positive cost. Either may be missing without losing the row.
      auto swap = parse_number(swap_col.in(row));
      auto commission = absolute(parse_number(commission_col.in(row)));
      auto gross_pnl = gross.present() ? parse_number(gross.in(row)) : std::nullopt;
      std::string raw(symbol.in(row));
      std::string side = side_word == "buy" ? "Long" : "Short";

      // Deals belong to one position when symbol, side, opening time and entry price all agree.
      // The opening time has lost its fraction by now, so it is compared to the whole second. The
      // raw symbol is used, so "EURUSD_SB" and "EURUSD" stay apart.
      auto key = std::make_tuple(raw, side, *opened, *entry == 0 ? 0.0 : *entry);
      if (auto it = positions.find(key); it != positions.end()) {
        Trade& t = trades[it->second];
        double new_qty = *t.qty + *qty;
        // The exit becomes the average weighted by quantity: 1 lot closed at 10 and 3 at 14 give
        // (10 + 42) / 4 = 13. It needs the old quantity, so t.qty is replaced only afterwards.
        t.exit = (*t.exit * *t.qty + *exit * *qty) / new_qty;
        t.qty = new_qty;
        // The latest close ends the trade whatever the order of the rows. This relies on the
        // times' text sorting in time order.
        if (*closed > t.exit_time) t.exit_time = *closed;
        t.net_pnl = round_places(*t.net_pnl + *net_pnl, 2);
        t.gross_pnl = add_cents(t.gross_pnl, gross_pnl);
        t.swap = add_cents(t.swap, swap);
        t.commission = add_cents(t.commission, commission);
        // The merged trade keeps the ticket, symbol and entry of its first deal; the ids of later
        // deals are not stored.
        continue;
      }
      Trade t;
      t.date = *opened;
      t.entry_time = *opened;
      t.exit_time = *closed;
      t.symbol_raw = raw;
      // Only the display symbol loses the "_SB" ending; symbol_raw keeps the statement's spelling.
      t.symbol = raw.ends_with("_SB") ? raw.substr(0, raw.size() - 3) : raw;
      t.side = side;
      t.qty = qty;
      t.entry = entry;
      t.exit = exit;
      t.net_pnl = net_pnl;
      t.gross_pnl = gross_pnl;
      t.commission = commission;
      t.swap = swap;
      t.currency = currency;
      // A deal without an id has no ticket: one shared "ctrader:" would make every such
      // deal a duplicate of the first.
      std::string_view deal = id.in(row);
      t.ticket = deal.empty() ? std::string() : "ctrader:" + std::string(deal);
      t.pnl_source = "broker-net";
      // The index is taken before push_back, so it is the place the new trade will have. An index
      // stays valid when the vector grows, where a pointer into it would not.
      positions.emplace(std::move(key), trades.size());
      trades.push_back(std::move(t));
    }
    out.records = std::move(trades);
    return out;
  }
};

}  // namespace

// The object is built on the first call, which the language makes safe across threads, and the
// reference stays good until the program exits.
const BrokerFormat& ctrader_format() {
  static const CTraderFormat format;
  return format;
}

}  // namespace quillmark::core::import
