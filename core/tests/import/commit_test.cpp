/*
 * Runs imports from preview to commit on an in-memory database and reads the outcome back with
 * SQL. A preview is stored under an id; a commit takes that id, writes the trades, a receipt, the
 * column mapping and the account, and removes the stored preview. The first fixture serves the
 * tests of that cycle: repeated commits, refusals, rollback, choice of account and clean-up. The
 * second builds on it for duplicates, commissions and currencies, where each commit makes its own
 * preview first.
 */
#include "core/import/commit.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/model.h"
#include "core/import/preview.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

// The profits agree with the prices: 10 x (101 - 100) = 10 for the buy and 5 x (50 - 49) = 5 for
// the sell.
constexpr std::string_view kCsv =
    "Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-04 09:30:00,AAPL,Buy,10,100,101,10\n"
    "2024-03-04 10:00:00,AAPL,Sell,5,50,49,5";

class CommitTest : public ::testing::Test {
 protected:
  // Returns the id that a commit needs. A failed preview is recorded as a test failure and gives
  // an empty id, so the test runs on.
  std::string preview(std::string_view csv = kCsv, PreviewOptions options = {}) {
    auto r = preview_import(db, csv, nullptr, options);
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::string(json::parse(*r)->as_object().at("previewId").as_string()) : std::string();
  }
  // Overwrites the preview id and turns on the skipping of duplicates whatever the caller set. A
  // test that wants duplicates kept has to call commit_import itself.
  Result<std::string> commit(const std::string& id, CommitOptions options = {}) {
    options.preview_id = id;
    options.skip_duplicates = true;
    return commit_import(db, options);
  }
  // A failing query comes back as its error text, so it shows up in the comparison that uses it.
  // Only the first column of the row is read.
  std::string text(std::string_view sql) {
    auto r = db.query_row(sql, [](const Statement& row) { return std::string(row.column_text(0)); });
    return r ? *r : "error: " + r.error().message;
  }
  // Everything a commit may write, as one text.
  std::string state() {
    return text(
        "SELECT (SELECT count(*) FROM trades)||'|'||(SELECT count(*) FROM import_receipts)||'|'||"
        "(SELECT count(*) FROM import_previews)||'|'||(SELECT group_concat(key||'='||value,';') FROM settings)||'|'||"
        "(SELECT group_concat(account_id||':'||name||':'||file_timezone||':'||column_mapping,';') FROM accounts)");
  }
  // The test framework builds a new fixture for each test, so no test sees another's rows.
  Database db = fixtures::memory_workspace();
};

TEST_F(CommitTest, InsertsThePreviewOnceUnderOneBatch) {
  std::string id = preview();
  auto receipt = commit(id);
  ASSERT_TRUE(receipt) << receipt.error().message;
  auto v = json::parse(*receipt)->as_object();
  std::string batch(v.at("batchId").as_string());
  // The batch id is random, so it is taken from the reply and put back into the expected text;
  // everything else must match to the letter.
  EXPECT_EQ(*receipt, R"({"success":true,"count":2,"skippedDuplicates":0,"skippedPossibleDuplicates":0,"batchId":")" +
                          batch + "\"}");
  // 36 characters with a 4 at index 14 is the written form of a version 4 UUID.
  EXPECT_EQ(batch.size(), 36u);
  EXPECT_EQ(batch[14], '4');
  EXPECT_EQ(batch, text("SELECT lower(batch_id) FROM import_receipts"));

  // Fields map to column positions counted from 0, and a field the file lacks is null. "Profit" is
  // taken as the net figure, column 6.
  std::string mapping =
      R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":4,"exit":5,"fees":null,"netPnl":6,"initialStop":null,"target":null})";
  std::string account = text("SELECT account_id FROM accounts");
  // Two trades, one receipt and no preview left. The mapping is stored twice: on the new account,
  // and in the settings under the lower-cased header row. That key is itself a JSON array inside a
  // JSON object, hence the doubled escapes.
  EXPECT_EQ(state(), "2|1|0|importMappings={\"[\\\"date\\\",\\\"symbol\\\",\\\"side\\\",\\\"qty\\\",\\\"entry\\\",\\\"exit\\\",\\\"profit\\\"]\":" +
                         mapping + "}|" + account + ":Account 1:local:" + mapping);
  // The account's zone is local, so the times are stored as the file gives them.
  EXPECT_EQ(text("SELECT group_concat(import_batch||':'||account_id||':'||date_time,';') FROM trades"),
            batch + ":" + account + ":2024-03-04 09:30:00;" + batch + ":" + account + ":2024-03-04 10:00:00");

  // Again: the same reply, nothing written.
  std::string before = state();
  // The preview is already gone, so the id is now answered with the first commit's receipt, batch
  // id included.
  auto again = commit(id);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *receipt);
  EXPECT_EQ(state(), before);
}

TEST_F(CommitTest, RefusesWhatItCannotCommit) {
  std::string id = preview();
  std::string before = state();
  struct Case {
    std::string preview_id;
    std::optional<std::string> account, timezone;
    std::string error;
  };
  // The first case fails on the preview id, the other two on an option given with a valid id.
  const Case cases[] = {
      {"nope", std::nullopt, std::nullopt, "Import preview has expired. Preview the file again."},
      {id, "ghost", std::nullopt, "That account no longer exists. Choose another account."},
      {id, std::nullopt, "Mars/Base", "Unknown time zone: Mars/Base"},
  };
  for (const auto& c : cases) {
    CommitOptions options;
    options.account_id = c.account;
    options.timezone = c.timezone;
    auto r = commit(c.preview_id, options);
    ASSERT_FALSE(r) << c.error;
    // The expected text has no prefix here, unlike the database and data errors in later tests.
    EXPECT_EQ(describe_error(r.error()), c.error);
    EXPECT_EQ(state(), before);
  }
  // Still committable afterwards.
  EXPECT_TRUE(commit(id));
}

TEST_F(CommitTest, GoesToTheFirstAccountUnlessOneIsChosen) {
  // The values are given by position, so they must follow the column order of the accounts table.
  // The fourth is the file's time zone, unusable for a1.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts VALUES ('a1','Main','','Mars/Base','','','USD','{}','{}','null','t');"
      "INSERT INTO accounts VALUES ('a2','Other','','local','','','USD','{}','{}','null','t');"));
  Trade known;
  known.symbol = "ES";
  // No row in accounts has this id; the trade alone makes the account known.
  known.account = "trades-only";
  ASSERT_TRUE(insert_trade(db, known));
  // No choice, "all" and a blank id all lead to the first account. Each pass needs its own
  // preview, because a commit removes the one it used, and the skipping of duplicates keeps later
  // passes from adding the same trades again.
  for (std::optional<std::string> chosen : {std::optional<std::string>(), std::optional<std::string>("all"),
                                            std::optional<std::string>("   ")}) {
    CommitOptions options;
    options.account_id = chosen;
    auto r = commit(preview(), options);
    ASSERT_TRUE(r) << r.error().message;
  }
  // A stored zone that no longer parses, and an account known only from its trades: local time.
  EXPECT_EQ(text("SELECT group_concat(DISTINCT account_id||'@'||date_time) FROM trades WHERE symbol='AAPL'"),
            "a1@2024-03-04 09:30:00,a1@2024-03-04 10:00:00");
  CommitOptions trades_only;
  trades_only.preview_id = preview();
  // The spaces around the id are trimmed before the account is looked up.
  trades_only.account_id = " trades-only ";
  auto r = commit_import(db, trades_only);  // the same file once more: its duplicates kept
  ASSERT_TRUE(r) << r.error().message;
  // One of the file's two trades is at 09:30, so a single match shows that it reached this
  // account.
  EXPECT_EQ(text("SELECT count(*) FROM trades WHERE account_id='trades-only' AND date_time LIKE '2024-03-04 09:30%'"), "1");
  // Committing to an account known from its trades adds no row for it.
  EXPECT_EQ(text("SELECT count(*) FROM accounts"), "2");

  // A chosen zone is remembered on the account only; importTimezones is for broker formats.
  CommitOptions london;
  london.account_id = "a2";
  london.timezone = "Europe/London";
  ASSERT_TRUE(commit(preview(), london));
  // The same header row gives both accounts the same column mapping.
  EXPECT_EQ(text("SELECT file_timezone||'|'||column_mapping FROM accounts WHERE account_id='a2'"),
            "Europe/London|" + text("SELECT column_mapping FROM accounts WHERE account_id='a1'"));
  EXPECT_EQ(text("SELECT count(*) FROM settings WHERE key='importTimezones'"), "0");
}

TEST_F(CommitTest, HeaderRowsThatDifferInCaseShareOneMapping) {
  ASSERT_TRUE(commit(preview()));
  // Spaces and capitals are removed from the header before it becomes a key, so " DATE " and
  // "Date" agree.
  ASSERT_TRUE(commit(preview(" DATE ,symbol,SIDE,Qty,Entry,Exit,Profit \n2024-03-05,ES,Buy,1,1,2,1")));
  // json_each gives one row for each key of the stored object, so the length of the collected
  // array is the number of mappings.
  EXPECT_EQ(text("SELECT json_array_length(json_group_array(k.key)) FROM settings, json_each(settings.value) k "
                 "WHERE settings.key='importMappings'"),
            "1");
}

TEST_F(CommitTest, AFailureAfterTheTransactionBeganChangesNothing) {
  std::string id = preview();
  // The trigger aborts the first insert into trades, which makes the commit fail once its writing
  // is under way.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
  std::string before = state();
  auto r = commit(id);
  ASSERT_FALSE(r);
  // A failure inside SQLite gets the prefix "Database error: ".
  EXPECT_EQ(describe_error(r.error()), "Database error: refused by test");
  EXPECT_EQ(state(), before);
  // A transaction left open would swallow the statements that follow on this connection.
  EXPECT_FALSE(db.in_transaction());
  ASSERT_TRUE(db.execute_batch("DROP TRIGGER refuse"));
  // The same id works once the trigger is gone, because the failed commit did not use up the
  // preview.
  auto ok = commit(id);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "2");
}

// The importer previews a file to learn it, then with the mapping, then again for each
// changed choice; the commit of the last leaves none of them behind, and no preview of
// another file is touched.
TEST_F(CommitTest, LeavesNoPreviewOfTheCommittedFileBehind) {
  constexpr std::string_view kOther = "Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-05 09:30:00,MSFT,Buy,1,10,11,1";
  // Three previews of the same text and one of another file, each stored under its own id.
  std::string learnt = preview();
  std::string other = preview(kOther);
  std::string mapped = preview();
  std::string last = preview();
  auto previews = [&] { return text("SELECT group_concat(id,',') FROM import_previews"); };
  ASSERT_EQ(text("SELECT count(*) FROM import_previews"), "4");
  const std::string secure_delete = text("PRAGMA secure_delete");

  // A commit that fails keeps every preview, so the trader can try again.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
  ASSERT_FALSE(commit(last));
  EXPECT_EQ(text("SELECT count(*) FROM import_previews"), "4");
  ASSERT_TRUE(db.execute_batch("DROP TRIGGER refuse"));

  auto receipt = commit(last);
  ASSERT_TRUE(receipt) << receipt.error().message;
  // The commit removes previews by the file they came from, not just the one it was given.
  EXPECT_EQ(previews(), other);
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "2");
  EXPECT_EQ(text("PRAGMA secure_delete"), secure_delete);  // the connection's own setting is back
  // An earlier preview of the committed file is gone, as an expired one is.
  auto again = commit(mapped);
  // An earlier preview has no receipt of its own, so its id is simply unknown, whereas the
  // committed id on the last check still returns its receipt.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Import preview has expired. Preview the file again.");
  EXPECT_EQ(*commit(last), *receipt);
  (void)learnt;

  // The other file's preview commits as before, and then nothing is left.
  ASSERT_TRUE(commit(other));
  EXPECT_EQ(text("SELECT count(*) FROM import_previews"), "0");
  // Two trades from the first file and one from the other.
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "3");
}

TEST_F(CommitTest, AnImportMappingsSettingThatIsNotAnObjectFailsEveryCommit) {
  std::string id = preview();
  // The value is valid JSON; it is refused for being an array where an object keyed by header rows
  // is expected.
  ASSERT_TRUE(db.execute_batch("INSERT INTO settings VALUES ('importMappings','[1]')"));
  std::string before = state();
  auto r = commit(id);
  ASSERT_FALSE(r);
  // Stored data of the wrong shape is reported with the prefix "Invalid data: ".
  EXPECT_EQ(describe_error(r.error()), "Invalid data: invalid type: sequence, expected a map");
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace quillmark::core::import

namespace quillmark::core::import {
namespace {

// Duplicates, costs and currencies of a commit.
class CommitSettlementTest : public CommitTest {
 protected:
  // A failed preview is recorded and gives an empty object; reading a member with at() then throws
  // and ends the test.
  boost::json::object preview_reply(std::string_view csv, PreviewOptions options = {}) {
    auto r = preview_import(db, csv, nullptr, options);
    EXPECT_TRUE(r) << r.error().message;
    return r ? json::parse(*r)->as_object() : boost::json::object();
  }
  // Previews the file with default options and commits it at once. The caller's options therefore
  // reach only the commit, and any preview id in them is replaced.
  boost::json::object commit_with(std::string_view csv, CommitOptions options) {
    options.preview_id = std::string(preview_reply(csv).at("previewId").as_string());
    auto r = commit_import(db, options);
    EXPECT_TRUE(r) << r.error().message;
    return r ? json::parse(*r)->as_object() : boost::json::object();
  }
};

CommitOptions with_default_rate(double rate) {
  CommitOptions options;
  // The rates are optional, and emplace makes them present. Their mere presence is what counts as
  // rates given, even beside a skip.
  options.commissions.emplace();
  options.commissions->default_rate = rate;
  return options;
}

// Without a profit column the result must be worked out from the prices and the contract's point
// value.
constexpr std::string_view kEsCsv =
    "Date,Symbol,Side,Qty,Entry,Exit\n2024-03-04 10:00:00,ES,Buy,1,4500.00,4510\n"
    "2024-03-04 11:00:00,ES,Sell,-2,4520,4510";

TEST_F(CommitSettlementTest, AFileCommittedTwiceIsLeftOutAsDuplicates) {
  auto first = commit_with(kEsCsv, {});
  EXPECT_EQ(first.at("count"), 2);
  // At 50 a point, the buy earns 10 x 1 x 50 = 500 and the sell 10 x 2 x 50 = 1000. The quantity
  // keeps the minus sign of the file, and net equals gross because no rate is known.
  EXPECT_EQ(text("SELECT group_concat(gross_pnl||':'||net_pnl||':'||pnl_source||':'||quantity,';') FROM trades"),
            "500.0:500.0:calculated:none:1.0;1000.0:1000.0:calculated:none:-2.0");

  auto again = preview_reply(kEsCsv);
  EXPECT_EQ(again.at("duplicateCount"), 2);
  EXPECT_EQ(again.at("summary").as_object().at("duplicates"), 2);
  // The preview marks each duplicate row but still lists it; leaving it out is up to the commit.
  for (const auto& t : again.at("trades").as_array()) EXPECT_EQ(t.as_object().at("_isDupe"), true);

  CommitOptions skip;
  skip.skip_duplicates = true;
  auto receipt = commit_with(kEsCsv, skip);
  EXPECT_EQ(receipt.at("count"), 0);
  EXPECT_EQ(receipt.at("skippedDuplicates"), 2);
  // A commit that adds no trade still leaves a receipt.
  EXPECT_EQ(text("SELECT count(*) FROM import_receipts"), "2");
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "2");

  // Kept duplicates take the outcome the trader set on the saved copy.
  ASSERT_TRUE(db.execute("UPDATE trades SET outcome_override='breakeven' WHERE quantity=1"));
  auto kept = commit_with(kEsCsv, {});
  EXPECT_EQ(kept.at("count"), 2);
  // Only the buy was marked, so only its new copy carries the override; the sell's copy stays
  // without one.
  EXPECT_EQ(text("SELECT group_concat(COALESCE(outcome_override,'-'),',') FROM trades"), "breakeven,-,breakeven,-");
}

TEST_F(CommitSettlementTest, PossibleDuplicatesWithinAMinuteAndHalfATick) {
  commit_with(kEsCsv, {});
  struct Case {
    std::string_view csv;
    std::int64_t possible;
  };
  // The saved buy is at 10:00:00 and 4500.00. A price 0.10 away is within half of the 0.25 ES
  // tick, so time decides: 45 seconds is near enough, 61 is not.
  const Case cases[] = {
      {"Date,Symbol,Side,Qty,Entry,Exit\n2024-03-04 10:00:45,ES,Buy,1,4500.10,4510", 1},
      {"Date,Symbol,Side,Qty,Entry,Exit\n2024-03-04 10:01:01,ES,Buy,1,4500.10,4510", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_reply(c.csv).at("possibleDuplicateCount"), c.possible) << c.csv;
  CommitOptions skip_possible;
  // Possible duplicates have their own switch, separate from the one for exact duplicates.
  skip_possible.skip_possible = true;
  auto receipt = commit_with(cases[0].csv, skip_possible);
  EXPECT_EQ(receipt.at("count"), 0);
  EXPECT_EQ(receipt.at("skippedPossibleDuplicates"), 1);
}

TEST_F(CommitSettlementTest, StoresTheRatesOrTheSkipOfTheImport) {
  CommitOptions rated = with_default_rate(2.5);
  commit_with(kEsCsv, rated);
  std::string account = text("SELECT account_id FROM accounts");
  EXPECT_EQ(text("SELECT commissions FROM accounts"), R"({"perContract":2.5})");
  // The size of the quantity is charged, not its sign: 1 x 2.5 = 2.5 and 2 x 2.5 = 5, leaving
  // 497.5 and 995 net.
  EXPECT_EQ(text("SELECT group_concat(commission||':'||net_pnl||':'||pnl_source,';') FROM trades"),
            "2.5:497.5:calculated:rate;5.0:995.0:calculated:rate");

  // Refused rates end the commit with nothing written.
  CommitOptions bad = with_default_rate(10000);
  // The preview is made before the state is read, since storing it changes the state as well.
  std::string id = std::string(preview_reply(kEsCsv).at("previewId").as_string());
  bad.preview_id = id;
  std::string before = state();
  auto r = commit_import(db, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Enter a commission per contract of 0 or more, for example 4.50");
  EXPECT_EQ(state(), before);

  CommitOptions skip;
  skip.skip_commissions = true;
  commit_with(kEsCsv, skip);
  // Skipping adds a flag and keeps the saved rate beside it.
  EXPECT_EQ(text("SELECT commissions FROM accounts"), R"({"perContract":2.5,"skipped":true})");
  skip.commissions.emplace();
  skip.commissions->default_rate = 3;  // rates given win over the skip
  commit_with(kEsCsv, skip);
  // New rates replace the old one and also clear the flag.
  EXPECT_EQ(text("SELECT commissions FROM accounts"), R"({"perContract":3.0})");
}

TEST_F(CommitSettlementTest, SetsOrReportsTheAccountsCurrency) {
  constexpr std::string_view kEuro = "Date,Symbol,Side,Qty,Entry,Exit,Currency\n2024-03-04 10:00:00,DAX,Buy,1,1,2,EUR";
  auto first = commit_with(kEuro, {});
  std::string account = text("SELECT account_id FROM accounts");
  // The account created by this commit takes the file's currency, and the reply names it by
  // account id.
  EXPECT_EQ(json::to_string(first.at("currencySet")), "{\"" + account + "\":\"EUR\"}");
  EXPECT_FALSE(first.contains("currencyMismatch"));
  EXPECT_EQ(text("SELECT default_currency FROM accounts"), "EUR");

  // Puts the account at odds with the file, so the next commit has something to report.
  ASSERT_TRUE(db.execute("UPDATE accounts SET default_currency='USD'"));
  auto second = commit_with("Date,Symbol,Side,Qty,Entry,Exit,Currency\n2024-03-05 10:00:00,DAX,Buy,1,1,2,eur", {});
  // The file's "eur" is compared and reported in capitals. The mismatch is only reported: the
  // trade is stored and the account keeps its currency.
  EXPECT_EQ(json::to_string(second.at("currencyMismatch")),
            "{\"" + account + "\":{\"file\":\"EUR\",\"account\":\"USD\"}}");
  EXPECT_FALSE(second.contains("currencySet"));
  EXPECT_EQ(text("SELECT default_currency FROM accounts"), "USD");
  EXPECT_EQ(text("SELECT group_concat(net_pnl,',') FROM trades"), "1.0,1.0");  // no amount converted
}

}  // namespace
}  // namespace quillmark::core::import
