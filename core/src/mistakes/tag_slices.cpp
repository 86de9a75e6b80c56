/*
 * Splits the loss of each losing trade over its distinct mistake tags, ranks the tags by what they
 * cost and writes the result as JSON. Trades pass through distinct_mistake_ids and
 * MistakeTagTotalsInput::add one at a time; finish then hands the sums to mistake_donut, which
 * turns them into whole cents and picks the slices. Until mistake_donut copies them into strings,
 * the identifiers are views into the trades, so the trades must outlive the collected totals. The
 * money writers share one digit routine, which refuses amounts too large for it.
 */
#include "core/mistakes/tag_slices.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"

namespace quillmark::core::mistakes {

namespace {

constexpr json::Key kId{"id"};
constexpr json::Key kLabel{"label"};
constexpr json::Key kCost{"cost"};
constexpr json::Key kNet{"net"};
constexpr json::Key kShare{"share"};
constexpr json::Key kTrades{"trades"};
constexpr json::Key kRowIndices{"rowIndices"};

// The most slices the donut shows before it folds the rest into "Other".
constexpr std::size_t kMaxSlices = 5;

// The costliest first; among equal costs the one that made least; then by label.
bool costlier(const MistakeTagRow& a, const MistakeTagRow& b) {
  if (a.cost != b.cost) return a.cost > b.cost;
  if (a.net != b.net) return a.net < b.net;
  return a.label < b.label;
}

}  // namespace

void distinct_mistake_ids(const Trade& trade, std::vector<std::string_view>& into) {
  into.clear();
  for (const std::string& id : trade.mistakes) into.push_back(id);
  // One identifier or none is already sorted and distinct.
  if (into.size() < 2) return;
  std::sort(into.begin(), into.end());
  into.erase(std::unique(into.begin(), into.end()), into.end());
}

std::vector<std::string_view> distinct_mistake_ids(const Trade& trade) {
  std::vector<std::string_view> ids;
  distinct_mistake_ids(trade, ids);
  return ids;
}

// The result points into the map or is `id` itself, so it lives no longer than the one it came
// from.
std::string_view mistake_label(const MistakeLabels& labels, std::string_view id) {
  auto it = labels.find(id);
  return it == labels.end() ? id : std::string_view(it->second);
}

namespace {

// The money text of `cents` at the end of `buf`, when the double cents / 100 reads back as
// exactly these cents (below 10^14 cents): the integer part and one or two decimals.
std::optional<std::string_view> exact_money_text(std::int64_t cents, char (&buf)[24]) {
  constexpr std::int64_t kExact = 100'000'000'000'000;
  // The bound also keeps the negation below from overflowing on the lowest int64, and holds the
  // text to 16 characters (sign, twelve digits, point, two decimals), which fits the buffer.
  if (cents <= -kExact || cents >= kExact) return std::nullopt;
  char* end = buf + sizeof buf;
  // Digits are written backwards from the buffer's end: 12345 gives 5, 4, the point, then 3, 2, 1,
  // so 123.45. 12340 skips the second decimal and gives 123.4.
  char* p = end;
  std::int64_t magnitude = cents < 0 ? -cents : cents;
  const int fraction = static_cast<int>(magnitude % 100);
  if (fraction % 10) *--p = static_cast<char>('0' + fraction % 10);
  *--p = static_cast<char>('0' + fraction / 10);
  *--p = '.';
  std::int64_t whole = magnitude / 100;
  // Runs at least once, so amounts under one unit keep their leading zero: -5 becomes -0.05 and 0
  // becomes 0.0.
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  if (cents < 0) *--p = '-';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

}  // namespace

void write_money(json::Writer& out, std::int64_t cents) {
  char buf[24];
  if (auto exact = exact_money_text(cents, buf)) out.raw(*exact);
  else out.number(static_cast<double>(cents) / 100.0);
}

bool put_money(char*& at, std::int64_t cents) {
  char buf[24];
  auto exact = exact_money_text(cents, buf);
  // `at` has not moved yet, so the caller can still write the amount another way at the same
  // place.
  if (!exact) return false;
  std::memcpy(at, exact->data(), exact->size());
  at += exact->size();
  return true;
}

void append_money(std::string& text, std::int64_t cents) {
  char buf[24];
  if (auto exact = exact_money_text(cents, buf)) text += *exact;
  else json::append_double(text, static_cast<double>(cents) / 100.0);
}

void sort_row_indices(std::vector<std::int64_t>& rows) {
  // The trades mostly come in the order they were entered: often already in order.
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  // unique drops only equal neighbours, so it relies on the order made above.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

std::vector<std::int64_t> unite_row_indices(std::span<const std::vector<std::int64_t>* const> sets) {
  std::vector<std::int64_t> all;
  std::size_t size = 0;
  for (const auto* set : sets) size += set->size();
  all.reserve(size);
  for (const auto* set : sets) {
    // Where the merged part ends, taken before the insert; inplace_merge needs both halves
    // ascending.
    const auto middle = static_cast<std::ptrdiff_t>(all.size());
    all.insert(all.end(), set->begin(), set->end());
    std::inplace_merge(all.begin(), all.begin() + middle, all.end());
  }
  // An index found in several sets now stands side by side: {1, 4} and {2, 4} merge to 1, 2, 4, 4
  // and end as 1, 2, 4.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

// `ids` must be distinct: a repeat would raise k, shrink every tag's part and append the row
// twice. A loss of 90 under three tags adds 30 to each cost and -30 to each net; a win of 90 adds
// 30 to each net and nothing to cost. Without ids the loop body does not run, so nothing is
// divided by zero.
void MistakeTagTotalsInput::add(std::span<const std::string_view> ids, const Trade& trade, bool loss, double pnl) {
  const double k = static_cast<double>(ids.size());
  const double lost = loss ? -pnl : 0.0;
  for (std::string_view id : ids) {
    // The table holds positions, not pointers, since tags_ may move its elements as it grows. The
    // size before the push is the new tag's position.
    auto [it, added] = index_.try_emplace(id, static_cast<std::uint32_t>(tags_.size()));
    if (added) tags_.push_back({id, 0, 0, {}});
    MistakeTagTotals& t = tags_[it->second];
    t.cost += lost / k;
    t.net += pnl / k;
    t.rows.push_back(trade.row_index);
  }
}

std::vector<MistakeTagTotals> MistakeTagTotalsInput::finish() {
  std::sort(tags_.begin(), tags_.end(),
            [](const MistakeTagTotals& a, const MistakeTagTotals& b) { return a.id < b.id; });
  for (MistakeTagTotals& t : tags_) sort_row_indices(t.rows);
  // The sort above made the stored positions stale.
  index_.clear();
  return std::move(tags_);
}

bool is_loss(const Trade& trade) { return trade_outcome(trade) == Outcome::Loss; }

MistakeDonut mistake_tag_slices(std::span<const PricedTrade> trades, const MistakeLabels& labels) {
  MistakeTagTotalsInput totals;
  std::vector<std::string_view> ids;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i + kPrefetchAhead < trades.size()) prefetch_members(trades[i + kPrefetchAhead].trade->mistakes);
    const auto& [trade, pnl] = trades[i];
    if (trade->mistakes.empty()) continue;
    distinct_mistake_ids(*trade, ids);
    totals.add(ids, *trade, is_loss(*trade), pnl);
  }
  return mistake_donut(totals.finish(), labels);
}

MistakeDonut mistake_donut(std::vector<MistakeTagTotals> totals, const MistakeLabels& labels) {
  MistakeDonut donut;
  donut.tags.reserve(totals.size());
  // Rounding happens once per tag, after the sums, so the fractions of a cent left by split trades
  // do not pile up.
  for (MistakeTagTotals& t : totals)
    donut.tags.push_back({std::string(t.id), std::string(mistake_label(labels, t.id)), to_cents(t.cost),
                          to_cents(t.net), std::move(t.rows)});
  // Tags equal in cost, net and label keep the order of the incoming totals.
  std::stable_sort(donut.tags.begin(), donut.tags.end(), costlier);
  // The total is summed from the rounded rows, so it agrees with the figures written for them.
  for (const MistakeTagRow& row : donut.tags) donut.cost = saturating_add(donut.cost, row.cost);

  std::size_t costly = 0;
  for (const MistakeTagRow& row : donut.tags) costly += row.cost > 0;
  // Five costly tags are shown as they are; six become the four costliest and an "Other" that
  // folds two.
  if (costly <= kMaxSlices) {
    for (const MistakeTagRow& row : donut.tags)
      if (row.cost > 0) donut.slices.push_back(row);
    return donut;
  }
  // The four costliest and "Other" for the rest of the rows that cost money.
  MistakeTagRow other{"other", "Other", 0, 0, {}};
  std::vector<const std::vector<std::int64_t>*> folded;
  for (const MistakeTagRow& row : donut.tags) {
    if (row.cost <= 0) continue;
    if (donut.slices.size() < kMaxSlices - 1) {
      donut.slices.push_back(row);
      continue;
    }
    other.cost = saturating_add(other.cost, row.cost);
    other.net = saturating_add(other.net, row.net);
    // Points into donut.tags, which must not change until the sets are united below.
    folded.push_back(&row.row_indices);
  }
  // A trade with two folded tags counts once here: {3, 7} and {7, 9} give three trades.
  other.row_indices = unite_row_indices(folded);
  donut.slices.push_back(std::move(other));
  return donut;
}

void mistake_tag_rows(json::Writer& out, std::span<const MistakeTagRow> rows, std::int64_t total_cost) {
  out.begin_array();
  for (const MistakeTagRow& row : rows) {
    out.begin_object();
    out.key(kId).string(row.id);
    out.key(kLabel).string(row.label);
    out.key(kCost);
    write_money(out, row.cost);
    out.key(kNet);
    write_money(out, row.net);
    // Costs of 60 and 20 in a total of 80 give 0.75 and 0.25.
    out.key(kShare).number(total_cost >= 1 ? static_cast<double>(row.cost) / static_cast<double>(total_cost) : 0.0);
    out.key(kTrades).integer(static_cast<std::int64_t>(row.row_indices.size()));
    out.key(kRowIndices).begin_array();
    for (std::int64_t r : row.row_indices) out.integer(r);
    out.end_array();
    out.end_object();
  }
  out.end_array();
}

void write_mistake_donut(json::Writer& out, const MistakeDonut& donut) {
  out.begin_object();
  out.key(kCost).number(static_cast<double>(donut.cost) / 100.0);
  out.key("slices");
  // Both lists are measured against the same total, so a tag shown as a slice has the same share
  // in each.
  mistake_tag_rows(out, donut.slices, donut.cost);
  out.key("tags");
  mistake_tag_rows(out, donut.tags, donut.cost);
  out.end_object();
}

}  // namespace quillmark::core::mistakes
