/*
 * Runs fill imports against an in-memory workspace and checks what one file leaves behind for the
 * next: unfinished positions in pending_fills and the ids of imported fills in import_fill_ids.
 * The fixture previews a CSV text, commits it by the preview's id and reads the tables back with
 * SQL. Other tests hand fills straight to build_import_trades or complete_fill_trades to check
 * details the receipts do not show. Tables keep their rows within a test, so the order of its
 * commits matters.
 */
#include "core/import/fill_history.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/import/commit.h"
#include "core/import/preview.h"
#include "core/json.h"
#include "core/sql.h"
#include "testing/import_files.h"
#include "testing/workspace.h"

namespace quillmark::core::import {
namespace {

constexpr std::string_view kHeader = "Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n";
// The same columns without ID, so a repeated row has to be recognised by its content.
constexpr std::string_view kHeaderWithoutIds = "Instrument,Action,Quantity,Price,Time,E/X,Position,Order ID,Account\n";

// File 1 leaves a long of 2 NQ open; file 2 sells it.
const std::string kFile1 = std::string(kHeader) +
                           "NQ,Buy,1,20000,3/4/2025 9:30:00 AM,1,Entry,1 L,o1,Sim\n"
                           "NQ,Buy,1,20010,3/4/2025 9:31:00 AM,2,Entry,2 L,o2,Sim\n";
const std::string kFile2 = std::string(kHeader) + "NQ,Sell,2,20020,3/5/2025 10:00:00 AM,3,Exit,-,o3,Sim\n";

class FillHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default clock is held by pointer and points into this fixture, so TearDown resets it
    // before the fixture is destroyed.
    set_default_clock(&clock_);
    ASSERT_TRUE(db.execute("INSERT INTO accounts VALUES ('A','Main','','UTC','','','USD','{}','{}','null','t')"));
  }
  void TearDown() override { set_default_clock(nullptr); }

  // A refused preview comes back as its error, so a test can check the kind and message.
  Result<boost::json::object> preview(std::string_view csv) {
    PreviewOptions options;
    options.account_id = "A";
    auto r = preview_import(db, csv, nullptr, options);
    if (!r) return fail(r.error());
    return json::parse(*r)->as_object();
  }
  // A commit refers to a stored preview by id, so the same text is previewed first.
  boost::json::object commit(std::string_view csv) {
    auto p = preview(csv);
    EXPECT_TRUE(p) << describe_error(p.error());
    CommitOptions options;
    options.preview_id = std::string(p->at("previewId").as_string());
    options.account_id = "A";
    auto r = commit_import(db, options);
    EXPECT_TRUE(r) << describe_error(r.error());
    return json::parse(*r)->as_object();
  }
  // A failed query returns its message in parentheses, which then shows up in the failing
  // comparison.
  std::string text(std::string_view sql) {
    auto r = db.query_row(sql, [](const Statement& s) { return std::string(s.column_text(0)); });
    return r ? *r : "(" + r.error().message + ")";
  }

  // Fixed at 6 March 2025, a day after the latest fill in the CSV texts.
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2025} / 3 / 6}};
  Database db = fixtures::memory_workspace();
};

TEST_F(FillHistoryTest, APositionCarriesIntoTheNextFile) {
  auto receipt1 = commit(kFile1);
  // File 1 only buys, so it completes no trade and leaves one position open.
  EXPECT_EQ(receipt1.at("count"), 0);
  EXPECT_EQ(receipt1.at("openPositions"), 1);
  std::string batch1(receipt1.at("batchId").as_string());
  // The first state written for an instrument has no earlier one, so previous is NULL.
  EXPECT_EQ(text("SELECT account_id||'|'||symbol||'|'||batch_id||'|'||(previous IS NULL) FROM pending_fills"),
            "A|NQ|" + batch1 + "|1");
  // Taken before the second commit overwrites the row; the checks on the previous state and on the
  // repeated import below both need it.
  std::string file1_fills = text("SELECT fills FROM pending_fills");
  auto carried = fills_from_json_text(file1_fills);
  ASSERT_TRUE(carried);
  ASSERT_EQ(carried->size(), 2u);
  EXPECT_EQ((*carried)[0].id, "1");
  EXPECT_EQ((*carried)[0].account, "A");
  EXPECT_EQ((*carried)[1].id, "2");
  // The ids are recorded as soon as the fills are imported, even though no trade came of them yet.
  EXPECT_EQ(text("SELECT group_concat(fill_id) FROM import_fill_ids"), "1,2");

  // File 2 holds just the sell; both buys have to come from the pending row.
  auto p2 = preview(kFile2);
  ASSERT_TRUE(p2) << describe_error(p2.error());
  ASSERT_EQ(p2->at("rowCount"), 1);
  const auto& trade = p2->at("trades").as_array()[0].as_object();
  EXPECT_EQ(trade.at("qty"), 2.0);
  // The average of the two carried buys: (20000 + 20010) / 2.
  EXPECT_EQ(trade.at("entry"), 20005.0);
  EXPECT_EQ(trade.at("exit"), 20020.0);
  // One sell of 2 closes two buys of 1, which makes two legs.
  EXPECT_EQ(trade.at("fills").as_array().size(), 2u);

  auto receipt2 = commit(kFile2);
  EXPECT_EQ(receipt2.at("count"), 1);
  EXPECT_EQ(receipt2.at("openPositions"), 0);
  std::string batch2(receipt2.at("batchId").as_string());
  // A closed position keeps its row with an empty list, now under the second batch, because the
  // row also holds the state to go back to.
  EXPECT_EQ(text("SELECT fills||'|'||batch_id FROM pending_fills"), "[]|" + batch2);
  // The earlier state is kept with the batch that wrote it, so undoing walks back through it.
  PendingState before = read_previous_state(text("SELECT previous FROM pending_fills"));
  EXPECT_EQ(before.fills, file1_fills);
  EXPECT_EQ(before.batch, batch1);
  EXPECT_FALSE(before.previous);

  // The same file again: every fill is known, nothing is written.
  std::string rows = text("SELECT group_concat(fill_id||batch_id) FROM import_fill_ids") +
                     text("SELECT group_concat(fills||batch_id||previous) FROM pending_fills");
  auto again = commit(kFile1);
  EXPECT_EQ(again.at("count"), 0);
  EXPECT_EQ(again.at("openPositions"), 0);
  EXPECT_EQ(text("SELECT group_concat(fill_id||batch_id) FROM import_fill_ids") +
                text("SELECT group_concat(fills||batch_id||previous) FROM pending_fills"),
            rows);
  // The receipt does not tell why nothing was written; building directly shows that both fills
  // were counted as known and gave no keys to save.
  auto built = build_import_trades(db, fills_from_json_text(file1_fills).value(), "A");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->already_imported, 2u);
  EXPECT_TRUE(built->keys.empty());
}

// Whether the account's ids are read whole or a few fills are looked up one by one, a
// fill imported before is left out and the others are kept.
TEST_F(FillHistoryTest, KnownIdsAreFoundAgainstShortAndLongHistories) {
  Fill known;
  known.id = known.key = "7";
  known.time = "2025-03-04 09:30:00";
  known.symbol = "NQ";
  known.buy = true;
  known.qty = 1;
  known.price = 20000;
  Fill fresh = known;
  fresh.id = fresh.key = "new";
  const std::vector<Fill> file{known, fresh};
  for (int history : {3, 200}) {
    ASSERT_TRUE(db.execute("DELETE FROM import_fill_ids"));
    ASSERT_TRUE(db.execute("INSERT INTO import_fill_ids VALUES ('A','7','b')"));
    // Fill 7 is already in, so counting from 1 gives the account exactly "history" ids.
    for (int i = 1; i < history; ++i)
      ASSERT_TRUE(db.execute("INSERT INTO import_fill_ids VALUES ('A',?1,'b')", "h" + std::to_string(i)));
    // Another account's id "new" must not hide the fresh fill of account A.
    ASSERT_TRUE(db.execute("INSERT INTO import_fill_ids VALUES ('B','new','b')"));
    auto built = build_import_trades(db, file, "A");
    ASSERT_TRUE(built) << describe_error(built.error());
    EXPECT_EQ(built->already_imported, 1u) << history;
    // The entries of "used" are positions in the given list, and 1 is the fresh fill.
    EXPECT_EQ(built->used, std::vector<std::size_t>{1}) << history;
  }
}

TEST_F(FillHistoryTest, APendingRowThatDoesNotReadFailsThePreview) {
  // The row is for NQ, the instrument kFile2 sells, so the preview has to read it.
  ASSERT_TRUE(db.execute("INSERT INTO pending_fills VALUES ('A','NQ','not json','b',NULL)"));
  auto r = preview(kFile2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Json);
  EXPECT_TRUE(describe_error(r.error()).starts_with("Invalid data: ")) << describe_error(r.error());

  // An empty object where the list of fills belongs would drop the carried position.
  ASSERT_TRUE(db.execute("UPDATE pending_fills SET fills=?1",
                         fixtures::fixture_text("imports/pending-fills-object.json")));
  r = preview(kFile2);
  ASSERT_FALSE(r);
  EXPECT_EQ(describe_error(r.error()), "Invalid data: invalid type: map, expected a sequence at line 1 column 1");
}

TEST_F(FillHistoryTest, AFileWithoutIdsRepeatingASavedOpeningLeavesItOut) {
  auto saved = commit(std::string(kHeaderWithoutIds) +
                      "NQ,Buy,1,20000,3/4/2025 9:30:00 AM,Entry,1 L,o1,Sim\n"
                      "NQ,Sell,1,20010,3/4/2025 9:40:00 AM,Exit,-,o2,Sim\n");
  // The round trip is now a saved trade, with nothing left open; the later buy can only be matched
  // to that trade's opening.
  ASSERT_EQ(saved.at("count"), 1);
  // The next export repeats the buy 30 seconds later, 0.1 away (half a tick is 0.125).
  auto p = preview(std::string(kHeaderWithoutIds) + "NQ,Buy,1,20000.1,3/4/2025 9:30:30 AM,Entry,1 L,o1,Sim\n");
  ASSERT_TRUE(p) << describe_error(p.error());
  Fill repeat;
  repeat.time = "2025-03-04 09:30:30";
  repeat.symbol = "NQ";
  repeat.buy = true;
  repeat.qty = repeat.fill_qty = 1;
  repeat.price = 20000.1;
  // The signature is made from the other fields, so it is set last here and made again for each
  // case once price and time have changed.
  repeat.key = fill_signature(repeat);
  struct Case {
    double price;
    std::string time;
    bool left_out;
  };
  // The first case is near in both price and time. Each other case breaks one condition: 0.2 is
  // more than the 0.125 of half a tick, and 09:31:01 is 61 seconds after the saved buy.
  const Case cases[] = {{20000.1, "2025-03-04 09:30:30", true},
                        {20000.2, "2025-03-04 09:30:30", false},
                        {20000.1, "2025-03-04 09:31:01", false}};
  for (const auto& c : cases) {
    Fill f = repeat;
    f.price = c.price;
    f.time = c.time;
    f.key = fill_signature(f);
    auto built = build_import_trades(db, {f}, "A");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->already_imported, c.left_out ? 1u : 0u) << c.price << " " << c.time;
    // A fill that is kept has nothing to close, so it shows up as an open position; one left out
    // opens nothing.
    EXPECT_EQ(built->open_positions.empty(), c.left_out);
    EXPECT_EQ(built->used.empty(), c.left_out);
  }
}

TEST_F(FillHistoryTest, SymbolsOfOneInstrumentShareTheirPendingRow) {
  // Saved in lower case, while the closing fill below says NQ.
  commit(std::string(kHeader) + "nq,Buy,1,20000,3/4/2025 9:30:00 AM,1,Entry,1 L,o1,Sim\n");
  auto built = build_import_trades(db, fills_from_json_text(R"([{"id":"9","key":"9","time":"2025-03-05 10:00:00",)"
                                                            R"("symbol":"NQ","buy":false,"qty":1,"price":20001,"fillQty":1}])")
                                           .value(),
                                   "A");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->continued, 1u);
  ASSERT_EQ(built->trades.size(), 1u);
  // The trade keeps the spelling of the fill that opened it.
  EXPECT_EQ(built->trades[0].symbol, "nq");
}

TEST_F(FillHistoryTest, BrokerTradesGetTheirRootAndStops) {
  Trade t;
  t.symbol = "ESZ4";
  // The leg's openFillId is the link to fill s1, which carries the stop and target.
  t.fills = json::SharedValue(*json::parse(R"([{"openFillId":"s1"}])"));
  Trade own = t;
  own.symbol = "AAPL";
  // This trade has the same leg but a stop of its own, which must not be replaced by the 4990 of
  // s1.
  own.initial_stop = 90;
  Fill f;
  f.id = "s1";
  f.stop = 4990;
  f.target = 5020;
  std::vector<Trade> trades = {t, own};
  // The format names a broker, so contract symbols are cut to their root: ESZ4 becomes ES and the
  // full symbol moves to symbol_raw.
  complete_fill_trades(boost::json::object{{"format", "NinjaTrader"}}, trades, {f});
  EXPECT_EQ(trades[0].symbol, "ES");
  EXPECT_EQ(trades[0].symbol_raw, "ESZ4");
  EXPECT_EQ(trades[0].initial_stop, 4990.0);
  EXPECT_EQ(trades[0].target, 5020.0);
  EXPECT_EQ(trades[1].symbol, "AAPL");
  // AAPL has no contract part to remove, so no raw symbol is recorded.
  EXPECT_EQ(trades[1].symbol_raw, "");
  EXPECT_EQ(trades[1].initial_stop, 90.0);
  // A mapping that names no broker keeps the file's symbols.
  std::vector<Trade> mapped = {t};
  complete_fill_trades(boost::json::object{{"mode", "fills"}}, mapped, {});
  EXPECT_EQ(mapped[0].symbol, "ESZ4");
}

}  // namespace
}  // namespace quillmark::core::import
