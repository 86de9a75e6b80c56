// When the trader's mistakes tend to happen: right after a losing trade, in one two-hour
// window of the day, on one weekday or with one strategy; at most one finding per period,
// or none, or too few mistakes to tell. Pure over the period's trades; never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/mistakes/tag_slices.h"
#include "core/wall_clock.h"

namespace quillmark::core::mistakes {

// The trade's entry time as written, trimmed; its date when no entry time was recorded.
std::string_view entry_text(const Trade& trade);

// When a losing trade was over, with the trade's row index.
struct LossMoment {
  SavedDateTime at;
  std::int64_t row_index = 0;
  std::int64_t seconds = 0;  // `at` in whole seconds since 1970: orders moments with at.nanos
};

// For each mistake trade among `trades` that was entered within 30 minutes of another
// trade's loss (at or before the entry), the whole minutes since the latest such loss, in
// the trades' order. Trades without a mistake are passed over. A loss is over at its exit
// time when that has a time and reads, else at its entry time when the trade has a time of
// day; a loss with neither has no moment.
std::vector<std::int64_t> minutes_after_loss(std::span<const PricedTrade> trades);

struct MistakePattern {
  enum class Kind { Few, AfterLoss, Time, Weekday, Strategy, None };
  Kind kind = Kind::Few;
  std::uint64_t total = 0;    // the mistake trades
  std::uint64_t count = 0;    // AfterLoss: those after a loss; Strategy: those of the strategy
  std::int64_t minutes = 0;   // AfterLoss: the median minutes after the loss
  unsigned from = 0;          // Time: the window's first hour
  unsigned to = 0;            // Time: its end hour, 24 at most
  double share = 0;           // Time, Weekday: the part of the money lost on mistake trades
  std::string_view day;       // Weekday: "Monday" .. "Sunday"
  std::string name;           // Strategy: the trimmed setup
};

// The first finding that holds, tried in this order: fewer than three mistake trades; half
// of them after a loss; a two-hour window with half of their losses; a weekday with 40% of
// them; a strategy with half of the mistake trades; else none.
MistakePattern mistake_pattern(std::span<const PricedTrade> trades);

// What mistake_pattern reads of each trade, gathered one trade at a time in the trades'
// order, for a caller that walks the trades for other figures too: a trade record spans
// many cache lines, so it is read once. find() gives mistake_pattern's finding.
class MistakePatternInput {
 public:
  void add(const PricedTrade& trade);
  // The same for a caller that has asked is_loss of the trade already.
  void add(const PricedTrade& trade, bool loss);
  MistakePattern find();  // once, after the last add
  // minutes_after_loss of the trades added, after the last add.
  std::vector<std::int64_t> minutes_after_loss();

  // What the finding reads of one mistake trade.
  struct MistakeTrade {
    std::int64_t loss = 0;   // cents lost, 0 unless the trade lost
    std::string_view setup;  // trimmed
    LossMoment entry;        // when entered; read only when `timed`
    bool timed = false;      // has a time of day and an entry moment that reads
    int hour = -1;           // of the time of day; -1 without one
    int weekday = -1;        // 0 Monday .. 6 Sunday; -1 when the day does not read
  };

 private:
  std::vector<LossMoment> moments_;
  std::vector<MistakeTrade> mistaken_;
  __int128 lost_ = 0;
};

// Writes the finding's object: {kind, ...} with the keys its kind carries.
void write_mistake_pattern(json::Writer& out, const MistakePattern& pattern);

}  // namespace quillmark::core::mistakes
