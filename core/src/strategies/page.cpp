/*
 * Writes the row of the trades whose ticked confluences equal a picked set. build_strategy_page
 * looks up the record by trimmed name, and strategy_trades runs ConfluenceSelection over the pairs
 * in list order; the matches are collected because build_strategy_row takes a contiguous span.
 * Picked and ticked names both pass through sort_distinct, so comparing two vectors compares two
 * sets.
 */
#include "core/strategies/page.h"

#include <algorithm>
#include <iterator>

#include "core/json.h"
#include "core/text.h"
#include "core/trade.h"

namespace quillmark::core::strategies {

namespace {

void sort_distinct(std::vector<std::string_view>& names) {
  std::sort(names.begin(), names.end());
  // std::unique drops only adjacent repeats, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

ConfluenceSelection::ConfluenceSelection(std::string_view name, const Strategy* strategy,
                                         std::span<const std::string> confluences)
    : name_(name), strategy_(strategy), picked_(confluences.begin(), confluences.end()) {
  sort_distinct(picked_);
}

bool ConfluenceSelection::operator()(const TradePnl& pair) const {
  const Trade& t = *pair.trade;
  if (text::trim(t.setup) != name_ || !plan_answer(t)) return false;
  std::vector<std::string_view> ticked;
  ticked.reserve(t.confluences.size());
  // With a record defining A and B, a trade that ticked B, A, B and X reduces to A, B and matches
  // a pick of B, A; one that ticked A alone does not. An empty pick matches answered trades that
  // ticked nothing the record defines.
  for (const std::string& c : t.confluences)
    if (!strategy_ ||
        std::find(strategy_->confluences.begin(), strategy_->confluences.end(), c) != strategy_->confluences.end())
      ticked.push_back(c);
  sort_distinct(ticked);
  return ticked == picked_;
}

void build_strategy_page(json::Writer& out, std::span<const TradePnl> pairs, std::span<const Strategy> strategies,
                         const MistakeLabels& mistake_labels,
                         std::span<const metrics::SessionWindow> session_windows, std::string_view view_strategy,
                         std::span<const std::string> view_confluences) {
  const std::string_view name = text::trim(view_strategy);
  auto record = std::find_if(strategies.begin(), strategies.end(),
                             [&](const Strategy& s) { return text::trim(s.name) == name; });
  const Strategy* strategy = record == strategies.end() ? nullptr : &*record;
  std::vector<TradePnl> selected;
  std::ranges::copy(strategy_trades(pairs, name, strategy, view_confluences), std::back_inserter(selected));

  out.begin_object();
  out.key("strategy").string(name);
  out.key("confluences").begin_array();
  for (const std::string& c : view_confluences) out.string(c);
  out.end_array();
  out.key("row");
  build_strategy_row(out, name, strategy, selected, mistake_labels, session_windows);
  out.end_object();
}

}  // namespace quillmark::core::strategies
