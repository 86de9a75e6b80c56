/*
 * Builds the monthly story by taking the general period story and then replacing or adding the
 * parts particular to a month. month_story selects the trades of the month and of the month before
 * once, and hands those same two lists on to period_story, month_weeks and month_equity, so the
 * parts agree on which trades count. The lists point into the caller's trades, and the sets and
 * maps hold views of trade and recap text, so both inputs must outlive the call. The summed
 * starting balance is worked out separately, by one template behind two overloads.
 */
#include "core/recaps/month_story.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <boost/json.hpp>

#include "core/day_key.h"
#include "core/goals/periods.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/wall_clock.h"

namespace quillmark::core::recaps {

namespace bj = boost::json;
using std::chrono::days;
using std::chrono::sys_days;

namespace {

bool blank(std::string_view s) { return text::trim(s).empty(); }

bj::array lines_value(std::string_view text) {
  bj::array out;
  for (std::string& line : recap_lines(text)) out.emplace_back(std::move(line));
  return out;
}

// The month's ISO weeks that have trades, in calendar order, each cut at the month's edges
// but keyed by its whole week.
bj::array month_weeks(const TradeRefs& month_trades, std::span<const goals::Recap> recaps, Date first, Date last) {
  // Views of the recaps' own keys. A weekly recap that is not closed leaves its week marked as not
  // recapped.
  std::set<std::string_view> recapped;
  for (const goals::Recap& r : recaps)
    if (r.period == "weekly" && r.is_closed()) recapped.insert(r.period_key);

  bj::array weeks;
  // A month starting on a Thursday (4) goes back (4 + 6) % 7 = 3 days, one starting on a Monday 0
  // days, and one starting on a Sunday (7) 6 days.
  const std::chrono::weekday weekday{sys_days{first}};
  // Days back from `first` to its Monday (Monday is 1 in the ISO numbering).
  sys_days monday = sys_days{first} - days{(weekday.iso_encoding() + 6) % 7};
  TradeRefs week_trades;
  for (; monday <= sys_days{last}; monday += days{7}) {
    const Date start = std::max(Date{monday}, first), end = std::min(Date{monday + days{6}}, last);
    const std::string from = format_date(start), to = format_date(end);
    week_trades.clear();
    for (const Trade* t : month_trades) {
      // Text comparison gives date order here because the bounds are written year first and
      // zero-padded; both ends are included.
      const std::string_view day = trade_day_key(*t);
      if (day >= from && day <= to) week_trades.push_back(t);
    }
    if (week_trades.empty()) continue;
    // Made from the uncut Monday, so that the first and last weeks still match the key of a recap
    // written for the whole week.
    const std::string key = goals::week_key(Date{monday});
    const double pnl = sum_resolved_pnl(week_trades);
    bj::object week;
    week["key"] = key;
    week["start"] = from;
    week["end"] = to;
    week["pnl"] = cents_value(pnl);
    week["outcome"] = outcome_label(combined_outcome(week_trades, pnl));
    week["trades"] = static_cast<std::int64_t>(week_trades.size());
    const auto level = period_level(week_trades);
    week["level"] = level ? bj::value(*level) : bj::value(nullptr);
    week["recap"] = recapped.contains(key);
    const auto discipline = plan_adherence(week_trades);
    if (discipline && std::isfinite(*discipline)) week["discipline"] = saturating_i64(std::round(*discipline));
    else week["discipline"] = nullptr;
    weeks.push_back(std::move(week));
  }
  return weeks;
}

// Where the month's equity line starts: every earlier trade's P&L, and the daily P&L of the
// month before.
bj::object month_equity(std::span<const Trade> trades, const TradeRefs& previous_trades, Date first) {
  const std::string start = format_date(first);
  double before = 0;
  for (const Trade& t : trades) {
    const std::string_view day = trade_day_key(t);
    // An empty or malformed day can sort before the start as text, so the day must also parse as a
    // date to count.
    if (day >= start || !parse_date(day)) continue;
    if (auto pnl = resolved_pnl(t)) before += *pnl;
  }

  // Ordered by date text, so the daily results come out oldest first; a day without trades gets no
  // entry.
  std::map<std::string_view, TradeRefs> previous_days;
  for (const Trade* t : previous_trades) previous_days[trade_day_key(*t)].push_back(t);
  bj::array previous;
  double previous_pnl = 0;
  for (const auto& [day, group] : previous_days) {
    const double pnl = sum_resolved_pnl(group);
    previous.push_back(cents_value(pnl));
    // Adds the day results after each was rounded to the cent, so the total agrees with the days
    // listed beside it.
    previous_pnl += pnl;
  }

  bj::object equity;
  equity["before"] = cents_value(before);
  equity["previous"] = std::move(previous);
  equity["previousPnl"] = cents_value(previous_pnl);
  return equity;
}

// The answers of the weekly recaps whose week's Thursday lies in the month, by Monday.
bj::array month_answers(std::span<const goals::Recap> recaps, Date first, Date last) {
  struct Answer {
    const goals::Recap* recap;
    Date monday;
  };
  std::vector<Answer> chosen;
  for (const goals::Recap& r : recaps) {
    if (r.period != "weekly" || (blank(r.went_well) && blank(r.improve) && blank(r.focus))) continue;
    auto span = goals::period_span("weekly", r.period_key);
    if (!span) continue;
    // The Thursday gives a week that straddles two months to exactly one of them: the week of
    // Monday 29 January 2024 has its Thursday on 1 February, so its answers belong to February.
    const Date thursday = goals::add_days(span->start, 3);
    if (thursday < first || thursday > last) continue;
    chosen.push_back({&r, span->start});
  }
  // Stable, so several recaps of the same week keep their order in the recap list.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Answer& a, const Answer& b) { return a.monday < b.monday; });
  bj::array answers;
  for (const Answer& a : chosen) {
    bj::object out;
    out["week"] = a.recap->period_key;
    out["date"] = format_date(a.monday);
    out["rating"] = nullptr;  // weekly recaps carry no rating
    out["wentWell"] = lines_value(a.recap->went_well);
    out["improve"] = lines_value(a.recap->improve);
    const std::string_view focus = text::trim(a.recap->focus);
    out["focus"] = focus.empty() ? bj::value(nullptr) : bj::value(focus);
    out["focusKept"] = nullptr;  // nor a focus answer
    answers.push_back(std::move(out));
  }
  return answers;
}

// Works on trades or on pointers to them, with `get` turning either into a trade. The set removes
// repeated accounts and fixes the order of addition, so the floating-point sum does not depend on
// trade order.
template <class Item, class Get>
std::optional<double> starting_balance(std::span<const Item> trades,
                                       const std::map<std::string, double, std::less<>>& balances, Get get) {
  if (trades.empty()) return std::nullopt;
  std::set<std::string_view> accounts;
  for (const Item& item : trades) accounts.insert(get(item).account);
  double sum = 0;
  for (std::string_view account : accounts) {
    auto it = balances.find(account);
    // One unknown balance voids the whole sum, since a partial one would start the equity line too
    // low or too high without showing it.
    if (it == balances.end()) return std::nullopt;
    sum += it->second;
  }
  return sum;
}

}  // namespace

bj::object month_story(std::span<const Trade> trades, std::span<const goals::Recap> recaps, Date first, Date last,
                       const MistakeLabels& labels, bool weekends_allowed) {
  // Stepping back one day finds the previous month whatever its length: from 1 March 2024 to 29
  // February, then to 1 February.
  const Date previous_last = goals::add_days(first, -1);
  const Date previous_first = previous_last.year() / previous_last.month() / std::chrono::day{1};
  const StoryTrades story_trades{trades_in_span(trades, first, last),
                                 trades_in_span(trades, previous_first, previous_last)};
  bj::object story = period_story("monthly", story_trades, recaps, first, last, labels, weekends_allowed);
  // Overwrites the daily answers under the existing key, which keeps its place in the object; the
  // two keys after it are new and go to the end.
  story["answers"] = month_answers(recaps, first, last);
  story["weeks"] = month_weeks(story_trades.current, recaps, first, last);
  story["equity"] = month_equity(trades, story_trades.previous, first);
  return story;
}

std::optional<double> accounts_starting_balance(TradeSpan trades,
                                                const std::map<std::string, double, std::less<>>& balances) {
  return starting_balance(trades, balances, [](const Trade* t) -> const Trade& { return *t; });
}

std::optional<double> accounts_starting_balance(std::span<const Trade> trades,
                                                const std::map<std::string, double, std::less<>>& balances) {
  return starting_balance(trades, balances, [](const Trade& t) -> const Trade& { return t; });
}

}  // namespace quillmark::core::recaps
