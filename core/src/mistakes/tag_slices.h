// What each mistake tag cost over the trades of a period: the money lost on the trades that
// carry it, its share of their P&L and the trades behind it, every tag in one fixed order,
// and the donut of the costliest tags with one "Other" slice for the rest. Pure functions
// over trades the caller has loaded; nothing here reads the database or fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/memory.h"
#include "core/metrics/trade_pnl.h"

namespace quillmark::core {
struct Trade;
namespace json {
class Writer;
}
}  // namespace quillmark::core

namespace quillmark::core::mistakes {

// A trade of the period with the P&L its caller resolved for it. Borrowed: the caller
// keeps the trades alive while the figures read them.
using PricedTrade = metrics::TradePnl;

// Mistake tag identifier -> label, in identifier byte order.
using MistakeLabels = std::map<std::string, std::string, std::less<>>;

// The trade's mistake identifiers, each once, in ascending byte order (an empty text is an
// identifier like any other). Views into the trade. The second form reuses `into`.
std::vector<std::string_view> distinct_mistake_ids(const Trade& trade);
void distinct_mistake_ids(const Trade& trade, std::vector<std::string_view>& into);

// The label of an identifier: its entry in the map (even an empty one), else the identifier.
std::string_view mistake_label(const MistakeLabels& labels, std::string_view id);

// Writes an amount of cents as the money figure cents / 100 (123.45, 123.4, -0.05, 0.0),
// the text the JSON writer gives that double.
void write_money(json::Writer& out, std::int64_t cents);
// The same text appended to `text`.
void append_money(std::string& text, std::int64_t cents);
// The same text written at `at` (room for 24 bytes), moving `at` past it, when it is the
// plain text of whole cents (below 10^14 cents); false, with nothing written, otherwise.
bool put_money(char*& at, std::int64_t cents);

// Orders a set of row indices ascending, each once.
void sort_row_indices(std::vector<std::int64_t>& rows);

// The union of row index sets that are each ascending with every index once: ascending,
// each once.
std::vector<std::int64_t> unite_row_indices(std::span<const std::vector<std::int64_t>* const> sets);

// How many trades ahead the loops ask for.
inline constexpr std::size_t kPrefetchAhead = 16;

// Whether the trade lost: its attached outcome, else the built-in breakeven rule decides.
bool is_loss(const Trade& trade);

// One tag's totals over a period, in whole cents.
struct MistakeTagRow {
  std::string id;
  std::string label;
  std::int64_t cost = 0;  // money lost on the tag's trades (each loss split over its tags)
  std::int64_t net = 0;   // the tag's share of its trades' P&L, wins included
  std::vector<std::int64_t> row_indices;  // ascending, each once
};

// Every tag of a period, most costly first, with the donut's slices.
struct MistakeDonut {
  std::int64_t cost = 0;               // the sum of every row's cost, held at the int64 ends
  std::vector<MistakeTagRow> slices;   // rows of positive cost: all of up to five, else four and "Other"
  std::vector<MistakeTagRow> tags;     // every row: cost descending, net ascending, label by bytes
};

// One tag's running sums over the trades of a period, in the trades' order.
struct MistakeTagTotals {
  std::string_view id;  // borrowed from a trade
  double cost = 0;      // each loss split over the trade's distinct tags
  double net = 0;       // each P&L split the same way
  std::vector<std::int64_t> rows;  // in the trades' order
};

// Collects the tag totals one trade at a time: each identifier is looked up once per trade
// (a table of the tags seen so far) rather than compared through an ordered map.
class MistakeTagTotalsInput {
 public:
  // A trade with its distinct identifiers (distinct_mistake_ids), whether it lost and its P&L.
  void add(std::span<const std::string_view> ids, const Trade& trade, bool loss, double pnl);
  // The tags, in identifier byte order, each row set ascending with every index once.
  std::vector<MistakeTagTotals> finish();

 private:
  std::vector<MistakeTagTotals> tags_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

// The totals of every mistake tag of the trades. A trade with k distinct tags gives each
// of them 1/k of its loss and of its P&L.
MistakeDonut mistake_tag_slices(std::span<const PricedTrade> trades, const MistakeLabels& labels);
// The same from totals already collected (MistakeTagTotalsInput::finish, its order kept).
MistakeDonut mistake_donut(std::vector<MistakeTagTotals> totals, const MistakeLabels& labels);

// Writes the rows as [{id, label, cost, net, share, trades, rowIndices}], `share` being the
// row's cost over `total_cost` (0 unless that total is at least one cent).
void mistake_tag_rows(json::Writer& out, std::span<const MistakeTagRow> rows, std::int64_t total_cost);

// Writes {cost, slices, tags}.
void write_mistake_donut(json::Writer& out, const MistakeDonut& donut);

}  // namespace quillmark::core::mistakes
