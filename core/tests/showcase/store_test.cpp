// The showcase tables: cards, unlocks and the XP ledger as stored, read strictly, and the
// ledger's insert-once and take-once rules.
#include "core/showcase/store.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/sql.h"
#include "testing/memory_db.h"
#include "testing/workspace.h"

namespace quillmark::core::showcase {
namespace {

using fixtures::error_of;
using fixtures::value_of;

// Parameters put the date before the XP so that xp can default to 5, while the returned list needs
// key, kind, xp, date, label, ref. Swapping two strings here would still compile.
XpEvent event(std::string key, std::string kind, std::string date, std::int64_t xp = 5) {
  return {std::move(key), std::move(kind), xp, std::move(date), "label", "ref"};
}

// Counts from a fixed instant, so at(0) is written as 2023-11-14T22:13:20 in UTC and at(60) as
// 22:14:20.
TimePoint at(int seconds) { return TimePoint{} + std::chrono::seconds{1'700'000'000 + seconds}; }

// Keeps the order of the events, so comparing its result checks the sorting as well as the
// contents.
std::vector<std::string> keys_of(const std::vector<XpEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.key);
  return out;
}

// ASSERT_TRUE needs a void function and leaves just this helper when it fails; the calling test
// runs on with the card missing. Each card is stored pinned and not automatic, which the full
// comparison of a card further down relies on.
void add_card(Database& db, std::string_view id, std::string_view settings, std::string_view created,
              int removed = 0) {
  ASSERT_TRUE(db.execute("INSERT INTO showcase_cards(id,kind,style,reference,settings,note,pinned,auto,removed,created) "
                         "VALUES (?1,'trade','navy','12',?2,'good exit',1,0,?3,?4)",
                         id, settings, removed, created));
}

TEST(XpStore, InsertKeepsTheFirstOfEachKeyAndNeverChangesAStoredRow) {
  auto db = fixtures::memory_workspace();
  FixedClock clock(at(0));
  std::vector<XpEvent> batch = {event("k1", "trade", "2024-03-05"), event("k1", "trade", "2024-03-01", 99),
                                event("k2", "goal", "2024-03-05")};
  // Three events but two keys, so the count is of rows stored and not of events passed in.
  EXPECT_EQ(value_of(insert_xp_events(db, batch, clock)), 2);
  // Moving the clock makes a rewrite visible: a row touched by the second insert would show
  // 22:14:20 in its awarded column.
  clock.set(at(60));
  EXPECT_EQ(value_of(insert_xp_events(db, batch, clock)), 0);
  EXPECT_EQ(value_of(insert_xp_events(db, std::vector<XpEvent>{}, clock)), 0);

  auto stored = value_of(list_xp_events(db));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], batch[0]);  // the second k1 (other date and amount) was ignored
  EXPECT_EQ(stored[1], batch[2]);
  // The awarded time is not among the fields of an XpEvent built above, so it is read from the
  // table directly.
  auto awarded = value_of(db.query_list("SELECT awarded FROM xp_events",
                                        [](const Statement& r) { return std::string(r.column_text(0)); }));
  EXPECT_EQ(awarded, (std::vector<std::string>{"2023-11-14T22:13:20+00:00", "2023-11-14T22:13:20+00:00"}));
}

TEST(XpStore, LedgerOrderIsDateThenAwardedThenKey) {
  auto db = fixtures::memory_workspace();
  FixedClock clock(at(100));
  ASSERT_TRUE(insert_xp_events(db,
                               std::vector{event("b", "trade", "2024-03-05"), event("z", "day", "2024-03-04"),
                                           event("ab", "trade", "2024-03-05")},
                               clock));
  clock.set(at(50));  // an earlier awarded time sorts first within a date
  ASSERT_TRUE(insert_xp_events(db, std::vector{event("c", "trade", "2024-03-05")}, clock));
  clock.set(at(200));
  ASSERT_TRUE(insert_xp_events(db, std::vector{event("a", "trade", "2024-03-05")}, clock));
  // Each neighbour pair tests one sort key. "z" leads by its earlier date; "c" comes next because
  // it was awarded at 50 seconds; "ab" and "b" share 100 seconds and fall back to the key,
  // although "b" was inserted first; "a" is last at 200 seconds despite the smallest key.
  EXPECT_EQ(keys_of(value_of(list_xp_events(db))), (std::vector<std::string>{"z", "c", "ab", "b", "a"}));
}

TEST(XpStore, TakeUnshownMarksOnlyTheKindsAskedFor) {
  auto db = fixtures::memory_workspace();
  FixedClock clock(at(0));
  ASSERT_TRUE(insert_xp_events(db,
                               std::vector{event("t1", "trade", "2024-03-05"), event("g1", "goal", "2024-03-04"),
                                           event("t2", "trade", "2024-03-06"), event("r1", "recap", "2024-03-06")},
                               clock));

  // An empty list of kinds asks for events of every kind, not for none.
  std::vector<std::string> goal{"goal"}, trade{"trade"}, none;
  EXPECT_EQ(keys_of(value_of(take_unshown_xp_events(db, goal))), (std::vector<std::string>{"g1"}));
  EXPECT_EQ(keys_of(value_of(take_unshown_xp_events(db, trade))), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_TRUE(value_of(take_unshown_xp_events(db, trade)).empty());
  // The goal and trade events were marked by the earlier takes, so the unfiltered take finds just
  // the recap.
  EXPECT_EQ(keys_of(value_of(take_unshown_xp_events(db, none))), (std::vector<std::string>{"r1"}));
  EXPECT_TRUE(value_of(take_unshown_xp_events(db, none)).empty());

  // A shown event stays shown when its key is produced again.
  ASSERT_TRUE(insert_xp_events(db, std::vector{event("t1", "trade", "2024-03-05")}, clock));
  // The insert of "t1" is ignored because its key exists, so the row keeps its shown mark and the
  // ledger stays at four rows.
  EXPECT_TRUE(value_of(take_unshown_xp_events(db, none)).empty());
  EXPECT_EQ(value_of(list_xp_events(db)).size(), 4u);
}

TEST(XpStore, AFailedTakeMarksNothingAndAFailedInsertStoresNothing) {
  auto db = fixtures::memory_workspace();
  FixedClock clock(at(0));
  ASSERT_TRUE(insert_xp_events(db, std::vector{event("t1", "trade", "2024-03-05")}, clock));
  // The trigger aborts any update of the ledger, so the take fails when it marks the rows, and its
  // error text carries the trigger's own message.
  ASSERT_TRUE(db.execute_batch("CREATE TRIGGER no_shown BEFORE UPDATE ON xp_events BEGIN "
                               "SELECT RAISE(ABORT,'locked'); END;"));
  EXPECT_EQ(error_of(take_unshown_xp_events(db, std::vector<std::string>{})), "Database error: locked");
  ASSERT_TRUE(db.execute_batch("DROP TRIGGER no_shown;"));
  // The event comes back now, which shows that the failed take left it unshown.
  EXPECT_EQ(value_of(take_unshown_xp_events(db, std::vector<std::string>{})).size(), 1u);

  // The trigger refuses "k3" alone. "k2" goes in ahead of it in the same batch, so the failure
  // comes after one row was accepted, and that row has to be rolled back too.
  ASSERT_TRUE(db.execute_batch("CREATE TRIGGER no_k3 BEFORE INSERT ON xp_events WHEN NEW.key='k3' BEGIN "
                               "SELECT RAISE(ABORT,'refused'); END;"));
  EXPECT_EQ(error_of(insert_xp_events(db, std::vector{event("k2", "trade", "d"), event("k3", "trade", "d")}, clock)),
            "Database error: refused");
  // The one row is "t1"; "k2" is gone.
  EXPECT_EQ(value_of(list_xp_events(db)).size(), 1u);
  // The error path must also close its transaction, or later writes on this connection would land
  // inside it.
  EXPECT_FALSE(db.in_transaction());
}

TEST(XpStore, ColumnsOfTheWrongStorageClassFailTheRead) {
  auto db = fixtures::memory_workspace();
  // SQLite keeps text that it cannot turn into a number as text, so the insert succeeds and the
  // fault shows up when the row is read. Column indexes in the message count from zero.
  ASSERT_TRUE(db.execute_batch("INSERT INTO xp_events VALUES ('k','trade','five','d','','',0,'a');"));
  EXPECT_EQ(error_of(list_xp_events(db)), "Database error: Invalid column type Text at index: 2, name: xp");
}

TEST(ShowcaseCards, SettingsReadAsJsonOrNullAndEveryCardIsListed) {
  auto db = fixtures::memory_workspace();
  add_card(db, "c-empty", "", "2024-03-05T10:00:00+00:00");
  add_card(db, "c-bad", "x", "2024-03-05T09:00:00+00:00");
  // Shares its created time with "c-empty", so the id has to decide their order. It is also stored
  // as removed, and must still be listed.
  add_card(db, "c-spaced", R"( {"a":1} )", "2024-03-05T10:00:00+00:00", 1);

  auto cards = value_of(list_showcase_cards(db));
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].id, "c-bad");  // by created, then id
  EXPECT_EQ(cards[1].id, "c-empty");
  EXPECT_EQ(cards[2].id, "c-spaced");
  // Text that is not JSON and empty text both read as null instead of failing the list, unlike a
  // column of the wrong type.
  EXPECT_TRUE(cards[0].settings.is_null());
  EXPECT_TRUE(cards[1].settings.is_null());
  EXPECT_EQ(cards[2].settings, (boost::json::value{{"a", 1}}));
  EXPECT_EQ(cards[2], (ShowcaseCard{"c-spaced", "trade", "navy", "12", boost::json::value{{"a", 1}}, "good exit",
                                    true, false, true, "2024-03-05T10:00:00+00:00"}));

  auto removed = value_of(get_showcase_card(db, "c-spaced"));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->removed);
  // An unknown id is a successful read with no card, not an error.
  EXPECT_EQ(value_of(get_showcase_card(db, "missing")), std::nullopt);
}

TEST(ShowcaseCards, ABlobNoteFailsTheList) {
  auto db = fixtures::memory_workspace();
  add_card(db, "c1", "{}", "2024-03-05T10:00:00+00:00");
  // SQLite does not convert blobs, so the note stays a blob. Both readers give the same index, so
  // both must select note as their sixth column.
  ASSERT_TRUE(db.execute_batch("UPDATE showcase_cards SET note=X'00';"));
  EXPECT_EQ(error_of(list_showcase_cards(db)), "Database error: Invalid column type Blob at index: 5, name: note");
  EXPECT_EQ(error_of(get_showcase_card(db, "c1")), "Database error: Invalid column type Blob at index: 5, name: note");
}

TEST(AchievementUnlocks, ListedByDateThenId) {
  auto db = fixtures::memory_workspace();
  ASSERT_TRUE(db.execute_batch("INSERT INTO showcase_achievements VALUES ('sniper','2024-03-05',1),"
                               "('first-import','2024-03-05',0),('day-one','2024-03-01',0);"));
  // "sniper" was inserted first but ends last: "day-one" has the earlier date, and "first-import"
  // precedes it by id on the shared date.
  EXPECT_EQ(value_of(list_achievement_unlocks(db)),
            (std::vector<AchievementUnlock>{
                {"day-one", "2024-03-01", false}, {"first-import", "2024-03-05", false}, {"sniper", "2024-03-05", true}}));
  // One unreadable row fails the whole list; the two good rows are not returned on their own.
  ASSERT_TRUE(db.execute_batch("UPDATE showcase_achievements SET seen='yes' WHERE id='sniper';"));
  EXPECT_EQ(error_of(list_achievement_unlocks(db)), "Database error: Invalid column type Text at index: 2, name: seen");
}

TEST(ShowcaseErrors, TextsOfMissingCards) {
  EXPECT_EQ(describe_error(card_not_saved_error()), "The card could not be saved");
  EXPECT_EQ(describe_error(card_missing_error()), "This card is no longer in your Showcase");
}

}  // namespace
}  // namespace quillmark::core::showcase
