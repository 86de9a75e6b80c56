// The trade steps of a backup merge: which backup trades are recognised and which live trade
// they take, trade and lesson cards following their trade to its live row index, and
// screenshots brought over under free ids and file names, with an overwritten trade's old
// screenshots gone and their files deleted only once nothing names them.
#include "core/backup/merge_trades.h"

#include "merge_fixture.h"

using namespace quillmark::testing_merge;
using quillmark::fixtures::error_of;

namespace {

// Checks how a backup trade finds its live twin and what then has to move with it. The first two
// tests call the key, tag list and file name helpers directly; the others run a full merge through
// the fixture. Rows are often moved to chosen indexes, so that a card or screenshot still tied to
// the backup's index would be noticed. Where keep and overwrite are compared, keep runs first,
// because it leaves recognised trades untouched for the overwrite that follows.
class TradeMerge : public MergeFixture {};

// Shared by a live and a backup trade whose accounts differ, so only the id can bring them
// together.
constexpr std::string_view kId = "33333333-3333-4333-8333-333333333333";

}  // namespace

TEST(TradeMergeKeys, KeysFollowIdTicketAndSignature) {
  Trade all = make_trade("acc", "T-9", 5000, "id-1");
  auto keys = backup::trade_merge_keys(all);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], "id:id-1");
  EXPECT_EQ(keys[1], "ticket:acc:T-9");
  // Only the start is compared, up to the entry price; the rest of the signature is left open.
  EXPECT_TRUE(keys[2].starts_with("sig:acc:[\"2024-03-04 09:30:00\",\"ES\",5000")) << keys[2];
  EXPECT_EQ(backup::trade_merge_keys(make_trade("acc", "T-9")), std::vector<std::string>{"ticket:acc:T-9"});
  // With no id, no ticket and no entry there is nothing to build a key from, and the list is
  // empty.
  EXPECT_TRUE(backup::trade_merge_keys(make_trade("acc")).empty());

  // c1 becomes oversized and absorbs the second entry, x has no mapping and stays, and c2 becomes
  // c3 and absorbs the last one. Five entries end as three, in the order they first appear.
  backup::IdMap map{{"c1", "oversized"}, {"c2", "c3"}};
  EXPECT_EQ(backup::remap_tag_list({"c1", "oversized", "x", "c2", "c3"}, map),
            (std::vector<std::string>{"oversized", "x", "c3"}));
}

TEST(TradeMergeKeys, ScreenshotNamesStayFreeAndChecked) {
  quillmark::fixtures::TempDir dir;
  std::ofstream(dir / "taken.png") << "x";
  // Carried from call to call: each name handed out is added, so a later file cannot get it even
  // though nothing is on disk yet.
  std::unordered_set<std::string> chosen;
  EXPECT_EQ(backup::choose_screenshot_name("free.jpg", chosen, dir.path()).value_or(""), "free.jpg");
  struct Case {
    std::string name, suffix;
  };
  // taken.png is on disk and free.jpg was handed out above, so both get new names. The first
  // "bare" is free and the second is not.
  for (const Case& c : {Case{"taken.png", ".png"}, Case{"free.jpg", ".jpg"}, Case{"bare", ".png"},
                        Case{"bare", ".png"}}) {
    auto target = backup::choose_screenshot_name(c.name, chosen, dir.path());
    ASSERT_TRUE(target) << error_of(target);
    // "bare" is free the first time only.
    if (c.name == "bare" && target->size() == 4) continue;
    // A UUID is 36 characters long, so a replacement for taken.png has 40. A name without an
    // extension gets ".png".
    EXPECT_EQ(target->size(), 36 + c.suffix.size()) << *target;
    EXPECT_TRUE(target->ends_with(c.suffix)) << *target;
  }
  // free.jpg, the new names for taken.png and free.jpg, "bare", and the new name for its repeat.
  EXPECT_EQ(chosen.size(), 5u);
  for (std::string bad : {"", "../x.png", "a/b.png", "a b.png", "."})
    EXPECT_EQ(error_of(backup::choose_screenshot_name(bad, chosen, dir.path())), "Invalid screenshot file") << bad;
}

TEST_F(TradeMerge, TradesAreRecognisedByIdTicketOrSignature) {
  // No entry is given here or for the ticket trade below, so neither has a signature and each can
  // match only by the key it tests.
  std::int64_t by_id = add_trade(live, make_trade("acc", "", std::nullopt, std::string(kId)));
  std::int64_t by_ticket = add_trade(live, make_trade("acc", "T-1"));
  std::int64_t first_sig = add_trade(live, make_trade("acc", "", 5000));
  add_trade(live, make_trade("acc", "", 5000));  // same signature, later row

  Trade same_id = make_trade("other", "", std::nullopt, std::string(kId));
  same_id.notes = "from the backup";
  add_trade(backup(), same_id);
  Trade same_ticket = make_trade("acc", "T-1");
  same_ticket.notes = "ticket twin";
  add_trade(backup(), same_ticket);
  add_trade(backup(), make_trade("acc-2", "T-1"));  // another account's ticket
  std::int64_t keyless = add_trade(backup(), make_trade("acc", ""));
  exec(backup(), "UPDATE trades SET trade_id='' WHERE row_index=" + std::to_string(keyless));  // nothing to know it by
  Trade same_sig = make_trade("acc", "", 5000);
  same_sig.notes = "signature twin";
  add_trade(backup(), same_sig);

  auto keep = merge(false);
  // The id, ticket and signature twins are the three existing trades. The ticket of the other
  // account and the trade without keys are the two added.
  EXPECT_EQ(count(keep, "trades"), (backup::MergeCount{2, 3}));
  // Only the backup trades that have a live twin carry notes, so any note found here would mean
  // that keep had rewritten a row.
  EXPECT_EQ(rows(live, "SELECT row_index,notes FROM trades WHERE notes<>'' ORDER BY row_index").size(), 0u);
  // first_sig + 1 is the second signature twin, the last row before the merge, so the rows after
  // it are the ones just inserted.
  EXPECT_EQ(rows(live, "SELECT account_id,ticket FROM trades WHERE row_index>" + std::to_string(first_sig + 1) +
                           " ORDER BY row_index"),
            (std::vector<std::string>{"acc-2|T-1", "acc|"}));

  // Overwrite rewrites each recognised trade in place. The other account's trade is now
  // known by its trade id; the one without any key is inserted again.
  auto over = merge(true);
  // The three twins and the acc-2 trade added by the first merge make four existing.
  EXPECT_EQ(count(over, "trades"), (backup::MergeCount{1, 4}));
  // The signature twin lands on the lower of the two matching rows, and the trade matched by id
  // takes over the backup's account "other".
  EXPECT_EQ(rows(live, "SELECT row_index,account_id,notes FROM trades WHERE notes<>'' ORDER BY row_index"),
            (std::vector<std::string>{std::to_string(by_id) + "|other|from the backup",
                                      std::to_string(by_ticket) + "|acc|ticket twin",
                                      std::to_string(first_sig) + "|acc|signature twin"}));
  EXPECT_EQ(rows(live, "SELECT trade_id FROM trades WHERE row_index=" + std::to_string(by_id)),
            std::vector<std::string>{std::string(kId)});
}

TEST_F(TradeMerge, DifferentTicketsAreNeverTheSameTrade) {
  add_trade(live, make_trade("acc", "T-1", 5000));
  std::int64_t no_ticket = add_trade(live, make_trade("acc", "", 5000));
  add_trade(backup(), make_trade("acc", "T-2", 5000));  // same signature, its own ticket
  add_trade(backup(), make_trade("acc", "", 5000));     // no ticket: the first signature twin
  auto merged = merge(false);
  // T-2 may not take T-1, whose ticket differs, but it can take the live trade without a ticket.
  // The ticketless backup trade takes the first twin, T-1, so nothing is added.
  EXPECT_EQ(count(merged, "trades"), (backup::MergeCount{0, 2}));

  // Without the ticketless live trade the ticketed backup trade is new.
  exec(live, "DELETE FROM trades WHERE row_index=" + std::to_string(no_ticket));
  auto again = merge(false);
  // Now T-2 finds only T-1 and is added, while the ticketless backup trade still matches T-1.
  EXPECT_EQ(count(again, "trades"), (backup::MergeCount{1, 1}));
  EXPECT_EQ(rows(live, "SELECT ticket FROM trades ORDER BY row_index"), (std::vector<std::string>{"T-1", "T-2"}));
}

// Backup trades are compared with the live trades from before the merge. If the first T-5 counted
// once inserted, the second would be taken for it and the result would be one added and one
// existing.
TEST_F(TradeMerge, BackupRepeatsWithoutLiveTwinAreAllInserted) {
  add_trade(backup(), make_trade("acc", "T-5", 5000));
  add_trade(backup(), make_trade("acc", "T-5", 5000));
  EXPECT_EQ(count(merge(false), "trades"), (backup::MergeCount{2, 0}));
}

TEST_F(TradeMerge, CardsFollowTheirTradeToItsLiveRow) {
  // Backup trade 12 becomes live trade 40.
  std::int64_t b = add_trade(backup(), make_trade("acc", "T-12"));
  move_trade(backup(), b, 12);
  std::int64_t l = add_trade(live, make_trade("acc", "T-0"));
  // The next free row index is then 40, which is where the merge puts the new trade.
  move_trade(live, l, 39);
  // Trade 12 is the only trade in the backup, so the card for 77 has nothing to follow and is
  // dropped. "+-12" is not a number and "2024-W02" belongs to a weekly card, so both references
  // stay as they are.
  exec(backup(), R"(
    INSERT INTO showcase_cards(id,kind,reference,note,created) VALUES ('trade-12','lesson','12','backup lesson','c');
    INSERT INTO showcase_cards(id,kind,reference,note,created) VALUES ('trade-77','trade','77','orphan','c');
    INSERT INTO showcase_cards(id,kind,reference,note,created) VALUES ('plus','trade','+-12','not a number','c');
    INSERT INTO showcase_cards(id,kind,reference,note,created) VALUES ('week','weekly','2024-W02','week','c');
  )");

  auto keep = merge(false, true);
  // Three cards, as the orphan is not counted. The dry run must agree with the real merge below.
  EXPECT_EQ(count(keep, "showcaseCards"), (backup::MergeCount{3, 0}));
  auto merged = merge(false);
  EXPECT_EQ(count(merged, "showcaseCards"), (backup::MergeCount{3, 0}));
  // Both the id and the reference of the moved card change from 12 to 40.
  EXPECT_EQ(rows(live, "SELECT id,kind,reference,note FROM showcase_cards ORDER BY id"),
            (std::vector<std::string>{"plus|trade|+-12|not a number", "trade-40|lesson|40|backup lesson",
                                      "week|weekly|2024-W02|week"}));

  // Trade 12 is live trade 40 now: its card is there already and keep leaves it.
  exec(live, "UPDATE showcase_cards SET note='live note' WHERE id='trade-40'");
  auto keep_again = merge(false);
  EXPECT_EQ(count(keep_again, "showcaseCards"), (backup::MergeCount{0, 3}));
  EXPECT_EQ(rows(live, "SELECT note FROM showcase_cards WHERE id='trade-40'"), std::vector<std::string>{"live note"});
}

// The cards have different ids in their own databases, trade-12 and trade-40, and collide only
// once the backup's card is moved to live row 40.
TEST_F(TradeMerge, OverwriteReplacesTheCardOfTheSameLiveTrade) {
  std::int64_t b = add_trade(backup(), make_trade("acc", "T-12"));
  move_trade(backup(), b, 12);
  std::int64_t l = add_trade(live, make_trade("acc", "T-12"));
  move_trade(live, l, 40);
  exec(live, "INSERT INTO showcase_cards(id,kind,reference,note,created) VALUES ('trade-40','trade','40','live','c')");
  exec(backup(),
       "INSERT INTO showcase_cards(id,kind,reference,note,created) VALUES ('trade-12','trade','12','backup','c')");
  EXPECT_EQ(count(merge(false), "showcaseCards"), (backup::MergeCount{0, 1}));
  EXPECT_EQ(rows(live, "SELECT note FROM showcase_cards"), std::vector<std::string>{"live"});
  EXPECT_EQ(count(merge(true), "showcaseCards"), (backup::MergeCount{0, 1}));
  // The backup's note replaces the live one in the same row; no second card appears.
  EXPECT_EQ(rows(live, "SELECT id,reference,note FROM showcase_cards"), std::vector<std::string>{"trade-40|40|backup"});
}

TEST_F(TradeMerge, OverwriteReplacesARecognisedTradesScreenshots) {
  std::int64_t l = add_trade(live, make_trade("acc", "T-1"));
  std::int64_t other = add_trade(live, make_trade("acc", "T-2"));
  add_screenshot(live, "live-1", l, "old.png", "old-thumb.png");
  add_screenshot(live, "shared", other, "kept.png", "kept-thumb.png");
  // This row goes away with the overwrite, but kept.png must stay because the screenshot of T-2
  // names it too.
  add_screenshot(live, "live-2", l, "kept.png", "gone-thumb.png");  // names another row's file
  // Each live file holds its own name and each staged file has "b:" in front, so the contents tell
  // which side a file came from. No row names "bare" in the live folder.
  for (const char* f : {"old.png", "old-thumb.png", "kept.png", "kept-thumb.png", "gone-thumb.png", "bare"})
    write_file(shots / f, f);

  std::int64_t b = add_trade(backup(), make_trade("acc", "T-1"));
  add_screenshot(backup(), "shared", b, "kept.png", "bare");  // id and both names taken live
  add_screenshot(backup(), "fresh", b, "new.png", "new-thumb.png");
  for (const char* f : {"kept.png", "bare", "new.png", "new-thumb.png"}) write_file(staged / f, std::string("b:") + f);

  const std::string before = dump(live);
  auto dry = merge(true, true);
  // The replaced screenshots of the recognised trade do not count as existing, so both backup rows
  // are added.
  EXPECT_EQ(count(dry, "screenshots"), (backup::MergeCount{2, 0}));
  EXPECT_EQ(dump(live), before);
  EXPECT_EQ(folder(shots).size(), 6u);

  auto merged = merge(true);
  EXPECT_EQ(count(merged, "screenshots"), (backup::MergeCount{2, 0}));
  // Sorted by rowid, so the rows come in the order they were inserted: the backup's "shared"
  // first, then "fresh".
  auto got = rows(live, "SELECT id,row_index,file_name,thumb_name FROM trade_screenshots WHERE row_index=" +
                            std::to_string(l) + " ORDER BY rowid");
  ASSERT_EQ(got.size(), 2u);
  // The taken id got a new one; the taken names a new UUID name with their extension, a
  // name without one ".png".
  auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, '|');) out.push_back(c);
    return out;
  };
  auto first = cells(got[0]);
  EXPECT_EQ(first[0].size(), 36u);
  EXPECT_NE(first[0], "shared");
  // 36 characters of UUID and ".png".
  EXPECT_EQ(first[2].size(), 40u);
  EXPECT_TRUE(first[2].ends_with(".png"));
  EXPECT_EQ(first[3].size(), 40u);
  EXPECT_TRUE(first[3].ends_with(".png"));
  EXPECT_EQ(cells(got[1]), (std::vector<std::string>{"fresh", std::to_string(l), "new.png", "new-thumb.png"}));

  auto files = folder(shots);
  EXPECT_FALSE(files.contains("old.png"));
  EXPECT_FALSE(files.contains("old-thumb.png"));
  EXPECT_FALSE(files.contains("gone-thumb.png"));
  EXPECT_EQ(files["kept.png"], "kept.png");  // still the other trade's screenshot
  EXPECT_EQ(files[first[2]], "b:kept.png");
  EXPECT_EQ(files[first[3]], "b:bare");
  EXPECT_EQ(files["new.png"], "b:new.png");
  // The backup's file of the same name was copied under a new one, so the live file keeps its
  // contents.
  EXPECT_EQ(files["bare"], "bare");
  // Six live files less the three deleted ones, and four copied from the backup.
  EXPECT_EQ(files.size(), 7u);
}

// Keep adds no screenshots to a recognised trade: "missing" is neither written nor counted, while
// "new" comes along with its new trade T-2. No image files are staged, which is not an error.
TEST_F(TradeMerge, KeepCountsOnlyScreenshotsTheAppHas) {
  std::int64_t l = add_trade(live, make_trade("acc", "T-1"));
  add_screenshot(live, "same", l, "a.png", "a-t.png");
  std::int64_t b = add_trade(backup(), make_trade("acc", "T-1"));
  add_screenshot(backup(), "same", b, "a.png", "a-t.png");
  add_screenshot(backup(), "missing", b, "b.png", "b-t.png");
  std::int64_t n = add_trade(backup(), make_trade("acc", "T-2"));
  add_screenshot(backup(), "new", n, "c.png", "c-t.png");
  auto merged = merge(false);
  EXPECT_EQ(count(merged, "screenshots"), (backup::MergeCount{1, 1}));
  EXPECT_EQ(rows(live, "SELECT id FROM trade_screenshots ORDER BY id"), (std::vector<std::string>{"new", "same"}));
}

TEST_F(TradeMerge, BadScreenshotNameEndsTheMerge) {
  std::int64_t b = add_trade(backup(), make_trade("acc", "T-1"));
  add_screenshot(backup(), "s", b, "../escape.png", "t.png");
  const std::string before = dump(live);
  // The name is checked in a dry run too, so the preview fails in the same way a real merge would.
  EXPECT_EQ(error_of(merge(false, true)), "Invalid screenshot file");
  EXPECT_EQ(dump(live), before);
}

TEST_F(TradeMerge, RowsOfAnOlderReleaseWithEmptyCellsAreMerged) {
  // An older release left every cell it had no value for NULL, the ratings included.
  exec(backup(), "INSERT INTO trades(symbol,account_id,trade_id) VALUES ('ES','acc','old-1')");
  auto merged = merge(false);
  EXPECT_EQ(count(merged, "trades"), (backup::MergeCount{1, 0}));
  // typeof shows that the rating is stored as a real number, not as NULL or an integer.
  EXPECT_EQ(rows(live, "SELECT symbol,trade_id,typeof(entry_quality),entry_quality,exit_quality,notes,mistakes "
                       "FROM trades"),
            std::vector<std::string>{"ES|old-1|real|0.0|0.0||[]"});
}
