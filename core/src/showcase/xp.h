// The XP ledger and levels. XP is never kept as a running total: at every sync the whole
// ledger is computed again from the stored record and handed to insert_xp_events, which
// keeps only keys it has not seen. So XP is earned the first time its key is computed and
// stays earned when the trade, recap or goal behind it is later edited or removed.
//
// What earns XP (amounts fixed):
//   trade         5   a trade journalled for XP (xp_complete)
//   day          10   a trading day whose every trade is journalled for XP
//   goal          5   a ticked daily goal, at most five per day
//   recap        10 / 25 / 50   a written daily, weekly or monthly recap
//   bonus        50   every getting-started achievement unlocked
//   achievement  its catalogue reward (core/showcase/catalogue.h)
//
// Every function here is a pure computation over records the caller loaded; none touches
// the database and none fails. Records that do not fit (a trade without a readable day, a
// recap without content, a check without its daily goal) are skipped.
#pragma once

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "core/goals/recaps.h"
#include "core/goals/records.h"
#include "core/showcase/store.h"
#include "core/trade.h"

namespace quillmark::core::showcase {

// Whether a trade is journalled enough to earn its XP: its plan question is answered
// ("yes", "partly" or "no" exactly as stored, else a set risk answer) and, when the
// journal card asks for it, it has a mindset (trade_mindset). Narrower than
// is_journalled, which any written note satisfies.
bool xp_complete(const Trade& trade, bool mindset_required);

// Whether the journal card asks for the mindset: yes unless the settings hold a
// "journalCardFields" object whose "mindset" member is the JSON value false.
bool mindset_required(const boost::json::object& settings);

// The ledger of the record, in this order: trade events (trade order), day events
// (ascending day), recap events (recap order), the getting-started bonus when earned,
// achievement events (unlock order). `trades` as load_trades gives them, `recaps` as
// load_recaps, `unlocks` as list_achievement_unlocks. Two trades may give the same key;
// the store keeps the first.
std::vector<XpEvent> build_xp_events(std::span<const Trade> trades, std::span<const goals::Recap> recaps,
                                     std::span<const AchievementUnlock> unlocks, bool mindset_required);

// The goal events: each done check of a daily goal that was ticked on its day or the day
// after, at most five per day, keyed by the day and the check's position in it
// ("goal:2025-03-05:0" is that day's first counted check, whichever goal it was). Days
// ascending, checks in the given order (load_done_goal_checks).
std::vector<XpEvent> goal_xp_events(std::span<const goals::PersonalGoal> goals,
                                    std::span<const goals::GoalCheck> done_checks);

// One ledger event for the page, keys in this order: "key", "kind", "xp", "date", "label",
// "reference".
boost::json::object xp_event_json(const XpEvent& event);

// The sum of the events' XP.
std::int64_t xp_total(std::span<const XpEvent> events);

// The level of an XP total (a negative total counts as 0), keys in this order:
// "total", "level", "rank", "levelStart", "nextAt", "into", "toNext", "progress".
// Level L starts at 25 x (L - 1) x (L + 2) / 2 XP and spans 25 x (L + 1); progress is
// into / span to three decimals. Ranks: "Rookie" 1-4, "Apprentice" 5-9, "Disciplined"
// 10-14, "Consistent" 15-24, "Pro" 25-39, "Elite" from 40.
boost::json::object xp_level(std::int64_t total);

// The XP of the 364 days ending on `today`: {"days": [{"date", "xp"}, ...] oldest first,
// "week": the XP of every event whose date text sorts, byte-wise, from this week's Monday
// to today}. Date texts are matched exactly, so a date stored with a time of day shows in
// no day but may count in the week.
boost::json::object xp_activity(std::span<const XpEvent> events, std::chrono::year_month_day today);

}  // namespace quillmark::core::showcase
