/*
 * Brings the stored showcase up to date with the trader's record and returns the state to show.
 * sync_showcase loads the unlocks and the record, and build_showcase_cards decides in memory which
 * unlocks and automatic cards are missing. Those are written in one transaction and read back,
 * then the XP ledger is topped up in a transaction of its own. The order matters: XP is worked out
 * from the unlocks as stored, so new unlocks must be written and reread first. Inserts ignore rows
 * that already exist, so a repeated sync leaves stored rows as they are.
 */
#include "core/showcase/sync.h"

#include <boost/json.hpp>

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/accounts/account.h"
#include "core/goals/inputs.h"
#include "core/goals/recaps.h"
#include "core/journal/tags.h"
#include "core/journal_rows.h"
#include "core/json.h"
#include "core/metrics/violation_index.h"
#include "core/model.h"
#include "core/rules/contexts.h"
#include "core/screenshots/store.h"
#include "core/settings.h"
#include "core/showcase/card_data.h"
#include "core/showcase/counters.h"
#include "core/showcase/state.h"
#include "core/showcase/xp.h"
#include "core/sql.h"
#include "core/trading_day.h"

namespace quillmark::core::showcase {

namespace json = boost::json;

namespace {

// Moves a loaded value into out, or returns its error and leaves out untouched. This lets a series
// of reads with different result types share one Status.
template <class T>
Status load_into(Result<T> loaded, T& out) {
  if (!loaded) return fail(std::move(loaded.error()));
  out = std::move(*loaded);
  return {};
}

// Note, pinned and removed keep their defaults, which are the same values write_showcase_changes
// writes as literals.
ShowcaseCard automatic_card(std::string id, std::string kind, std::string style, std::string reference,
                            json::value settings, const std::string& created) {
  ShowcaseCard card;
  card.id = std::move(id);
  card.kind = std::move(kind);
  card.style = std::move(style);
  card.reference = std::move(reference);
  card.settings = std::move(settings);
  card.automatic = true;
  card.created = created;
  return card;
}

json::value trade_card_settings() {
  return json::object{{"details", true}, {"journal", true}, {"shot", true}, {"hideMoney", false}};
}

}  // namespace

Result<ShowcaseInputs> load_showcase_record(Database& db, const Clock& clock) {
  ShowcaseInputs in;
  goals::GoalInputs& goal = in.goal_inputs;
  RuleContexts contexts;
  std::vector<screenshots::ScreenshotRecord> shots;
  // Each read runs only if the ones before it succeeded, so the first error is the one returned
  // and no later query is made.
  Status s = load_into(load_strategies(db), in.strategies);
  if (s) s = load_into(load_starting_balances(db), in.starting_balances);
  if (s) s = load_into(list_showcase_cards(db), in.cards);
  if (s) s = load_into(load_settings(db), in.settings);
  if (s) s = load_into(load_rule_contexts(db), contexts);
  // The records are loaded only to be counted; their number is all the inputs keep.
  if (s) s = load_into(screenshots::list_screenshots(db, std::nullopt), shots);
  if (s) s = load_into(load_trades(db), goal.trades);
  if (s) s = load_into(goals::load_personal_goals(db), goal.goals);
  if (s) s = load_into(goals::load_recaps(db), goal.recaps);
  if (s) s = load_into(goals::load_goal_checks(db), goal.checks);
  if (s) s = load_into(journal::load_mistake_tag_labels(db), goal.mistake_tag_labels);
  if (!s) return fail(std::move(s.error()));
  in.screenshots = shots.size();
  goal.weekends_allowed = goals::daily_goals_weekends(in.settings);
  // The clock is read once and frozen, so the trading day and the rule violations refer to the
  // same moment even when midnight passes during the load.
  const TimePoint now = clock.now();
  FixedClock at_now(now);
  goal.today = current_trading_day(in.settings, at_now);
  in.violations = metrics::collect_rule_violations(goal.trades, contexts, in.settings, local_wall_clock(now));
  return in;
}

Result<ShowcaseLoad> load_showcase_inputs(Database& db, const Clock& clock) {
  ShowcaseLoad load;
  Status s = load_into(load_showcase_record(db, clock), load.inputs);
  // Kept beside the inputs because only the XP events for goals need them; the evaluation does not
  // read them.
  if (s) s = load_into(goals::load_done_goal_checks(db), load.done_checks);
  if (!s) return fail(std::move(s.error()));
  return load;
}

ShowcaseDecision build_showcase_cards(const ShowcaseInputs& inputs, std::span<const AchievementUnlock> stored,
                                      TimePoint now) {
  // The evaluation is returned with the changes, so sync_showcase can build the state without
  // running it a second time.
  ShowcaseDecision decision{evaluate_achievement_progress(inputs, commitment_services()), {}};
  const std::string created = rfc3339_utc(now);

  std::set<std::string_view> stored_keys;
  for (const AchievementUnlock& u : stored) stored_keys.insert(u.id);
  // Only additions are decided here. A stored unlock that the data no longer earns stays, and a
  // new one starts as unseen.
  for (const EarnedAchievement& e : decision.evaluation.earned)
    if (!stored_keys.contains(e.id)) decision.changes.unlocks.push_back({e.id, e.unlocked, false});

  // Any stored card blocks its automatic one, a removed or pinned one too.
  std::set<std::tuple<std::string_view, std::string_view, std::string_view>> period_cards;
  // A trade card and a lesson card both cover their trade, whatever their style.
  std::set<std::string> trade_refs;
  for (const ShowcaseCard& c : inputs.cards) {
    period_cards.emplace(c.kind, c.reference, c.style);
    if (c.kind == "trade" || c.kind == "lesson") trade_refs.insert(c.reference);
  }
  std::vector<ShowcaseCard>& cards = decision.changes.cards;
  for (std::string_view period : {"monthly", "weekly"}) {
    for (const auto& [first_day, recap] : dated_recaps_of_period(inputs.goal_inputs.recaps, period)) {
      // Two cards per recap, each checked separately, so a stored results card does not hold back
      // the process card.
      for (std::string_view style : {"results", "process"}) {
        if (period_cards.contains({period, recap->period_key, style})) continue;
        // Built from period, style and key, so the same card gets the same id at every sync. A
        // weekly recap with key K gives weekly-results-K and weekly-process-K.
        std::string id = std::string(period) + "-" + std::string(style) + "-" + recap->period_key;
        cards.push_back(automatic_card(std::move(id), std::string(period), std::string(style), recap->period_key,
                                       json::object{{"hideMoney", false}}, created));
      }
    }
  }
  // Goes through everything earned now, not just the new unlocks, so a trade behind an older
  // unlock also gets a card if it has none.
  for (const EarnedAchievement& e : decision.evaluation.earned) {
    if (!e.source || e.source->kind != "trade") continue;
    // The insert both tests and records the reference: when one trade earned three achievements,
    // only the first adds a card.
    if (!trade_refs.insert(e.source->reference).second) continue;
    cards.push_back(automatic_card("trade-" + e.source->reference, "trade", "", e.source->reference,
                                   trade_card_settings(), created));
  }
  return decision;
}

Status write_showcase_changes(Database& db, const ShowcaseChanges& changes) {
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  for (const AchievementUnlock& u : changes.unlocks) {
    // When the key is already stored, its row keeps its unlock date and its seen flag.
    auto r = db.execute("INSERT OR IGNORE INTO showcase_achievements(id,unlocked,seen) VALUES (?1,?2,0)", u.id,
                        u.unlocked);
    if (!r) return fail(std::move(r.error()));
  }
  for (const ShowcaseCard& c : changes.cards) {
    // The literals make each row written here an automatic card, unpinned, not removed and without
    // a note, whatever the struct holds in those fields.
    auto r = db.execute(
        "INSERT OR IGNORE INTO showcase_cards(id,kind,style,reference,settings,note,pinned,auto,removed,created) "
        "VALUES (?1,?2,?3,?4,?5,'',0,1,0,?6)",
        c.id, c.kind, c.style, c.reference, core::json::to_string(c.settings), c.created);
    if (!r) return fail(std::move(r.error()));
  }
  return tx->commit();
}

Status record_xp(Database& db, const ShowcaseLoad& load, std::span<const AchievementUnlock> unlocks,
                 const Clock& clock) {
  const goals::GoalInputs& in = load.inputs.goal_inputs;
  // Events are rebuilt from the whole record each time; insert_xp_events then leaves out the keys
  // already stored.
  std::vector<XpEvent> events =
      build_xp_events(in.trades, in.recaps, unlocks, mindset_required(load.inputs.settings));
  std::vector<XpEvent> goal_events = goal_xp_events(in.goals, load.done_checks);
  events.insert(events.end(), std::make_move_iterator(goal_events.begin()), std::make_move_iterator(goal_events.end()));
  auto added = insert_xp_events(db, events, clock);
  // Only a failure matters to the sync, so the number of added rows is dropped.
  if (!added) return fail(std::move(added.error()));
  return {};
}

Result<json::object> sync_showcase(Database& db, const Clock& clock) {
  auto unlocks = list_achievement_unlocks(db);
  if (!unlocks) return fail(std::move(unlocks.error()));
  auto load = load_showcase_inputs(db, clock);
  if (!load) return fail(std::move(load.error()));
  ShowcaseDecision decision = build_showcase_cards(load->inputs, *unlocks, clock.now());

  // With nothing new to store, the write and both rereads are skipped and the lists loaded above
  // are still current.
  if (!decision.changes.empty()) {
    if (Status s = write_showcase_changes(db, decision.changes); !s) return fail(std::move(s.error()));
    // Read back instead of appended to, so that both lists have the stored values in the store's
    // order, which the page's lists follow.
    if (Status s = load_into(list_achievement_unlocks(db), *unlocks); !s) return fail(std::move(s.error()));
    if (Status s = load_into(list_showcase_cards(db), load->inputs.cards); !s) return fail(std::move(s.error()));
  }
  // Runs even when no unlock or card was new, since new trades, recaps or goal checks can bring XP
  // by themselves.
  if (Status s = record_xp(db, *load, *unlocks, clock); !s) return fail(std::move(s.error()));
  return showcase_state(load->inputs, *unlocks, decision.evaluation);
}

}  // namespace quillmark::core::showcase
