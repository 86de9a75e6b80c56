/*
 * Turns the trades and recaps of a span of days into one JSON story, with the span before it used
 * for comparison. period_story groups the trades by trading day, measures each day, gathers the
 * daily recaps' answers, and derives up to three suggestions from the repeated answers, mistakes
 * and counts found on the way. FocusFollowUps links a recap's focus to the later recap that judged
 * it. Day keys, mistake ids and recap texts are held as views until they are copied into the JSON,
 * so the trades and recaps must stay alive and unchanged during the call. week_story is the same
 * story with the previous week as its comparison.
 */
#include "core/recaps/period_story.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <boost/json.hpp>
#include <fmt/core.h>

#include "core/day_key.h"
#include "core/float_order.h"
#include "core/goals/periods.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/recaps/execution_level.h"
#include "core/text.h"
#include "core/trade.h"
#include "core/trade_journal.h"
#include "core/trade_measures.h"
#include "core/wall_clock.h"

namespace quillmark::core::recaps {

namespace bj = boost::json;

namespace {

bool blank(std::string_view s) { return text::trim(s).empty(); }

// Rounds halves away from zero, so 66.7 becomes 67; a missing or non-finite value becomes null
// instead of a number.
bj::value whole_or_null(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return saturating_i64(std::round(*value));
}

bool impulsive(const Trade& t) {
  const auto mindset = trade_mindset(t);
  return mindset == "impulsive" || mindset == "tilted";
}

// A daily recap as the focus follow-up reads it: its key and its place in the recap list.
struct DailyEntry {
  // Views and pointers into the recap list given to FocusFollowUps; the position settles which of
  // two recaps with the same key comes first.
  std::string_view key;
  std::size_t position;
  const goals::Recap* recap;
};

// The daily recaps of the list, sorted by key and then list position, to answer "which
// later daily recap shows this focus as its previous focus" with range lookups instead of a
// walk over every later recap for every answer. The answers equal those of previous_focus
// (core/goals/recaps.h) asked of every later daily recap: a key written YYYY-MM-DD can only
// be followed up by a recap at most three days later; keys written any other way compare as
// text and are looked at one by one.
class FocusFollowUps {
 public:
  // The recap list must outlive this object. The sort has to come before odd_ is filled, because
  // odd_ stores addresses of elements of daily_; daily_ must not be reordered or grown afterwards.
  FocusFollowUps(std::span<const goals::Recap> recaps, bool weekends_allowed) : weekends_allowed_(weekends_allowed) {
    for (std::size_t i = 0; i < recaps.size(); ++i)
      if (recaps[i].period == "daily") daily_.push_back({recaps[i].period_key, i, &recaps[i]});
    std::stable_sort(daily_.begin(), daily_.end(),
                     [](const DailyEntry& a, const DailyEntry& b) { return a.key < b.key; });
    for (const DailyEntry& e : daily_)
      if (!canonical(e.key)) odd_.push_back(&e);
  }

  // The focus answer of the first daily recap after `key` (smallest key, then earliest in
  // the list) whose previous focus was set by `key`; none when there is no such recap or it
  // gave no answer.
  std::optional<std::string_view> kept(std::string_view key) const {
    // Candidates come from two passes that are not in one common order, so the best one so far is
    // compared by key and position. A candidate that cannot beat it is dropped before the costlier
    // focus_from lookup.
    const DailyEntry* best = nullptr;
    auto consider = [&](const DailyEntry& e) {
      if (best && (e.key > best->key || (e.key == best->key && e.position > best->position))) return;
      if (focus_from(e.key) == key) best = &e;
    };
    auto after = std::upper_bound(daily_.begin(), daily_.end(), key,
                                  [](std::string_view k, const DailyEntry& e) { return k < e.key; });
    // Three days is the furthest focus_from looks back from a well-formed date: with weekends off,
    // a Monday steps over Sunday and Saturday to Friday. If the later date does not sort after the
    // key as text, the range is unusable and every later recap is tried.
    std::optional<std::string> until;
    if (auto day = canonical(key)) {
      std::string last = format_date(goals::add_days(*day, 3));
      if (last > key) until = std::move(last);
    }
    if (!until) {
      for (auto it = after; it != daily_.end(); ++it) consider(*it);
    } else {
      // Oddly written keys that fall inside the range are left to the next loop, which tries all
      // of them that sort after `key`.
      for (auto it = after; it != daily_.end() && it->key <= *until; ++it)
        if (canonical(it->key)) consider(*it);
      for (const DailyEntry* e : odd_)
        if (e->key > key) consider(*e);
    }
    // The search does not move on to a later recap when the first match left the focus question
    // unanswered.
    if (!best || !best->recap->focus_check) return std::nullopt;
    return *best->recap->focus_check;
  }

 private:
  // The key's date when the key is written exactly as format_date writes it.
  static std::optional<Date> canonical(std::string_view key) {
    // Writing the parsed date back and comparing catches any spelling that parses but differs from
    // the standard one, for which text order could not stand in for date order.
    auto day = parse_date(key);
    if (!day || format_date(*day) != key) return std::nullopt;
    return day;
  }

  // previous_focus(recaps, date, weekends).from: the latest daily recap from the trading day
  // before `date` up to `date` (text order), when its focus is not blank.
  std::optional<std::string_view> focus_from(std::string_view date) const {
    // A key that is not a date has no trading day before it, so it can follow up nothing.
    auto day = parse_date(date);
    if (!day) return std::nullopt;
    // With weekends off, Monday 2024-03-11 steps back to Friday 2024-03-08, while with weekends on
    // it stops at Sunday 2024-03-10.
    auto earliest = goals::add_days(*day, -1);
    if (!weekends_allowed_)
      while (goals::is_weekend(earliest)) earliest = goals::add_days(earliest, -1);
    const std::string from = format_date(earliest);
    auto it = std::lower_bound(daily_.begin(), daily_.end(), date,
                               [](const DailyEntry& e, std::string_view k) { return e.key < k; });
    if (it == daily_.begin()) return std::nullopt;
    --it;  // the greatest key before `date`, and of that key the last in the list
    // Only the nearest earlier recap is asked: if it is too old or its focus is blank, no older
    // one is tried in its place.
    if (it->key < from || blank(it->recap->focus)) return std::nullopt;
    return it->key;
  }

  bool weekends_allowed_;
  // Sorted by key, then by list position; both binary searches rely on this order.
  std::vector<DailyEntry> daily_;
  // The entries of daily_ whose keys are not in the standard form, in the same order.
  std::vector<const DailyEntry*> odd_;
};

bj::array lines_value(std::string_view text) {
  bj::array out;
  for (std::string& line : recap_lines(text)) out.emplace_back(std::move(line));
  return out;
}

bj::value trimmed_or_null(std::string_view s) {
  const std::string_view t = text::trim(s);
  if (t.empty()) return nullptr;
  return bj::value(t);
}

// The tag is a view of a trade's own text, so a result must not outlive the trades.
struct TopMistake {
  std::string_view tag;
  std::int64_t count = 0;
  double pnl = 0;
};

// The mistake listed on most trades (each trade counts each id once), of equal counts the
// costlier, then the id first in byte order.
std::optional<TopMistake> top_mistake(TradeSpan trades) {
  std::map<std::string_view, TopMistake> totals;
  std::vector<std::string_view> ids;
  for (const Trade* t : trades) {
    if (t->mistakes.empty()) continue;
    // Sorting and removing duplicates makes a trade that lists the same id twice add 1 to its
    // count and its P&L once.
    ids.assign(t->mistakes.begin(), t->mistakes.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // A trade without a resolved P&L still counts towards how often the mistake was made; it just
    // adds no cost.
    const double pnl = resolved_pnl(*t).value_or(0);
    for (std::string_view id : ids) {
      TopMistake& m = totals[id];
      m.tag = id;
      ++m.count;
      m.pnl += pnl;
    }
  }
  const TopMistake* top = nullptr;
  // The map runs in byte order and a later id must be strictly better to take over, so a full tie
  // stays with the first id. Of equal counts, -120 beats -80 because the lower sum is the costlier
  // one.
  for (const auto& [id, m] : totals)
    if (!top || m.count > top->count ||
        (m.count == top->count && total_order_key(m.pnl) < total_order_key(top->pnl)))
      top = &m;
  if (!top) return std::nullopt;
  return *top;
}

// An id without a label is shown as it is, so the result is never missing.
std::string label_of(const MistakeLabels& labels, std::string_view tag) {
  auto it = labels.find(std::string(tag));
  return it == labels.end() ? std::string(tag) : it->second;
}

// Known ids get a fixed phrase that ignores the label; any other id gets a phrase built from it.
std::string mistake_focus(std::string_view tag, std::string_view label) {
  static const std::pair<std::string_view, std::string_view> kFocus[] = {
      {"oversized", "Stick to my planned size"},
      {"moved-stop", "No moved stops"},
      {"chased-entry", "No chasing entries"},
      {"exited-early", "Let winners reach the target"},
      {"revenge-fomo", "No revenge or FOMO trades"},
      {"entered-early", "Wait for my entry signal"},
      {"held-too-long", "Exit at my stop or target"},
      {"outside-session", "Trade only in my session"},
  };
  for (const auto& [id, focus] : kFocus)
    if (id == tag) return std::string(focus);
  return fmt::format("Avoid \u201c{}\u201d", label);
}

bj::object suggestion(std::string key, std::string label, std::string why) {
  bj::object out;
  out["key"] = std::move(key);
  out["label"] = std::move(label);
  out["why"] = std::move(why);
  return out;
}

}  // namespace

// Scores "yes" 1, "partly" 0.5 and "no" 0, then averages them as a percentage with one decimal:
// yes, partly and no give 1.5 / 3 = 50.0. The older risk answer is read only when the plan answer
// is none of the three. Trades with neither answer are left out of the divisor, so they do not
// lower the result.
std::optional<double> plan_adherence(TradeSpan trades) {
  double sum = 0;
  std::int64_t counted = 0;
  for (const Trade* t : trades) {
    const std::string_view plan = t->plan_followed;
    if (plan == "yes") sum += 1;
    else if (plan == "partly") sum += 0.5;
    else if (plan == "no") sum += 0;
    else if (t->risk_followed) sum += *t->risk_followed ? 1 : 0;
    else continue;
    ++counted;
  }
  if (counted == 0) return std::nullopt;
  return round_places(sum / double(counted) * 100.0, 1);
}

// The mean level of the journalled trades that have one, halves rounded up: levels 3 and 4 give
// 3.5, hence 4. Trades without a level do not pull the mean down.
std::optional<std::int64_t> period_level(TradeSpan trades) {
  std::int64_t sum = 0, counted = 0;
  for (const Trade* t : trades) {
    if (!is_journalled(*t)) continue;
    const auto level = trade_level(*t, true);
    if (!level || !level->level) continue;
    sum += *level->level;
    ++counted;
  }
  if (counted == 0) return std::nullopt;
  return static_cast<std::int64_t>(std::round(double(sum) / double(counted)));
}

// The text after the last line break is handled before the loop ends, so a final line needs no
// break after it: "a", an empty line and " b " give "a" and "b".
std::vector<std::string> recap_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (true) {
    const auto end = text.find('\n');
    const std::string_view line = text::trim(text.substr(0, end));
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Counts recaps rather than occurrences: "Wait" and "wait" in one recap add 1, and a second recap
// with either makes 2. The spelling shown comes from the first recap in the given order that has
// the line, so callers decide it by how they order the recaps.
std::vector<RepeatedLine> repeated_lines(std::span<const goals::Recap* const> recaps, RecapAnswer answer) {
  std::map<std::string, RepeatedLine> seen;  // lower-cased line -> first spelling, count
  std::set<std::string> counted;
  for (const goals::Recap* r : recaps) {
    std::vector<std::string> lines = recap_lines(answer == RecapAnswer::WentWell ? r->went_well : r->improve);
    // Besides removing exact duplicates, sorting fixes which spelling wins within one recap: the
    // first in byte order, so "No FOMO" comes before "no fomo".
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    counted.clear();
    for (std::string& line : lines) {
      std::string key = text::to_lower(line);
      if (!counted.insert(key).second) continue;  // once per recap, whatever the letter case
      auto [it, fresh] = seen.try_emplace(std::move(key));
      // The key was made from the line beforehand, so the line can be moved out here; later recaps
      // only raise the count.
      if (fresh) it->second.text = std::move(line);
      ++it->second.count;
    }
  }
  std::vector<RepeatedLine> out;
  for (auto& [key, line] : seen)
    if (line.count >= 2) out.push_back(std::move(line));
  // Most repeated first, then by the spelling shown, since the map's order follows the lower-cased
  // text instead.
  std::stable_sort(out.begin(), out.end(), [](const RepeatedLine& a, const RepeatedLine& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.text < b.text;
  });
  return out;
}

bj::object period_story(std::string_view kind, std::span<const Trade> trades, std::span<const goals::Recap> recaps,
                        Date first, Date last, Date previous_first, Date previous_last, const MistakeLabels& labels,
                        bool weekends_allowed) {
  const StoryTrades story_trades{trades_in_span(trades, first, last),
                                 trades_in_span(trades, previous_first, previous_last)};
  return period_story(kind, story_trades, recaps, first, last, labels, weekends_allowed);
}

// The overload for callers that already hold both trade lists and need them again. The previous
// list feeds only the discipline and clean comparisons; everything else comes from the current
// trades and the recaps.
bj::object period_story(std::string_view kind, const StoryTrades& trades, std::span<const goals::Recap> recaps,
                        Date first, Date last, const MistakeLabels& labels, bool weekends_allowed) {
  const TradeRefs& current = trades.current;

  // Trading days, in date (text) order, each keeping the order of the period's trades.
  std::map<std::string_view, TradeRefs> groups;
  for (const Trade* t : current) groups[trade_day_key(*t)].push_back(t);

  std::set<std::string_view> recapped_days;
  // Carried from call to call as the place in the recap list; the loop ends when no further
  // written daily recap is returned.
  std::size_t position = 0;
  while (auto key = next_written_daily_recap(recaps, position)) recapped_days.insert(*key);

  bj::array days;
  std::int64_t recapped = 0, busiest = 0, quick = 0;
  // Best and worst day as indexes into `days`, with their P&L (null counting 0).
  std::optional<std::size_t> best_day, worst_day;
  // These start values are not compared with anything, because the first winning or losing day is
  // taken through the empty index.
  double best_value = 0, worst_value = 0;
  for (const auto& [date, group] : groups) {
    const double pnl = sum_resolved_pnl(group);
    const Outcome outcome = combined_outcome(group, pnl);
    const bool recap = recapped_days.contains(date);
    bj::object day;
    day["date"] = date;
    day["pnl"] = cents_value(pnl);
    day["outcome"] = outcome_label(outcome);
    day["trades"] = static_cast<std::int64_t>(group.size());
    const auto level = period_level(group);
    day["level"] = level ? bj::value(*level) : bj::value(nullptr);
    day["recap"] = recap;
    day["discipline"] = whole_or_null(plan_adherence(group));
    days.push_back(std::move(day));

    // The day's outcome decides whether it can compete at all: a small gain that falls within the
    // breakeven band is no win, so it cannot be the best day even when no other day gained.
    const double value = std::isfinite(pnl) ? pnl : 0;
    // Of equal results the later best day and the earlier worst day stand.
    if (outcome == Outcome::Win && (!best_day || total_order_key(value) >= total_order_key(best_value))) {
      // An index stays valid while the array grows, where a pointer to the element might not.
      best_day = days.size() - 1;
      best_value = value;
    }
    if (outcome == Outcome::Loss && (!worst_day || total_order_key(value) < total_order_key(worst_value))) {
      worst_day = days.size() - 1;
      worst_value = value;
    }
    // Counts trading days that have a recap; a recap written on a day without trades adds nothing.
    recapped += recap;
    busiest = std::max(busiest, static_cast<std::int64_t>(group.size()));
    // A re-entry across two trading days never counts.
    quick += static_cast<std::int64_t>(quick_reentries(group));
  }

  std::int64_t impulsive_trades = 0;
  for (const Trade* t : current) impulsive_trades += impulsive(*t);

  // The answers of the daily recaps written inside the period.
  const std::string from = format_date(first), to = format_date(last);
  std::vector<const goals::Recap*> answered;
  for (const goals::Recap& r : recaps) {
    if (r.period != "daily" || r.period_key < from || r.period_key > to) continue;
    // A rating alone is enough to keep a recap here, even with all three texts blank.
    if (blank(r.went_well) && blank(r.improve) && blank(r.focus) && !r.rating) continue;
    answered.push_back(&r);
  }
  // Date order also decides which spelling repeated_lines shows, namely that of the earliest day.
  std::stable_sort(answered.begin(), answered.end(),
                   [](const goals::Recap* a, const goals::Recap* b) { return a->period_key < b->period_key; });
  bj::array answers;
  // The follow-up index covers the whole recap list, not just the period, because the focus set on
  // the last day is judged by a recap written after it. It is built only when there is an answer
  // to look up.
  if (!answered.empty()) {
    const FocusFollowUps follow_ups(recaps, weekends_allowed);
    for (const goals::Recap* r : answered) {
      bj::object a;
      a["date"] = r->period_key;
      a["rating"] = r->rating ? bj::value(*r->rating) : bj::value(nullptr);
      a["wentWell"] = lines_value(r->went_well);
      a["improve"] = lines_value(r->improve);
      a["focus"] = trimmed_or_null(r->focus);
      std::optional<std::string_view> kept;
      // Without a focus there is nothing to have kept, so the search is skipped.
      if (!blank(r->focus)) kept = follow_ups.kept(r->period_key);
      a["focusKept"] = kept ? bj::value(*kept) : bj::value(nullptr);
      answers.push_back(std::move(a));
    }
  }
  const std::vector<RepeatedLine> went_well = repeated_lines(answered, RecapAnswer::WentWell);
  const std::vector<RepeatedLine> improve = repeated_lines(answered, RecapAnswer::Improve);

  const auto top = top_mistake(current);
  const std::string top_label = top ? label_of(labels, top->tag) : std::string();

  bj::array suggestions;
  // The order of the calls below is the order of priority: once three suggestions are in, later
  // ones are dropped.
  auto suggest = [&](std::string key, std::string label, std::string why) {
    if (suggestions.size() < 3) suggestions.push_back(suggestion(std::move(key), std::move(label), std::move(why)));
  };
  // Takes the most repeated line that is at most 60 characters long, passing over longer ones, and
  // then stops.
  for (const RepeatedLine& line : improve)
    if (text::char_count(line.text) <= 60) {
      suggest("repeated-improve", line.text, fmt::format("Under improve on {} days this week", line.count));
      break;
    }
  if (top && top->count >= 2)
    suggest(fmt::format("mistake-{}", top->tag), mistake_focus(top->tag, top_label),
            fmt::format("{} on {} trades this week", top_label, top->count));
  if (quick >= 2)
    suggest("quick-reentry", "No re-entry within 5 min of a loss",
            fmt::format("{} quick re-entries after a loss this week", quick));
  if (!groups.empty()) {
    const auto n = static_cast<std::int64_t>(current.size()), d = static_cast<std::int64_t>(groups.size());
    // The average trades per day rounded up, but at least 2: 10 trades over 4 days give (10 + 3) /
    // 4 = 3, and the suggestion needs a day of 5 or more. A single trading day never triggers it,
    // as its count cannot exceed its own average.
    const std::int64_t cap = std::max<std::int64_t>((n + d - 1) / d, 2);
    if (busiest >= cap + 2)
      suggest("trade-cap", fmt::format("Stop after {} trades a day", cap),
              fmt::format("Your busiest day had {} trades", busiest));
  }
  if (impulsive_trades >= 2)
    suggest("pause-after-impulse", "Take a 15-minute break after an impulsive trade",
            fmt::format("{} Impulsive or Tilted trades this week", impulsive_trades));

  bj::object story;
  story["period"] = kind;
  story["days"] = nullptr;
  // Summed from the trades themselves, not from the rounded day results.
  const double pnl = sum_resolved_pnl(current);
  story["pnl"] = cents_value(pnl);
  story["outcome"] = outcome_label(combined_outcome(current, pnl));
  story["trades"] = static_cast<std::int64_t>(current.size());
  bj::array list;
  list.reserve(current.size());
  for (const Trade* t : current) list.push_back(trade_list_item(*t));
  story["tradeList"] = std::move(list);
  story["bestTrade"] = best_trade(current);
  // Copies the day's object, so this must happen before `days` is moved into the story at the end.
  story["bestDay"] = best_day ? days[*best_day] : bj::value(nullptr);
  story["worstDay"] = worst_day ? days[*worst_day] : bj::value(nullptr);
  story["discipline"] = bj::object{{"current", whole_or_null(plan_adherence(current))},
                                   {"previous", whole_or_null(plan_adherence(trades.previous))}};
  if (top) {
    bj::object m;
    m["tag"] = top->tag;
    m["label"] = top_label;
    m["count"] = top->count;
    m["pnl"] = cents_value(top->pnl);
    story["topMistake"] = std::move(m);
  } else {
    story["topMistake"] = nullptr;
  }
  story["clean"] = clean_counts_to_json(clean_trades(current));
  story["previousClean"] = clean_counts_to_json(clean_trades(trades.previous));
  story["quickReentries"] = quick;
  story["impulsive"] = impulsive_trades;
  story["suggestions"] = std::move(suggestions);
  story["recapped"] = recapped;
  story["answers"] = std::move(answers);
  auto repeated_value = [](const std::vector<RepeatedLine>& lines) {
    bj::array out;
    for (const RepeatedLine& l : lines) out.push_back(bj::object{{"text", l.text}, {"count", l.count}});
    return out;
  };
  story["repeated"] = bj::object{{"wentWell", repeated_value(went_well)}, {"improve", repeated_value(improve)}};
  story["days"] = std::move(days);  // in the place held for it, after the best and worst day's copies
  return story;
}

// Moving both ends back seven days keeps the weekdays aligned: 11 to 17 March is compared with 4
// to 10 March.
bj::object week_story(std::span<const Trade> trades, std::span<const goals::Recap> recaps, Date first, Date last,
                      const MistakeLabels& labels, bool weekends_allowed) {
  return period_story("weekly", trades, recaps, first, last, goals::add_days(first, -7), goals::add_days(last, -7),
                      labels, weekends_allowed);
}

}  // namespace quillmark::core::recaps
