/*
 * Turns table rows into fill or trade records, with a mapping object giving the column index of
 * each field. Both readers resolve their columns once and then go row by row: skip_row drops
 * non-trade and unfilled rows, the cells are parsed, and the record is appended to the caller's
 * MappedRows. Columns the mapping doesn't cover are looked up by header name. The fills reader
 * drops a row it can't complete and counts it as skipped, while the trades reader keeps it and
 * flags what is missing. An error comes back only when the call added no record, and the warnings
 * gathered by then stay in the output.
 */
#include "core/import/mapped_rows.h"

#include <boost/json.hpp>

#include <cmath>
#include <utility>
#include <vector>

#include "core/import/dates.h"
#include "core/import/mapping.h"
#include "core/import/numbers.h"
#include "core/json.h"
#include "core/pnl.h"
#include "core/text.h"

namespace quillmark::core::import {

namespace {

constexpr std::string_view kNoFills = "No fills could be read. Check the time, symbol, side, quantity and price columns.";
constexpr std::string_view kNoTrades = "File must have at least a header row and one data row.";

// Compared with the whole lowered side cell, so these must stay lower case, and a longer text that
// merely contains one of them is not a match.
constexpr std::string_view kNonTradeWords[] = {"balance",    "deposit", "withdrawal", "credit",
                                               "correction", "charge",  "bonus",      "transfer"};
// Looked for anywhere in the lowered status, so a stem such as "cancel" covers both "canceled" and
// "Cancelled by user".
constexpr std::string_view kUnfilledWords[] = {"cancel", "reject", "working", "pending", "expired", "inactive"};

// A trade stores the id, and match_tag also accepts the label: "Stop hit" and "stop" both become
// "stop". Changing an id means files written with the old one no longer match.
constexpr Tag kExitReasons[] = {
    {"target", "Target hit"},          {"stop", "Stop hit"},
    {"trailing", "Trailing stop"},     {"early-fear", "Closed early (fear)"},
    {"early-plan", "Closed early (plan)"}, {"time", "Time exit"},
};
// The Mistakes cell is split at semicolons and commas before matching, so neither an id nor a
// label here may contain those characters.
constexpr Tag kMistakes[] = {
    {"entered-early", "Entered early"}, {"chased-entry", "Chased entry"},   {"moved-stop", "Moved stop"},
    {"oversized", "Oversized"},         {"exited-early", "Exited early"},   {"held-too-long", "Held too long"},
    {"revenge-fomo", "Revenge / FOMO"}, {"outside-session", "Outside session"},
};

// Cells of journal fields stored as JSON are read only this deep, so a value read from a
// file can always be stored and read back inside a preview.
constexpr int kCellNestingLimit = 64;

using Names = std::span<const std::string_view>;

std::string row_label(std::uint64_t n) { return "Row " + std::to_string(n); }

bool is_non_trade(std::string_view lowered) {
  for (auto w : kNonTradeWords)
    if (lowered == w) return true;
  return false;
}

bool is_unfilled(std::string_view lowered) {
  for (auto w : kUnfilledWords)
    if (lowered.find(w) != std::string_view::npos) return true;
  return false;
}

std::string lowered_cell(std::string_view cell) { return text::ascii_lower(text::trim(cell)); }

// An unset column reads as an empty cell, so the readers need no separate branch for a field the
// file lacks.
std::string_view cell_at(const ImportRow& row, std::optional<std::size_t> column) {
  return column ? row.cell(*column) : std::string_view();
}

// Whether a text's arrays and objects nest no deeper than `limit` (strings skipped).
bool nesting_within(std::string_view s, int limit) {
  // Only openings and closings are counted; whether they pair up is left to the parser. "[[1]]"
  // reaches depth 2, and brackets inside quotes count for nothing.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote doesn't end the string
      // early and expose its brackets to the count.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 64, the 65th unclosed opening fails at once without reading the rest.
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The depth test runs before the parse, so a deeply nested cell never reaches the parser. Too deep
// and not parseable give the same empty result, and the caller picks the fallback.
std::optional<boost::json::value> cell_json(std::string_view cell) {
  if (!nesting_within(cell, kCellNestingLimit)) return std::nullopt;
  auto v = json::parse_text(cell);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Zero, negative numbers and NaN all come back unset, because the comparison has to hold for a
// value to pass.
std::optional<double> positive(std::optional<double> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

// The skip tests shared by both modes: a side that names a non-trade entry, a status of an
// order that never filled. True when the row is left out.
bool skip_row(const ImportRow& row, std::string_view side_cell, std::optional<std::size_t> status_column,
              MappedRows& out) {
  // The side is tested before the status, so a row that fails both gives one warning and adds one
  // to the skipped count.
  std::string side = lowered_cell(side_cell);
  if (is_non_trade(side)) {
    out.warnings.push_back(row_label(row.number) + ": " + side + " entry skipped (not a trade)");
    ++out.skipped;
    return true;
  }
  std::string status = lowered_cell(cell_at(row, status_column));
  if (is_unfilled(status)) {
    out.warnings.push_back(row_label(row.number) + ": " + status + " order skipped (not filled)");
    ++out.skipped;
    return true;
  }
  return false;
}

// A header found by name, unless it is the column `taken` (a first match there ends the
// search).
std::optional<std::size_t> header_unless(const std::vector<std::string>& headers, Names names,
                                         std::optional<std::size_t> taken) {
  auto c = find_header(headers, names);
  if (c && c == taken) return std::nullopt;
  return c;
}

// Empty parts are kept: "a, b;;c" split at ";," gives "a", "b", "" and "c", and an empty text
// gives one empty part. Callers have to drop the empties themselves.
std::vector<std::string> split_trimmed(std::string_view s, std::string_view separators) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find_first_of(separators, start);
    parts.emplace_back(text::trim(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

std::span<const Tag> exit_reason_tags() { return kExitReasons; }
std::span<const Tag> mistake_tags() { return kMistakes; }

// The result is a view of the tag's own id, not of the cell, so it outlives the row; for the two
// tables here it points at static text. The first matching tag wins.
std::string_view match_tag(std::span<const Tag> tags, std::string_view cell) {
  std::string_view t = text::trim(cell);
  for (const auto& tag : tags)
    if (text::ascii_iequals(t, tag.id) || text::ascii_iequals(t, tag.label)) return tag.id;
  return {};
}

// The whole trimmed word must match in any ASCII case. Other text gives an empty view, which the
// fills reader stores as an empty direction.
std::string_view open_close_word(std::string_view cell) {
  std::string w = lowered_cell(cell);
  if (w == "in" || w == "open" || w == "entry" || w == "opening") return "in";
  if (w == "out" || w == "exit" || w == "close" || w == "closing" || w == "out by") return "out";
  if (w == "in/out" || w == "in out" || w == "inout") return "in/out";
  return {};
}

// Two fills with the same time, symbol (in any ASCII case), side, quantity and price get the same
// text. Account, commission and profit take no part, so fills that differ just in those are not
// told apart.
std::string fill_signature(const Fill& fill) {
  std::string out(text::trim(fill.time));
  out += '|';
  out += text::ascii_upper(text::trim(fill.symbol));
  out += fill.buy ? "|B|" : "|S|";
  out += plain_decimal(fill.qty);
  out += '|';
  out += plain_decimal(fill.price);
  return out;
}

Status read_mapped_fills(const ImportTable& table, const boost::json::object& mapping, bool day_first,
                         MappedRows& out) {
  static constexpr std::string_view kStatus[] = {"Status"};
  static constexpr std::string_view kOpenClose[] = {"Direction", "E/X", "Entry/Exit", "Open/Close"};
  static constexpr std::string_view kFee[] = {"Fee", "Fees"};
  static constexpr std::string_view kSwap[] = {"Swap"};
  static constexpr std::string_view kProfit[] = {"Profit"};
  const auto& headers = table.headers;
  auto side_col = mapped_column(mapping, "side");
  auto status_col = find_header(headers, kStatus);
  // Keeps one column from feeding two fields: a Direction column mapped as the side is not read
  // again as the open or close word. The fee lookup below does the same for a column mapped as
  // commission.
  auto open_close_col = header_unless(headers, kOpenClose, side_col);
  auto fee_col = header_unless(headers, kFee, mapped_column(mapping, "commission"));
  auto swap_col = find_header(headers, kSwap);
  auto profit_col = find_header(headers, kProfit);
  auto date_col = mapped_column(mapping, "date");
  auto symbol_col = mapped_column(mapping, "symbol");
  auto lots_col = mapped_column(mapping, "lots");
  auto price_col = mapped_column(mapping, "price");
  auto id_col = mapped_column(mapping, "fillId");
  auto commission_col = mapped_column(mapping, "commission");
  auto account_col = mapped_column(mapping, "account");

  // Counts this call's fills. The size of out.fills wouldn't do, since the caller's list may
  // already hold some.
  std::size_t read = 0;
  for (const auto& row : table.rows) {
    std::string_view side_cell = cell_at(row, side_col);
    if (skip_row(row, side_cell, status_col, out)) continue;
    // The quantity is read before the side because its sign may have to decide the side.
    std::optional<double> qty = parse_number(cell_at(row, lots_col));
    std::optional<bool> buy;
    std::string_view side = normalize_side(side_cell);
    if (side == "Long") buy = true;
    else if (side == "Short") buy = false;
    else if (qty && *qty != 0 && text::trim(side_cell).empty()) buy = *qty > 0;
    std::string time = parse_import_datetime(cell_at(row, date_col), day_first).text;
    std::string_view symbol = text::trim(cell_at(row, symbol_col));
    std::optional<double> price = parse_number(cell_at(row, price_col));
    // A zero quantity counts as missing, but a zero price is accepted; a price fails here only
    // when no number could be read.
    if (!buy || !qty || *qty == 0 || !price) {
      out.warnings.push_back(row_label(row.number) + ": no buy/sell, quantity or price; skipped");
      ++out.skipped;
      continue;
    }
    // The date parser's text is tested rather than the raw cell, so a stored fill's time starts
    // with an ISO date.
    if (symbol.empty() || !starts_with_iso_date(time)) {
      out.warnings.push_back(row_label(row.number) + ": no symbol or readable time; skipped");
      ++out.skipped;
      continue;
    }
    Fill f;
    f.id = std::string(text::trim(cell_at(row, id_col)));
    f.time = std::move(time);
    f.symbol = std::string(symbol);
    f.account = std::string(text::trim(cell_at(row, account_col)));
    f.buy = *buy;
    // The direction already lives in the buy field, so the sign is dropped: "Sell" with -3 and
    // "Sell" with 3 give the same quantity.
    f.qty = std::fabs(*qty);
    f.fill_qty = f.qty;
    f.price = *price;
    // The money fields stay unset when their cell gives no number, which keeps "not stated" apart
    // from a stated zero.
    f.commission = parse_number(cell_at(row, commission_col));
    f.fees = parse_number(cell_at(row, fee_col));
    f.swap = parse_number(cell_at(row, swap_col));
    f.profit = parse_number(cell_at(row, profit_col));
    f.direction = std::string(open_close_word(cell_at(row, open_close_col)));
    f.label = row_label(row.number);
    // The file's own id is preferred. The signature reads time, symbol, buy, qty and price, so
    // this line has to come after those are set.
    f.key = f.id.empty() ? fill_signature(f) : f.id;
    out.fills.push_back(std::move(f));
    ++read;
  }
  if (read == 0) return invalid(std::string(kNoFills));
  return {};
}

Status read_mapped_trades(const ImportTable& table, const boost::json::object& mapping, bool day_first,
                          MappedRows& out) {
  const auto& headers = table.headers;
  // The list of names lives only for the duration of the call, which is enough because find_header
  // hands back an index and keeps no view.
  auto named = [&](std::initializer_list<std::string_view> names) {
    return find_header(headers, Names(names.begin(), names.size()));
  };
  auto date_col = mapped_column(mapping, "date");
  auto symbol_col = mapped_column(mapping, "symbol");
  auto side_col = mapped_column(mapping, "side");
  auto lots_col = mapped_column(mapping, "lots");
  auto entry_col = mapped_column(mapping, "entry");
  auto exit_col = mapped_column(mapping, "exit");
  auto fees_col = mapped_column(mapping, "fees");
  auto net_col = mapped_column(mapping, "netPnl");
  auto stop_col = mapped_column(mapping, "initialStop");
  auto target_col = mapped_column(mapping, "target");

  // Text fields taken from the file's own columns as they stand.
  static const std::pair<std::vector<std::string_view>, std::string Trade::*> kTextColumns[] = {
      {{"Trade ID"}, &Trade::trade_id},
      {{"Account"}, &Trade::account},
      {{"Symbol Raw"}, &Trade::symbol_raw},
      {{"Session"}, &Trade::session},
      {{"P&L Source"}, &Trade::pnl_source},
      {{"Setup"}, &Trade::setup},
      {{"Notes"}, &Trade::notes},
      {{"Emotional State", "Emotion", "Mood"}, &Trade::emotional_state},
      {{"Thesis"}, &Trade::thesis},
      {{"Entry Thesis"}, &Trade::entry_thesis},
      {{"Exit Thesis"}, &Trade::exit_thesis},
      {{"Execution"}, &Trade::execution},
      {{"Screenshot"}, &Trade::screenshot},
  };
  // Headers are searched once per file instead of once per row. A name that isn't found stays in
  // the list with an unset column, so its field becomes an empty string.
  std::vector<std::pair<std::optional<std::size_t>, std::string Trade::*>> text_cols;
  for (const auto& [names, field] : kTextColumns) text_cols.emplace_back(find_header(headers, names), field);

  auto status_col = named({"Status", "Order Status"});
  auto entry_time_col = named({"Entry Time"});
  auto exit_time_col = find_exit_time_header(headers, date_col);
  auto multiplier_col = named({"Multiplier", "Point Value", "Contract Multiplier", "Big Point Value"});
  auto currency_col = named({"Currency", "Ccy"});
  auto gross_col = named({"Gross P&L"});
  auto commission_col = named({"Commission"});
  auto swap_col = named({"Swap"});
  auto ticket_col = named({"Ticket"});
  auto entry_quality_col = named({"Entry Quality"});
  auto exit_quality_col = named({"Exit Quality"});
  auto risk_col = named({"Risk Followed"});
  auto confluences_col = named({"Confluences"});
  auto plan_col = named({"Plan Followed", "Followed Plan"});
  auto mindset_col = named({"Mindset"});
  auto exit_reason_col = named({"Exit Reason"});
  auto mistakes_col = named({"Mistakes"});
  auto flags_col = named({"Flags"});
  auto fills_col = named({"Fills"});
  // A mapped fees column that is the file's Commission or Swap column is read as those.
  bool fees_elsewhere = fees_col && (fees_col == commission_col || fees_col == swap_col);

  std::size_t read = 0;
  for (const auto& row : table.rows) {
    if (skip_row(row, cell_at(row, side_col), status_col, out)) continue;
    auto cell = [&](std::optional<std::size_t> c) { return cell_at(row, c); };
    Trade t;
    // These texts are copied without trimming, unlike the symbol, currency and ticket below.
    for (const auto& [c, field] : text_cols) t.*field = std::string(cell(c));
    t.date = parse_import_datetime(cell(date_col), day_first).text;
    t.symbol = std::string(text::trim(cell(symbol_col)));
    t.side = std::string(normalize_side(cell(side_col)));
    // The quantity keeps its sign here, unlike in the fills reader. A number that can't be read
    // leaves its field unset and doesn't drop the trade.
    t.qty = parse_number(cell(lots_col));
    t.entry = parse_number(cell(entry_col));
    t.exit = parse_number(cell(exit_col));
    t.net_pnl = parse_number(cell(net_col));
    // Alias mapping may give a lone Commission column to fees. Reading it here as well would put
    // one amount in both fees and commission, so it is left to the commission or swap field.
    if (!fees_elsewhere) t.fees = parse_number(cell(fees_col));
    // A stop or target of zero or below is stored as no stop or target.
    t.initial_stop = positive(parse_number(cell(stop_col)));
    t.target = positive(parse_number(cell(target_col)));

    // A readable Entry Time replaces the mapped date, and without one the entry time takes the
    // date. After the fallback below, date and entry_time are equal, both empty when neither could
    // be read.
    if (entry_time_col && *entry_time_col < row.cells.size()) {
      t.entry_time = parse_import_datetime(row.cells[*entry_time_col], day_first).text;
      if (!t.entry_time.empty()) t.date = t.entry_time;
    }
    if (t.entry_time.empty()) t.entry_time = t.date;

    if (exit_time_col) t.exit_time = parse_import_datetime(cell(exit_time_col), day_first).text;
    t.multiplier = positive(parse_number(cell(multiplier_col)));
    t.currency = text::ascii_upper(text::trim(cell(currency_col)));
    t.gross_pnl = parse_number(cell(gross_col));
    t.commission = parse_number(cell(commission_col));
    t.swap = parse_number(cell(swap_col));
    t.ticket = std::string(text::trim(cell(ticket_col)));
    // A missing or unreadable rating becomes 0, so the two can't be told apart later.
    t.entry_quality = parse_number(cell(entry_quality_col)).value_or(0);
    t.exit_quality = parse_number(cell(exit_quality_col)).value_or(0);
    // Text other than these four words leaves the field as a new Trade has it.
    std::string risk = text::ascii_lower(cell(risk_col));
    if (risk == "yes" || risk == "true") t.risk_followed = true;
    else if (risk == "no" || risk == "false") t.risk_followed = false;
    // The list is taken whole or not at all: ["vwap", 3] holds a number, so no confluence is
    // stored, not even the first.
    if (auto v = cell_json(cell(confluences_col)); v && v->is_array()) {
      std::vector<std::string> list;
      bool texts = true;
      for (const auto& e : v->get_array()) {
        if (!e.is_string()) {
          texts = false;
          break;
        }
        list.emplace_back(e.get_string());
      }
      if (texts) t.confluences = std::move(list);
    }
    std::string plan = lowered_cell(cell(plan_col));
    if (plan == "yes" || plan == "no" || plan == "partly") t.plan_followed = plan;
    std::string mindset = lowered_cell(cell(mindset_col));
    if (mindset == "calm" || mindset == "tilted" || mindset == "hesitant" || mindset == "impulsive")
      t.mindset = mindset;
    t.exit_reason = std::string(match_tag(kExitReasons, cell(exit_reason_col)));
    // The plan has to be read before this point, since a plan followed with "yes" means the
    // Mistakes cell is ignored. Otherwise "Moved stop; oversized, other" gives "moved-stop" and
    // "oversized", and the unknown part is dropped without a warning.
    if (t.plan_followed != "yes" && mistakes_col) {
      for (const auto& part : split_trimmed(cell(mistakes_col), ";,"))
        if (auto id = match_tag(kMistakes, part); !id.empty()) t.mistakes.emplace_back(id);
    }
    if (flags_col) {
      for (auto& part : split_trimmed(cell(flags_col), ","))
        if (!part.empty()) t.flags.push_back(std::move(part));
    }
    std::string_view fills_cell = cell(fills_col);
    // Text that isn't JSON, or nests too deep, is kept as a JSON string, so the cell's content
    // survives either way.
    if (auto v = cell_json(fills_cell)) t.fills = json::SharedValue(std::move(*v));
    else t.fills = json::SharedValue(boost::json::value(boost::json::string(fills_cell)));

    // The review flags come after those read from the file. This one relies on the date fallback
    // above having run.
    if (!starts_with_iso_date(t.entry_time.empty() ? t.date : t.entry_time)) t.flags.emplace_back("invalid-date");
    if (t.symbol.empty()) t.flags.emplace_back("missing-symbol");
    // An empty net cell is just absent. The flag is for a cell that has text but gave no number.
    if (net_col && !cell(net_col).empty() && !t.net_pnl) t.flags.emplace_back("invalid-broker-net");

    // Trade and label are appended together, so labels[i] belongs to trades[i]; a path that added
    // only one would shift later labels.
    out.trades.push_back(std::move(t));
    out.labels.push_back(row_label(row.number));
    ++read;
  }
  // A table with rows also ends here when skip_row dropped each of them.
  if (read == 0) return invalid(std::string(kNoTrades));
  return {};
}

}  // namespace quillmark::core::import
