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

constexpr std::string_view kCsv =
    "Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-03-04 09:30:00,AAPL,Buy,10,100,101,10\n"
    "2024-03-04 10:00:00,AAPL,Sell,5,50,49,5";

class CommitTest : public ::testing::Test {
 protected:
  std::string preview(std::string_view csv = kCsv, PreviewOptions options = {}) {
    auto r = preview_import(db, csv, nullptr, options);
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::string(json::parse(*r)->as_object().at("previewId").as_string()) : std::string();
  }
  Result<std::string> commit(const std::string& id, CommitOptions options = {}) {
    options.preview_id = id;
    options.skip_duplicates = true;
    return commit_import(db, options);
  }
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
  Database db = fixtures::memory_workspace();
};

TEST_F(CommitTest, InsertsThePreviewOnceUnderOneBatch) {
  std::string id = preview();
  auto receipt = commit(id);
  ASSERT_TRUE(receipt) << receipt.error().message;
  auto v = json::parse(*receipt)->as_object();
  std::string batch(v.at("batchId").as_string());
  EXPECT_EQ(*receipt, R"({"success":true,"count":2,"skippedDuplicates":0,"skippedPossibleDuplicates":0,"batchId":")" +
                          batch + "\"}");
  EXPECT_EQ(batch.size(), 36u);
  EXPECT_EQ(batch[14], '4');
  EXPECT_EQ(batch, text("SELECT lower(batch_id) FROM import_receipts"));

  std::string mapping =
      R"({"date":0,"symbol":1,"side":2,"lots":3,"entry":4,"exit":5,"fees":null,"netPnl":6,"initialStop":null,"target":null})";
  std::string account = text("SELECT account_id FROM accounts");
  EXPECT_EQ(state(), "2|1|0|importMappings={\"[\\\"date\\\",\\\"symbol\\\",\\\"side\\\",\\\"qty\\\",\\\"entry\\\",\\\"exit\\\",\\\"profit\\\"]\":" +
                         mapping + "}|" + account + ":Account 1:local:" + mapping);
  EXPECT_EQ(text("SELECT group_concat(import_batch||':'||account_id||':'||date_time,';') FROM trades"),
            batch + ":" + account + ":2024-03-04 09:30:00;" + batch + ":" + account + ":2024-03-04 10:00:00");

  // Again: the same reply, nothing written.
  std::string before = state();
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
    EXPECT_EQ(describe_error(r.error()), c.error);
    EXPECT_EQ(state(), before);
  }
  // Still committable afterwards.
  EXPECT_TRUE(commit(id));
}

TEST_F(CommitTest, GoesToTheFirstAccountUnlessOneIsChosen) {
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO accounts VALUES ('a1','Main','','Mars/Base','','','USD','{}','{}','null','t');"
      "INSERT INTO accounts VALUES ('a2','Other','','local','','','USD','{}','{}','null','t');"));
  Trade known;
  known.symbol = "ES";
  known.account = "trades-only";
  ASSERT_TRUE(insert_trade(db, known));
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
  trades_only.account_id = " trades-only ";
  auto r = commit(preview(), trades_only);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(text("SELECT count(*) FROM trades WHERE account_id='trades-only' AND date_time LIKE '2024-03-04 09:30%'"), "1");
  EXPECT_EQ(text("SELECT count(*) FROM accounts"), "2");

  // A chosen zone is remembered on the account only; importTimezones is for broker formats.
  CommitOptions london;
  london.account_id = "a2";
  london.timezone = "Europe/London";
  ASSERT_TRUE(commit(preview(), london));
  EXPECT_EQ(text("SELECT file_timezone||'|'||column_mapping FROM accounts WHERE account_id='a2'"),
            "Europe/London|" + text("SELECT column_mapping FROM accounts WHERE account_id='a1'"));
  EXPECT_EQ(text("SELECT count(*) FROM settings WHERE key='importTimezones'"), "0");
}

TEST_F(CommitTest, HeaderRowsThatDifferInCaseShareOneMapping) {
  ASSERT_TRUE(commit(preview()));
  ASSERT_TRUE(commit(preview(" DATE ,symbol,SIDE,Qty,Entry,Exit,Profit \n2024-03-05,ES,Buy,1,1,2,1")));
  EXPECT_EQ(text("SELECT json_array_length(json_group_array(k.key)) FROM settings, json_each(settings.value) k "
                 "WHERE settings.key='importMappings'"),
            "1");
}

TEST_F(CommitTest, AFailureAfterTheTransactionBeganChangesNothing) {
  std::string id = preview();
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
  std::string before = state();
  auto r = commit(id);
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_error(r.error()), "Database error: refused by test");
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(db.in_transaction());
  ASSERT_TRUE(db.execute_batch("DROP TRIGGER refuse"));
  auto ok = commit(id);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "2");
}

TEST_F(CommitTest, AnImportMappingsSettingThatIsNotAnObjectFailsEveryCommit) {
  std::string id = preview();
  ASSERT_TRUE(db.execute_batch("INSERT INTO settings VALUES ('importMappings','[1]')"));
  std::string before = state();
  auto r = commit(id);
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_error(r.error()), "Invalid data: invalid type: sequence, expected a map");
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace quillmark::core::import
