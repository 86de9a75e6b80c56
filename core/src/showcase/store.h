// The showcase's three tables and the reads and writes the rest of the showcase builds on:
// showcase_cards (cards the trader made and cards the sync made), showcase_achievements
// (one row per unlocked achievement key, with whether the page has celebrated it) and
// xp_events (the XP ledger: one row per idempotent event).
//
// Nothing here deletes a row. A card is hidden by its removed flag; unlock and XP rows only
// gain their seen or shown flag. An XP event is stored the first time its key is produced
// and never changed afterwards, so XP once earned is never taken back.
//
// Column reads are strict: a text column must hold TEXT and a number or flag column
// INTEGER, else the whole query fails with the database error ("Invalid column type …").
// Every operation runs on the caller's connection; the caller holds the state lock.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"

namespace quillmark::core {

class Database;

namespace showcase {

struct ShowcaseCard {
  std::string id;
  std::string kind;  // "trade", "lesson", "daily", "weekly" or "monthly"
  std::string style;
  std::string reference;  // the trade, day or period the card shows
  // The display settings as one JSON value; null when the stored text is not JSON.
  boost::json::value settings;
  std::string note;
  bool pinned = false;
  bool automatic = false;  // column `auto`: made by the sync, not by the trader
  bool removed = false;
  std::string created;
  bool operator==(const ShowcaseCard&) const = default;
};

struct AchievementUnlock {
  std::string id;        // an achievement key (core/showcase/catalogue.h)
  std::string unlocked;  // the unlock date as the evaluation found it
  bool seen = false;
  bool operator==(const AchievementUnlock&) const = default;
};

// One XP ledger row. `shown` and `awarded` stay in the table.
struct XpEvent {
  std::string key;   // idempotency key: a key already stored is never stored again
  std::string kind;  // "trade", "day", "goal", "recap", "bonus" or "achievement"
  std::int64_t xp = 0;
  std::string date;  // the day the event belongs to
  std::string label;
  std::string reference;
  bool operator==(const XpEvent&) const = default;
};

// Every card, removed and automatic ones included, by created then id.
Result<std::vector<ShowcaseCard>> list_showcase_cards(Database& db);

// The card with this id, removed or not; none when there is no such row.
Result<std::optional<ShowcaseCard>> get_showcase_card(Database& db, std::string_view id);

// Every unlock, by unlocked date text then id.
Result<std::vector<AchievementUnlock>> list_achievement_unlocks(Database& db);

// The whole ledger, shown or not, in ledger order: date, then awarded, then key.
Result<std::vector<XpEvent>> list_xp_events(Database& db);

// The events not shown yet whose kind is one of `kinds` (every kind when empty), in ledger
// order, marked shown in one transaction. Events of other kinds stay unshown. On failure
// nothing is marked.
Result<std::vector<XpEvent>> take_unshown_xp_events(Database& db, std::span<const std::string> kinds);

// Stores the events whose keys are new, in one transaction, all with one `awarded` time
// (the clock read once, RFC 3339 UTC); a key already stored, or repeated in the batch,
// is left as it is. Returns how many rows were added. On failure nothing is stored.
Result<std::int64_t> insert_xp_events(Database& db, std::span<const XpEvent> events,
                                      const Clock& clock = default_clock());

// Marks the unlocks of these keys as celebrated, in one transaction (all or none); a key
// without an unlock is passed over.
Status mark_achievements_seen(Database& db, std::span<const std::string> ids);

// "The card could not be saved": a card write that left no card behind.
CoreError card_not_saved_error();
// "This card is no longer in your Showcase": a change asked of a card that is gone.
CoreError card_missing_error();

}  // namespace showcase
}  // namespace quillmark::core
