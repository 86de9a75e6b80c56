/*
 * Checks that undo_import takes back what one import batch stored: its trades, its known fill ids
 * and its change to the open position. The helpers run the real path, in which preview_import
 * yields a preview id, commit_import turns it into a batch with a receipt, and undo takes the
 * batch id. The tests then read the tables directly with SQL. The default clock is a process-wide
 * pointer to a member of the fixture, so it is set before a test and cleared after it.
 */
#include "core/import/undo.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/import/commit.h"
#include "core/import/preview.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kHeader = "Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n";

// Ends each row with a newline and puts kHeader first, so the first row given is row 2 of the
// file.
std::string ninja(std::initializer_list<std::string_view> rows) {
  std::string csv(kHeader);
  for (auto r : rows) csv.append(r).append("\n");
  return csv;
}

// Two buys and no exit: the import produces no finished trade and leaves an open position of two.
const std::string kOpensTwo = ninja({"NQ,Buy,1,20000,3/4/2025 9:30:00 AM,1,Entry,1 L,o1,Sim",
                                     "NQ,Buy,1,20010,3/4/2025 9:31:00 AM,2,Entry,2 L,o2,Sim"});
// One sell of two closes the whole position from kOpensTwo, but on its own it has nothing to
// close.
const std::string kClosesTwo = ninja({"NQ,Sell,2,20020,3/5/2025 10:00:00 AM,3,Exit,-,o3,Sim"});

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_clock(&clock_);
    ASSERT_TRUE(db.execute("INSERT INTO accounts VALUES ('A','Main','','UTC','','','USD','{}','{}','null','t')"));
  }
  // The clock is a member of the fixture, so the global pointer must be cleared before the fixture
  // is destroyed or it would dangle.
  void TearDown() override { set_default_clock(nullptr); }

  // A failed preview is recorded as a test failure and gives an empty id, so the test goes on and
  // may report further errors.
  std::string preview(std::string_view csv) {
    PreviewOptions options;
    options.account_id = "A";
    auto r = preview_import(db, csv, nullptr, options);
    EXPECT_TRUE(r) << describe_error(r.error());
    return r ? std::string(json::parse(*r)->as_object().at("previewId").as_string()) : std::string();
  }
  // Kept apart from commit so that a test can commit the same preview id twice.
  boost::json::object commit_preview(const std::string& id) {
    CommitOptions options;
    options.preview_id = id;
    options.account_id = "A";
    auto r = commit_import(db, options);
    EXPECT_TRUE(r) << describe_error(r.error());
    return r ? json::parse(*r)->as_object() : boost::json::object();
  }
  std::string commit(std::string_view csv) {
    return std::string(commit_preview(preview(csv)).at("batchId").as_string());
  }
  // A failed query returns its error in brackets, which then shows up in the comparison that uses
  // it.
  std::string text(std::string_view sql) {
    auto r = db.query_row(sql, [](const Statement& s) { return std::string(s.column_text(0)); });
    return r ? *r : "(" + r.error().message + ")";
  }
  std::int64_t preview_rows(std::string_view csv) {
    PreviewOptions options;
    options.account_id = "A";
    auto r = preview_import(db, csv, nullptr, options);
    EXPECT_TRUE(r) << describe_error(r.error());
    return r ? json::parse(*r)->as_object().at("rowCount").as_int64() : -1;
  }
  // Builds "fill ids/symbol:fills:batch" from two tables. An aggregate gives one row even for an
  // empty table and coalesce replaces its null, so two empty tables read as "/".
  std::string history() {
    return text("SELECT coalesce(group_concat(fill_id),'')||'/'||(SELECT coalesce(group_concat(symbol||':'||fills||':'||"
                "coalesce(batch_id,'-')),'') FROM pending_fills) FROM import_fill_ids");
  }
  // Returns the number of trades removed. -1 marks a failure, because 0 is a valid answer.
  std::int64_t undo(const std::string& batch) {
    auto r = undo_import(db, batch);
    EXPECT_TRUE(r) << describe_error(r.error());
    return r ? *r : -1;
  }

  // 6 March 2025, a day after the latest fill in the test files.
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2025} / 3 / 6}};
  Database db = fixtures::memory_workspace();
};

TEST_F(UndoTest, RemovesTheBatchAndMarksItsReceiptOnce) {
  std::string csv = "Date,Symbol,Side,Qty,Entry,Exit,Profit\n";
  for (int i = 0; i < 5; ++i) csv += "2024-03-0" + std::to_string(i + 1) + " 09:30:00,AAPL,Buy,1,100,101,1\n";
  std::string other = commit("Date,Symbol,Side,Qty,Entry,Exit,Profit\n2024-04-01 09:30:00,MSFT,Buy,1,1,2,1\n");
  std::string id = preview(csv);
  auto receipt = commit_preview(id);
  std::string batch(receipt.at("batchId").as_string());
  ASSERT_EQ(text("SELECT count(*) FROM trades WHERE import_batch='" + batch + "'"), "5");

  EXPECT_EQ(undo(batch), 5);
  EXPECT_EQ(undo(batch), 0);
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "1");  // the other batch stays
  // The stored receipt must be the original text with its closing brace cut off and the undone
  // mark added, so the other keys and their order stay as they were.
  EXPECT_EQ(text("SELECT result FROM import_receipts WHERE batch_id='" + batch + "'"),
            json::to_string(receipt).substr(0, json::to_string(receipt).size() - 1) + ",\"undone\":true}");

  // The undone preview cannot be imported again: its receipt answers.
  auto again = commit_preview(id);
  EXPECT_EQ(again.at("undone"), true);
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "1");

  auto empty = undo_import(db, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), CoreError::validation("Import batch ID required"));
  // The padded id matches no batch, which is not an error: nothing is removed and the other trade
  // stays.
  EXPECT_EQ(undo(" " + other + " "), 0);  // not trimmed
  EXPECT_EQ(text("SELECT count(*) FROM trades"), "1");
}

TEST_F(UndoTest, FillsOfAnUndoneBatchImportAgain) {
  const std::string file = ninja({"NQ,Buy,1,20000,3/4/2025 9:30:00 AM,1,Entry,1 L,o1,Sim",
                                  "NQ,Sell,1,20010,3/4/2025 9:40:00 AM,2,Exit,-,o2,Sim"});
  std::string batch = commit(file);
  ASSERT_EQ(text("SELECT count(*) FROM import_fill_ids"), "2");
  EXPECT_EQ(preview_rows(file), 0);  // known fills are left out
  // Two fills made one trade, so the count is 1 and not 2.
  EXPECT_EQ(undo(batch), 1);
  EXPECT_EQ(history(), "/");
  EXPECT_EQ(preview_rows(file), 1);
}

TEST_F(UndoTest, UndoingTwoFilesInTurnLeavesNoPosition) {
  std::string b1 = commit(kOpensTwo);
  std::string after1 = history();
  std::string b2 = commit(kClosesTwo);
  // A closed position keeps its row with an empty list of fills. The undo below needs that row to
  // bring the earlier position back.
  ASSERT_EQ(text("SELECT fills FROM pending_fills"), "[]");

  EXPECT_EQ(undo(b2), 1);
  EXPECT_EQ(history(), after1);  // file 1's open position, under file 1's batch again
  // File 1 finished no trade, so the count is 0 although its fills and its open position are
  // removed.
  EXPECT_EQ(undo(b1), 0);
  EXPECT_EQ(history(), "/");

  // The next file starts from flat: its exit finds nothing to close.
  PreviewOptions options;
  options.account_id = "A";
  auto p = preview_import(db, kClosesTwo, nullptr, options);
  ASSERT_TRUE(p);
  auto reply = json::parse(*p)->as_object();
  EXPECT_EQ(reply.at("rowCount"), 0);
  ASSERT_FALSE(reply.at("warnings").as_array().empty());
  EXPECT_TRUE(reply.at("warnings").as_array().back().as_string().starts_with("Row 2: "));
}

TEST_F(UndoTest, AnEarlierBatchUnderALaterOneLeavesTheRowAsItIs) {
  std::string b1 = commit(kOpensTwo);
  std::string b2 = commit(kClosesTwo);
  std::string row = text("SELECT fills||'|'||batch_id||'|'||previous FROM pending_fills");
  EXPECT_EQ(undo(b1), 0);
  // File 2 changed the position last, so undoing file 1 removes its fill ids but must not touch
  // the row.
  EXPECT_EQ(text("SELECT fills||'|'||batch_id||'|'||previous FROM pending_fills"), row);
  EXPECT_EQ(text("SELECT count(*) FROM import_fill_ids"), "1");  // only file 2's sell
  // Undoing file 2 then does not bring back the position of the undone file 1.
  EXPECT_EQ(undo(b2), 1);
  EXPECT_EQ(history(), "/");
}

TEST_F(UndoTest, APlainEarlierStateIsRestoredWithoutABatch) {
  // A row as earlier releases wrote it: previous holds the fills alone.
  ASSERT_TRUE(db.execute("INSERT INTO pending_fills VALUES ('A','NQ','[]','b2','[{\"id\":\"1\"}]')"));
  // No trades belong to b2, so 0 is returned while the position is still restored.
  EXPECT_EQ(undo("b2"), 0);
  EXPECT_EQ(text("SELECT fills||'|'||coalesce(batch_id,'-')||'|'||coalesce(previous,'-') FROM pending_fills"),
            "[{\"id\":\"1\"}]|-|-");
}

TEST_F(UndoTest, AFailureChangesNothing) {
  std::string batch = commit(kOpensTwo);
  std::string before = history() + text("SELECT result FROM import_receipts");
  // The trigger makes one step inside the undo fail. ABORT takes back just the failing statement
  // and leaves the transaction open, so undo_import has to roll back the rest itself.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER refuse BEFORE DELETE ON pending_fills BEGIN SELECT RAISE(ABORT, 'refused by test'); END;"));
  auto r = undo_import(db, batch);
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_error(r.error()), "Database error: refused by test");
  EXPECT_FALSE(db.in_transaction());
  // The ids and the receipt are compared too, so a half-done undo, such as a receipt already
  // marked, would show.
  EXPECT_EQ(history() + text("SELECT result FROM import_receipts"), before);
}

}  // namespace
}  // namespace quillmark::core::import
