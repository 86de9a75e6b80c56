/*
 * Walks the pairs in the order given and feeds each result into run trackers and stats groups,
 * then writes the finished objects. For outcome streaks the result is the trade's win or loss; for
 * habits a classifier says kept, broken or skipped, and kept and broken take the places of win and
 * loss in the same tracker. The order of the pairs is the order of the runs, so the caller has to
 * sort them beforehand. The recent lists are cut from the tail of the same pairs after the walk.
 */
#include "core/metrics/streaks.h"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/memory.h"
#include "core/metrics/stats_group.h"
#include "core/metrics/day_key.h"
#include "core/model.h"
#include "core/money.h"
#include "core/pnl.h"
#include "core/trade_journal.h"

namespace quillmark::core::metrics {

namespace {

// The pairs a `recent` list shows.
constexpr std::size_t kRecent = 20;

// The day keys of the first and last trade in the run, held as own strings so that a run can be
// copied into the longest ones and outlive the text it was given.
struct Run {
  std::int64_t length = 0;
  std::string start, end;
};

// Runs of two kinds (0: win or kept, 1: loss or broken) over a sequence of results: the run
// in progress and the longest of each kind, the earliest winning a tie.
class RunTracker {
 public:
  // The kind must be 0 or 1, since it also indexes longest_. Results that should leave a run
  // untouched are simply not passed in: win, breakeven, win gives a run of 2.
  void add(int kind, std::string_view day) {
    if (kind_ == kind) {
      ++current_.length;
      current_.end.assign(day);
    } else {
      kind_ = kind;
      current_ = {1, std::string(day), std::string(day)};
    }
    // Compared after every step, so a run still in progress already counts and no closing call is
    // needed. The strict comparison keeps the earlier of equal runs: after win, win, loss, win,
    // win the longest win is still the first pair.
    auto& longest = longest_[kind];
    if (!longest || current_.length > longest->length) longest = current_;
  }

  // current, longestWin, longestLoss
  void write(json::Writer& out) const {
    out.key("current");
    // The kind stays -1 until the first add, which is how an empty tracker is told from one with a
    // run.
    if (kind_ < 0) {
      out.null();
    } else {
      out.begin_object();
      write_members(out, current_);
      out.key("type").string(kind_ == 0 ? "win" : "loss");
      out.end_object();
    }
    for (int kind : {0, 1}) {
      out.key(kind == 0 ? "longestWin" : "longestLoss");
      if (!longest_[kind]) {
        out.null();
        continue;
      }
      out.begin_object();
      write_members(out, *longest_[kind]);
      out.end_object();
    }
  }

 private:
  static void write_members(json::Writer& out, const Run& run) {
    out.key("length").integer(run.length);
    out.key("start").string(run.start);
    out.key("end").string(run.end);
  }

  int kind_ = -1;
  Run current_;
  std::optional<Run> longest_[2];
};

void write_money(json::Writer& out, double pnl) {
  double r = round_places(pnl, 2);
  if (std::isfinite(r)) out.number(r);
  else out.null();
}

// `recent`: the last pairs, oldest first, with the result word each one gets by its place.
void write_recent_indexed(json::Writer& out, std::span<const TradePnl> pairs, auto&& result_word) {
  out.key("recent").begin_array();
  // The min keeps the unsigned subtraction from wrapping on short lists: 25 pairs start at index
  // 5, 8 pairs start at 0.
  for (std::size_t i = pairs.size() - std::min(pairs.size(), kRecent); i < pairs.size(); ++i) {
    out.begin_object();
    out.key("result").string(result_word(i));
    out.key("date").string(trade_day_key(*pairs[i].trade));
    out.key("pnl");
    write_money(out, pairs[i].pnl);
    out.end_object();
  }
  out.end_array();
}

// Calls `each` with every index in order, asking `ask` for the members of the trade some
// places ahead first, so that the reads of the trades overlap.
template <class Ask, class Each>
void ask_ahead_of(std::span<const TradePnl> pairs, Ask ask, Each each) {
  constexpr std::size_t kAhead = 10;
  // The first ten trades are asked for up front; after that, step i asks for trade i + 10.
  // Together the two loops ask for each trade once, and the bound check stops the asking near the
  // end while the visits go on.
  for (std::size_t i = 0; i < kAhead && i < pairs.size(); ++i) ask(*pairs[i].trade);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i + kAhead < pairs.size()) ask(*pairs[i + kAhead].trade);
    each(i);
  }
}

// The same with the word of each trade.
void write_recent(json::Writer& out, std::span<const TradePnl> pairs, auto&& result_word) {
  // Fits a classifier that looks at the trade to the indexed form, which passes only the position.
  write_recent_indexed(out, pairs, [&](std::size_t i) { return result_word(*pairs[i].trade); });
}

void write_group(json::Writer& out, std::string_view key, const StatsGroup& group) {
  out.key(key).value(stats_group_to_json(group));
}

}  // namespace

void outcome_streaks(json::Writer& out, std::span<const TradePnl> pairs) {
  StatsGroup overall{}, after_losses{};
  int losses_in_row = 0;
  RunTracker runs;
  ask_ahead_of(pairs, [&](const Trade& t) { prefetch_members(t.outcome, t.breakeven_band_cents, t.day); },
               [&](std::size_t i) {
                 const auto& [trade, pnl] = pairs[i];
                 const auto outcome = trade_outcome(*trade);
                 add_outcome_to_stats_group(overall, pnl, outcome);
                 // The trade that ends a losing run is itself taken after the losses.
                 if (losses_in_row >= 2) add_outcome_to_stats_group(after_losses, pnl, outcome);
                 // The counter changes only after the group above has used it, so it holds the
                 // losses before this trade. In loss, loss, loss, win the third loss and the win
                 // both count as after losses. A breakeven trade leaves the counter alone, so in
                 // loss, loss, breakeven, win the last two both count.
                 if (outcome == Outcome::Win) {
                   losses_in_row = 0;
                   runs.add(0, trade_day_key(*trade));
                 } else if (outcome == Outcome::Loss) {
                   ++losses_in_row;
                   runs.add(1, trade_day_key(*trade));
                 }
               });
  out.begin_object();
  runs.write(out);
  write_recent(out, pairs, [](const Trade& t) -> std::string_view {
    auto o = trade_outcome(t);
    return o == Outcome::Win ? "win" : o == Outcome::Loss ? "loss" : "even";
  });
  write_group(out, "afterLosses", after_losses);
  write_group(out, "overall", overall);
  out.end_object();
}

namespace {

// The match is exact, so an empty or differently written word counts as no plan word and leaves
// the decision to the risk answer.
std::optional<HabitResult> plan_word(const Trade& t) {
  if (t.plan_followed == "yes") return HabitResult::Kept;
  if (t.plan_followed == "partly" || t.plan_followed == "no") return HabitResult::Broken;
  return std::nullopt;
}

}  // namespace

HabitResult plan_habit(const Trade& trade) {
  // The plan word outranks the risk answer: "no" breaks the habit even when risk_followed is true.
  if (auto word = plan_word(trade)) return *word;
  if (!trade.risk_followed) return HabitResult::Skipped;
  return *trade.risk_followed ? HabitResult::Kept : HabitResult::Broken;
}

HabitResult mistakes_habit(const Trade& trade) {
  // An empty mistakes list alone proves nothing, so without a plan word or risk answer the trade
  // is skipped rather than credited as free of mistakes.
  if (!plan_word(trade) && !trade.risk_followed) return HabitResult::Skipped;
  return trade.mistakes.empty() ? HabitResult::Kept : HabitResult::Broken;
}

HabitResult mindset_habit(const Trade& trade) {
  auto word = trade_mindset(trade);
  if (!word) return HabitResult::Skipped;
  return *word == "calm" ? HabitResult::Kept : HabitResult::Broken;
}

// The classifier runs again for the trades in the recent list, so it has to give the same answer
// for the same trade both times.
void habit_series(json::Writer& out, std::span<const TradePnl> pairs, HabitResult (*classify)(const Trade&)) {
  StatsGroup kept{}, broken{};
  RunTracker runs;
  for (const auto& [trade, pnl] : pairs) {
    switch (classify(*trade)) {
      case HabitResult::Kept:
        add_trade_to_stats_group(kept, *trade, pnl);
        runs.add(0, trade_day_key(*trade));
        break;
      case HabitResult::Broken:
        add_trade_to_stats_group(broken, *trade, pnl);
        runs.add(1, trade_day_key(*trade));
        break;
      // A skipped trade enters neither group and does not end a run: kept, skipped, kept is a run
      // of 2. It still shows in the recent list as "even".
      case HabitResult::Skipped: break;
    }
  }
  out.begin_object();
  runs.write(out);
  write_recent(out, pairs, [classify](const Trade& t) -> std::string_view {
    switch (classify(t)) {
      case HabitResult::Kept: return "win";
      case HabitResult::Broken: return "loss";
      case HabitResult::Skipped: break;
    }
    return "even";
  });
  write_group(out, "kept", kept);
  write_group(out, "broken", broken);
  out.end_object();
}

void habit_streaks(json::Writer& out, std::span<const TradePnl> pairs) {
  // Each trade is read once for its three habits and its outcome; the three series are then
  // gathered from those alone.
  constexpr std::size_t kHabits = 3;
  // One list per habit, running parallel to the pairs. Skipped results are stored as well, because
  // the recent list looks results up by the position of the pair.
  std::array<std::vector<HabitResult>, kHabits> results;
  for (auto& r : results) r.reserve(pairs.size());
  std::vector<std::optional<Outcome>> outcomes;
  outcomes.reserve(pairs.size());
  std::array<StatsGroup, kHabits> kept{}, broken{};
  std::array<RunTracker, kHabits> runs;
  ask_ahead_of(
      pairs,
      [&](const Trade& t) {
        prefetch_members(t.plan_followed, t.risk_followed, t.mistakes, t.mindset, t.emotional_state, t.outcome,
                         t.breakeven_band_cents, t.day);
      },
      [&](std::size_t i) {
        const auto& [trade, pnl] = pairs[i];
        const std::array<HabitResult, kHabits> habits{plan_habit(*trade), mistakes_habit(*trade),
                                                      mindset_habit(*trade)};
        std::optional<Outcome> outcome;
        // The outcome is worked out at the first habit that is not skipped and reused for the
        // others, so a trade skipped by all three never needs it.
        bool read = false;
        for (std::size_t h = 0; h < kHabits; ++h) {
          results[h].push_back(habits[h]);
          if (habits[h] == HabitResult::Skipped) continue;
          if (!read) {
            outcome = trade_outcome(*trade);
            read = true;
          }
          const int kind = habits[h] == HabitResult::Kept ? 0 : 1;
          // The habit picks the group, while the trade's own outcome sets wins and losses inside
          // it: a losing trade that followed the plan adds a loss to the kept group.
          add_outcome_to_stats_group(kind == 0 ? kept[h] : broken[h], pnl, outcome);
          runs[h].add(kind, trade_day_key(*trade));
        }
      });
  out.begin_object();
  static constexpr std::array<std::string_view, kHabits> kNames{"plan", "mistakes", "mindset"};
  for (std::size_t h = 0; h < kHabits; ++h) {
    out.key(kNames[h]);
    out.begin_object();
    runs[h].write(out);
    const std::vector<HabitResult>& result = results[h];
    // The index is the position in pairs, which matches the stored results one to one, so no
    // classifier runs a second time.
    write_recent_indexed(out, pairs, [&](std::size_t i) -> std::string_view {
      switch (result[i]) {
        case HabitResult::Kept: return "win";
        case HabitResult::Broken: return "loss";
        case HabitResult::Skipped: break;
      }
      return "even";
    });
    write_group(out, "kept", kept[h]);
    write_group(out, "broken", broken[h]);
    out.end_object();
  }
  out.end_object();
}

}  // namespace quillmark::core::metrics
