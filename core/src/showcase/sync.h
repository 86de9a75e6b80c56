// Bringing the showcase in line with the journal. The showcase keeps no running totals:
// whenever it is looked at or changed, the sync
//   1. stores every earned achievement key not stored yet, with the date it was earned;
//   2. makes the automatic cards: a "results" and a "process" card for every weekly and
//      monthly recap that counts, and a trade card for every trade that earned an
//      achievement, each at most once (any stored card blocks it, a removed one too);
//   3. records the XP ledger again (only keys not stored yet are added);
//   4. builds the showcase state (core/showcase/state.h).
// Steps 1 and 2 are decided together and written in one transaction, only when there is
// something new; nothing in the sync deletes or changes a stored row. A second sync on the
// same day with unchanged data stores nothing.
//
// The record is loaded once per sync: the write adds only cards and unlocks, so those two
// are listed again after it and everything else is reused, and the evaluation that decided
// the unlocks also serves the state. The caller holds the state lock.
#pragma once

#include <boost/json/object.hpp>

#include <span>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/goals/records.h"
#include "core/showcase/achievements.h"
#include "core/showcase/inputs.h"
#include "core/showcase/store.h"

namespace quillmark::core {

class Database;

namespace showcase {

// Everything a sync reads besides the showcase's own rows: the inputs (strategies,
// starting balances, cards, settings, the screenshot count, then the trades, goals,
// recaps, goal answers, mistake labels, weekend switch, today and the rule violations at
// the local time now), and the ticked goal answers the XP ledger counts.
struct ShowcaseLoad {
  ShowcaseInputs inputs;
  std::vector<goals::GoalCheck> done_checks;
};

// The inputs alone, in the order above: what a weekly or monthly recap card is built from.
// The first failing load is the result. Today and the rule violations are taken at one
// reading of the clock (rules at the local wall-clock time, today as the trading day).
Result<ShowcaseInputs> load_showcase_record(Database& db, const Clock& clock);

// The inputs, then the ticked goal answers; the first failing load is the result.
Result<ShowcaseLoad> load_showcase_inputs(Database& db, const Clock& clock);

// What a sync adds: new unlocks (each earned key not stored yet, with its evaluated date)
// and new automatic cards (the monthly, then the weekly period cards, then the trade cards).
struct ShowcaseChanges {
  std::vector<AchievementUnlock> unlocks;
  std::vector<ShowcaseCard> cards;
  bool empty() const { return unlocks.empty() && cards.empty(); }
};

struct ShowcaseDecision {
  AchievementEvaluation evaluation;  // points into the inputs' trades
  ShowcaseChanges changes;
};

// Evaluates the achievements of the inputs and decides what to add, against the stored
// unlocks and every stored card. `now` dates the new cards. Reads and writes nothing.
ShowcaseDecision build_showcase_cards(const ShowcaseInputs& inputs, std::span<const AchievementUnlock> stored,
                                      TimePoint now);

// Stores the changes in one transaction: all of them or, on failure, none.
Status write_showcase_changes(Database& db, const ShowcaseChanges& changes);

// Hands the whole XP ledger of the record (trades, days, recaps, the getting-started
// bonus, the unlocks given, ticked goals) to the store, which adds the keys it lacks.
Status record_xp(Database& db, const ShowcaseLoad& load, std::span<const AchievementUnlock> unlocks,
                 const Clock& clock);

// The whole sync; the showcase state, or the first failure (writes already committed stay).
Result<boost::json::object> sync_showcase(Database& db, const Clock& clock = default_clock());

}  // namespace showcase
}  // namespace quillmark::core
