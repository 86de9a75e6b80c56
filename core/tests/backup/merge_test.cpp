// The merge frame and the row steps: a dry run that changes nothing and counts what a merge
// adds, accounts matched by name, tags by label and custom goals by period and label with
// every reference following them, settings that would not read skipped, and failures that
// leave the database and both screenshot folders exactly as they were.
#include "core/backup/merge.h"

#include <cerrno>

#include "core/atomic_file.h"
#include "merge_fixture.h"

using namespace quillmark::testing_merge;
using quillmark::fixtures::error_of;

namespace {

// Runs the whole merge against small hand-made databases and checks its counts, the resulting live
// rows and the files. Most tests seed both sides, call merge() in keep or overwrite mode and
// compare exact rows, so a wrong match shows up as a wrong id. Tests of dry runs and failures take
// a dump of the live database first and expect the same text afterwards. Where a test merges
// twice, the second run starts from what the first one left, so the order of the calls is part of
// the test.
class BackupMerge : public MergeFixture {};

// Compared as text, which also fixes the order of the kinds. The two trades and the account come
// from the test; the five goals are the defaults that a newly opened database already holds.
constexpr std::string_view kOwnCopyCounts =
    R"({"trades":{"added":0,"existing":2},"screenshots":{"added":0,"existing":0},)"
    R"("journalDays":{"added":0,"existing":0},"recaps":{"added":0,"existing":0},)"
    R"("goals":{"added":0,"existing":5},"goalChecks":{"added":0,"existing":0},)"
    R"("strategies":{"added":0,"existing":0},"accounts":{"added":0,"existing":1},)"
    R"("tags":{"added":0,"existing":0},"settings":{"added":0,"existing":0},)"
    R"("showcaseCards":{"added":0,"existing":0}})";

}  // namespace

TEST_F(BackupMerge, OwnCopyAddsNothingAndDryRunChangesNothing) {
  exec(live, "INSERT INTO accounts(account_id,name,created) VALUES ('acc-1','Main','2024-01-01')");
  // The entries differ as well as the ids, so the two trades are not twins of each other by
  // signature either.
  add_trade(live, make_trade("acc-1", "", 5000, "11111111-1111-4111-8111-111111111111"));
  add_trade(live, make_trade("acc-1", "", 5001, "22222222-2222-4222-8222-222222222222"));
  // VACUUM INTO needs a target that is missing or empty, so backup() must not be called before
  // this. It copies the rows as they are now, so the inserts have to come first.
  ASSERT_TRUE(live.execute("VACUUM INTO ?1", backup_path.string()));
  // No screenshot row names either of these files, so the merge has no reason to copy the one or
  // delete the other.
  write_file(shots / "live.png", "live");
  write_file(staged / "stray.png", "stray");

  const std::string before = dump(live);
  const auto live_files = folder(shots);
  const auto staged_files = folder(staged);

  auto dry = merge(false, true);
  ASSERT_TRUE(dry) << error_of(dry);
  EXPECT_EQ(bj::serialize(*dry), kOwnCopyCounts);
  EXPECT_EQ(dump(live), before);
  // The dump reads over the same connection and would not reveal a transaction that was left open.
  EXPECT_FALSE(live.in_transaction());

  auto real = merge(false);
  ASSERT_TRUE(real) << error_of(real);
  // The counts of a dry run have to be the ones the real merge then reports.
  EXPECT_EQ(*real, *dry);
  EXPECT_EQ(dump(live), before);
  EXPECT_EQ(folder(shots), live_files);
  EXPECT_EQ(folder(staged), staged_files);
}

// "Main" finds "main" whatever the case, so the backup's b1 becomes l1. The five account tables
// and the trade all name b1 in the backup and must arrive under l1.
TEST_F(BackupMerge, AccountMatchedByNameBringsItsRowsUnderTheLiveId) {
  exec(live, "INSERT INTO accounts(account_id,name,broker,created) VALUES ('l1','main','Live broker','live-created')");
  exec(backup(), R"(
    INSERT INTO accounts(account_id,name,broker,created) VALUES ('b1','Main','Backup broker','backup-created');
    INSERT INTO accounts(account_id,name,created) VALUES ('b2','','x');
    INSERT INTO account_balances VALUES ('b1', 25000, 'u');
    INSERT INTO account_rule_settings(account_id,trading_day_start,stage) VALUES ('b1','17:00','funded');
    INSERT INTO account_rule_versions VALUES ('b1','maxLossPerTrade','0000-01-01','{"limit":1}');
    INSERT INTO pending_fills(account_id,symbol,fills) VALUES ('b1','NQ','[]');
    INSERT INTO import_fill_ids VALUES ('b1','F-1','batch-1');
  )");
  add_trade(backup(), make_trade("b1", "T-1"));

  // Keep has to run first, while b2 is still new: it counts one added and one existing. The
  // overwrite pass then finds both, giving none added and two existing. The single-row checks in
  // the loop also show that a second merge adds no duplicates.
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "keep");
    auto merged = merge(overwrite);
    // The unnamed account can't match by its empty name: it is new, then present by id.
    EXPECT_EQ(count(merged, "accounts"), (backup::MergeCount{overwrite ? 0u : 1u, overwrite ? 2u : 1u}));
    EXPECT_EQ(rows(live, "SELECT account_id FROM account_balances"), std::vector<std::string>{"l1"});
    EXPECT_EQ(rows(live, "SELECT account_id,stage FROM account_rule_settings"), std::vector<std::string>{"l1|funded"});
    EXPECT_EQ(rows(live, "SELECT account_id FROM account_rule_versions"), std::vector<std::string>{"l1"});
    EXPECT_EQ(rows(live, "SELECT account_id FROM pending_fills"), std::vector<std::string>{"l1"});
    EXPECT_EQ(rows(live, "SELECT account_id FROM import_fill_ids"), std::vector<std::string>{"l1"});
    EXPECT_EQ(rows(live, "SELECT account_id,ticket FROM trades"), std::vector<std::string>{"l1|T-1"});
  }
  // Keep left the live row alone the first time; overwrite took every column but the id
  // and the creation time.
  EXPECT_EQ(rows(live, "SELECT account_id,name,broker,created FROM accounts ORDER BY account_id"),
            (std::vector<std::string>{"b2||NULL|x", "l1|Main|Backup broker|live-created"}));
}

// The test above looks at the account row only after an overwrite, so what keep mode leaves behind
// is checked here.
TEST_F(BackupMerge, KeepModeLeavesTheLiveAccountRow) {
  exec(live, "INSERT INTO accounts(account_id,name,broker,created) VALUES ('l1','main','Live broker','c')");
  exec(backup(), "INSERT INTO accounts(account_id,name,broker,created) VALUES ('b1','MAIN','Backup broker','d')");
  auto merged = merge(false);
  EXPECT_EQ(count(merged, "accounts"), (backup::MergeCount{0, 1}));
  EXPECT_EQ(rows(live, "SELECT account_id,name,broker,created FROM accounts"),
            std::vector<std::string>{"l1|main|Live broker|c"});
}

// Covers two ways to reach a built-in tag: a custom tag whose label equals the built-in's in any
// case, and a row that carries the built-in's own id under another label.
TEST_F(BackupMerge, CustomTagLabelledLikeABuiltInBecomesTheBuiltIn) {
  exec(backup(), R"(
    INSERT INTO journal_tags VALUES ('c1','OVERSIZED',0,'x');
    INSERT INTO journal_tags VALUES ('oversized','Renamed built-in',0,'x');
    INSERT INTO journal_tags VALUES ('c2','Late entry',0,'x');
    INSERT INTO context_tags VALUES ('c3','news DAY',0,'x');
    INSERT INTO exit_reason_tags VALUES ('c4','Target HIT',0,'x');
  )");
  Trade t = make_trade("acc");
  // c1 turns into oversized, which the list already holds, so the three entries must shrink to
  // two: oversized and c2.
  t.mistakes = {"c1", "oversized", "c2"};
  t.context = {"c3"};
  t.exit_reason = "c4";
  add_trade(backup(), t);

  auto merged = merge(true);
  // Only c2 is added. The rows c1, oversized, c3 and c4 all stand for built-ins and count as
  // existing.
  EXPECT_EQ(count(merged, "tags"), (backup::MergeCount{1, 4}));
  EXPECT_EQ(rows(live, "SELECT id,label FROM journal_tags"), std::vector<std::string>{"c2|Late entry"});
  // Even in overwrite mode a tag that became a built-in leaves no row of its own in the live
  // tables.
  EXPECT_TRUE(rows(live, "SELECT id FROM context_tags").empty());
  EXPECT_TRUE(rows(live, "SELECT id FROM exit_reason_tags").empty());
  // Mistakes and context are stored as JSON lists, but the exit reason is a single id, so it is
  // replaced as plain text.
  EXPECT_EQ(rows(live, "SELECT mistakes,context,exit_reason FROM trades"),
            std::vector<std::string>{R"(["oversized","c2"]|["news-day"]|target)"});
}

TEST_F(BackupMerge, CustomTagsMatchLiveOnesByIdThenLabel) {
  exec(live, "INSERT INTO journal_tags VALUES ('l1','Late entry',0,'live-created')");
  // The first row renames l1 while the second matches l1 by its old label. Were b9 compared with
  // the list after the rename, "late ENTRY" would no longer equal "Late Entry!" and would be added
  // as a new tag.
  exec(backup(), R"(
    INSERT INTO journal_tags VALUES ('l1','Late Entry!',1,'backup-created');
    INSERT INTO journal_tags VALUES ('b9','late ENTRY',0,'x');
  )");
  Trade t = make_trade("acc");
  t.mistakes = {"b9"};
  add_trade(backup(), t);
  auto merged = merge(true);
  EXPECT_EQ(count(merged, "tags"), (backup::MergeCount{0, 2}));
  // The same id took the backup's label and flag and kept its creation time; the label
  // match was matched against the live list as it was before the step.
  EXPECT_EQ(rows(live, "SELECT * FROM journal_tags"), std::vector<std::string>{"l1|Late Entry!|1|live-created"});
  // No row b9 exists in the live list, so the trade has to point to l1.
  EXPECT_EQ(rows(live, "SELECT mistakes FROM trades"), std::vector<std::string>{R"(["l1"])"});
}

// The live and backup goals have different ids and match by period and by label in any case. Goal
// m1 carries the same label but is monthly, so it must stay a goal of its own.
TEST_F(BackupMerge, CustomGoalsMatchByPeriodAndLabel) {
  exec(live, R"(
    INSERT INTO personal_goals(id,period,kind,label,position,created) VALUES ('g-live','daily','custom','read the plan',2,'c');
    INSERT INTO goal_checks VALUES ('g-live','2024-01-01',0,'live');
  )");
  exec(backup(), R"(
    INSERT INTO personal_goals(id,period,kind,label,position,created) VALUES ('g-b','daily','custom','Read the plan',0,'c');
    INSERT INTO goal_checks VALUES ('g-b','2024-01-01',1,'backup');
    INSERT INTO goal_checks VALUES ('g-b','2024-01-02',1,'backup');
    INSERT INTO goal_versions VALUES ('g-b','2023-06-01',1,2);
    INSERT INTO personal_goals(id,period,kind,label,position,created) VALUES ('u1','daily','custom','Stop at two losses',0,'c');
    INSERT INTO personal_goals(id,period,kind,label,position,created) VALUES ('u2','daily','custom','Log every trade',1,'c');
    INSERT INTO personal_goals(id,period,kind,label,position,created,deleted) VALUES ('d1','daily','custom','Gone','7','c','2024-02-02');
    INSERT INTO personal_goals(id,period,kind,label,position,created) VALUES ('m1','monthly','custom','Read the plan',0,'c');
  )");

  auto merged = merge(false);
  // Five default goals and the matched one exist; u1, u2 and m1 are new; d1 counts nowhere.
  EXPECT_EQ(count(merged, "goals"), (backup::MergeCount{3, 6}));
  // The check of 2024-01-01 already exists once g-b is read as g-live, and keep leaves its done at
  // 0. The one of 2024-01-02 is new.
  EXPECT_EQ(count(merged, "goalChecks"), (backup::MergeCount{1, 1}));
  EXPECT_EQ(rows(live, "SELECT goal_id,period_key,done FROM goal_checks ORDER BY period_key"),
            (std::vector<std::string>{"g-live|2024-01-01|0", "g-live|2024-01-02|1"}));
  EXPECT_EQ(rows(live, "SELECT goal_id FROM goal_versions WHERE effective_from='2023-06-01'"),
            std::vector<std::string>{"g-live"});
  // The matched goal must not also arrive under its backup id.
  EXPECT_TRUE(rows(live, "SELECT id FROM personal_goals WHERE id='g-b'").empty());
  // Unmatched goals go after the live goals of their period, in backup order.
  EXPECT_EQ(rows(live, "SELECT id,position FROM personal_goals WHERE id IN ('u1','u2','d1','m1') ORDER BY id"),
            (std::vector<std::string>{"d1|5", "m1|1", "u1|3", "u2|4"}));
}

TEST_F(BackupMerge, OverwrittenGoalKeepsItsPlaceAndCreation) {
  // auto-journal is a default goal, present under the same id in both databases, so each side is
  // changed with an UPDATE instead of an insert.
  exec(live,
       "UPDATE personal_goals SET label='Mine', position=9, created='live' WHERE id='auto-journal'");
  exec(backup(), "UPDATE personal_goals SET label='Theirs', position=0, created='backup', deleted='2024-01-01' "
                 "WHERE id='auto-journal'");
  auto merged = merge(true);
  // A deleted goal is counted nowhere, present or not.
  EXPECT_EQ(count(merged, "goals"), (backup::MergeCount{0, 4}));
  // Label and deletion date come from the backup, while position 9 and the creation value stay
  // live.
  EXPECT_EQ(rows(live, "SELECT label,position,created,deleted FROM personal_goals WHERE id='auto-journal'"),
            std::vector<std::string>{"Theirs|9|live|2024-01-01"});
}

TEST_F(BackupMerge, KeyedTablesKeepOrOverwriteAndSkipUnreadableSettings) {
  exec(live, R"(
    INSERT INTO journal VALUES ('2024-01-01','live notes','');
    INSERT INTO settings VALUES ('theme','"dark"');
  )");
  // The value of "broken" is not valid JSON, so that setting is passed over and appears in no
  // count.
  exec(backup(), R"(
    INSERT INTO journal VALUES ('2024-01-01','backup notes','');
    INSERT INTO journal VALUES ('2024-01-02','new day','');
    INSERT INTO settings VALUES ('theme','"light"');
    INSERT INTO settings VALUES ('broken','x');
    INSERT INTO settings VALUES ('widgets','{"a":1}');
    INSERT INTO recaps(period,period_key,updated) VALUES ('weekly','2024-W01','u');
    INSERT INTO strategies(name,lookup_name,description,confluences,color,created) VALUES ('ORB','orb','','[]','red','c');
    INSERT INTO xp_events(key,kind,xp,date,awarded) VALUES ('trade:1','trade',10,'2024-01-01','a');
    INSERT INTO showcase_achievements VALUES ('first-trade','2024-01-01',0);
  )");
  // Has to be a dry run: a real one would already add the new rows, and the overwrite below would
  // then count two existing settings instead of one added and one existing.
  auto keep = merge(false, true);
  EXPECT_EQ(count(keep, "journalDays"), (backup::MergeCount{1, 1}));
  EXPECT_EQ(count(keep, "settings"), (backup::MergeCount{1, 1}));
  EXPECT_EQ(count(keep, "recaps"), (backup::MergeCount{1, 0}));
  EXPECT_EQ(count(keep, "strategies"), (backup::MergeCount{1, 0}));

  auto merged = merge(true);
  // Same numbers as in keep mode: overwriting changes what is written to the theme row, not how it
  // is counted.
  EXPECT_EQ(count(merged, "settings"), (backup::MergeCount{1, 1}));
  EXPECT_EQ(rows(live, "SELECT * FROM journal ORDER BY date"),
            (std::vector<std::string>{"2024-01-01|backup notes|", "2024-01-02|new day|"}));
  EXPECT_EQ(rows(live, "SELECT * FROM settings ORDER BY key"),
            (std::vector<std::string>{"theme|\"light\"", "widgets|{\"a\":1}"}));
  // These two tables have no kind of their own in the counts, so only their rows can show that
  // they were merged.
  EXPECT_EQ(rows(live, "SELECT count(*) FROM xp_events"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows(live, "SELECT count(*) FROM showcase_achievements"), std::vector<std::string>{"1"});
}

TEST_F(BackupMerge, TextThatIsNotUtf8EndsTheMergeWithNothingMerged) {
  // This setting and the trade below are fine by themselves and could be merged, so an unchanged
  // live database shows that the merge takes all or nothing.
  exec(backup(), "INSERT INTO settings VALUES ('theme','\"light\"')");
  add_trade(backup(), make_trade("acc", "T-1", 5000));
  // The CAST matters: without it SQLite would store the bytes as a BLOB, not as text that fails to
  // decode.
  exec(backup(), "INSERT INTO journal VALUES ('2024-01-01', CAST(X'c328' AS TEXT), '')");
  const std::string before = dump(live);
  EXPECT_EQ(error_of(merge(true)), "Invalid data: the backup's journal table holds text that is not UTF-8");
  EXPECT_EQ(dump(live), before);

  // In the trades table, whichever column holds it, and also when an earlier trade was
  // already merged or cannot be read at all.
  exec(backup(), "DELETE FROM journal");
  add_trade(backup(), make_trade("acc", "T-2", 5000));
  for (const char* damage : {"notes=CAST(X'ff' AS TEXT)", "fills=CAST(X'5b22ff225d' AS TEXT)",
                             "quantity=CAST(X'ff' AS TEXT)"}) {
    // The first round leaves T-1 readable; the second cuts its flags short so they do not parse.
    // The UTF-8 error of T-2 must be reported either way.
    for (const char* first : {"", "flags='['"}) {
      // Fetched anew in each round because merge() closes the backup.
      Database& b = backup();
      // Clears the damage of the round before in both trades; otherwise an old bad cell could
      // cause the error in place of the new one.
      exec(b, "UPDATE trades SET notes='', fills='null', quantity=1, flags='[]'");
      exec(b, std::string("UPDATE trades SET ") + damage + " WHERE ticket='T-2'");
      if (*first) exec(b, std::string("UPDATE trades SET ") + first + " WHERE ticket='T-1'");
      EXPECT_EQ(error_of(merge(false)), "Invalid data: the backup's trades table holds text that is not UTF-8")
          << damage << " " << first;
      EXPECT_EQ(dump(live), before);
      EXPECT_FALSE(live.in_transaction());
    }
  }
}

// Three screenshots with a thumbnail each make six copies. The fault hits the fourth, so the three
// files copied before it must be removed again.
TEST_F(BackupMerge, FailedCopyLeavesNoFileAndNoRow) {
  std::int64_t row = add_trade(backup(), make_trade("acc", "T-1", 5000));
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    add_screenshot(backup(), "s" + n, row, "shot" + n + ".png", "thumb" + n + ".jpg");
    write_file(staged / ("shot" + n + ".png"), "image " + n);
    write_file(staged / ("thumb" + n + ".jpg"), "thumb " + n);
  }
  write_file(shots / "other.png", "live");
  const std::string before = dump(live);
  const auto live_files = folder(shots);

  std::vector<std::size_t> tried;
  // The hook gets the index of the copy and returns an errno to make it fail, or 0 to let it go
  // ahead.
  backup::set_merge_copy_fault([&](std::size_t index, const fs::path&) {
    tried.push_back(index);
    return index == 3 ? EIO : 0;
  });
  auto merged = merge(false);
  // Cleared at once, since the lambda refers to a local of this test and the second merge has to
  // run without it.
  backup::set_merge_copy_fault({});
  EXPECT_TRUE(error_of(merged).starts_with("File error: ")) << error_of(merged);
  // The merge stops at the first failure, so copies 4 and 5 are not tried.
  EXPECT_EQ(tried, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(folder(shots), live_files);
  EXPECT_EQ(dump(live), before);

  // With the fault gone the same merge copies all six files.
  auto again = merge(false);
  EXPECT_EQ(count(again, "screenshots"), (backup::MergeCount{3, 0}));
  auto files = folder(shots);
  // The six copied files and other.png, which was there before.
  EXPECT_EQ(files.size(), 7u);
  EXPECT_EQ(files["thumb2.jpg"], "thumb 2");
}

TEST_F(BackupMerge, CopiesMakeTheLiveFolderWhenItIsMissing) {
  std::int64_t row = add_trade(backup(), make_trade("acc", "T-1", 5000));
  add_screenshot(backup(), "s1", row, "a.png", "a-thumb.png");
  write_file(staged / "a.png", "A");
  // Works because the fixture's folder is still empty; fs::remove refuses a folder with files in
  // it.
  fs::remove(shots);
  backup::set_merge_copy_fault([](std::size_t, const fs::path&) { return EIO; });
  // Any error will do here; what counts is the state of the folder afterwards.
  EXPECT_NE(error_of(merge(false)), "(ok)");
  backup::set_merge_copy_fault({});
  // A failed merge must not leave behind a folder that was missing when it began.
  EXPECT_FALSE(fs::exists(shots));

  ASSERT_TRUE(merge(false));
  // The missing thumbnail file is no error: the row is written, nothing copied for it.
  EXPECT_EQ(folder(shots), (std::map<std::string, std::string>{{"a.png", "A"}}));
  EXPECT_EQ(rows(live, "SELECT file_name,thumb_name FROM trade_screenshots"),
            std::vector<std::string>{"a.png|a-thumb.png"});
}

TEST_F(BackupMerge, MissingBackupFileFailsBeforeAnythingStarts) {
  // merge() reads this member, so the new path takes effect. Do not call backup() in this test: it
  // would create the file.
  backup_path = dir / "nowhere.sqlite3";
  EXPECT_TRUE(error_of(merge(false)).starts_with("Database error: ")) << error_of(merge(false));
  EXPECT_FALSE(live.in_transaction());
}
