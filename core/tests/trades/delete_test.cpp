// Deleting trades: outcome decisions passed to surviving copies, fill ids released only
// when no survivor names them, screenshot rows and files, and all-or-nothing failure.
#include "core/trades/delete.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "core/model.h"
#include "core/sql.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace quillmark::core;

namespace {

// Each case runs twice: with every trade read, and with only the related rows read.
class DeleteTradesTest : public ::testing::TestWithParam<DeleteReading> {
 protected:
  void SetUp() override {
    auto opened = quillmark::fixtures::open_memory_workspace();
    ASSERT_TRUE(opened);
    db = std::move(*opened);
    fs::create_directories(folder);
  }

  // A trade of `account` with ticket `ticket`, an override, and one leg naming two fills.
  std::int64_t add(std::string account, std::string ticket, std::optional<std::string> override_text = {},
                   std::string open_fill = "", std::string close_fill = "") {
    Trade t;
    t.account = std::move(account);
    t.ticket = std::move(ticket);
    t.symbol = "ES";
    t.side = "Long";
    t.outcome_override = std::move(override_text);
    if (!open_fill.empty())
      t.fills = json::SharedValue(boost::json::array{boost::json::object{
          {"openFillId", open_fill}, {"opened", "2024-01-05 09:30:00"}, {"entry", 100.0}, {"qty", 1.0},
          {"closeFillId", close_fill}, {"closed", "2024-01-05 09:40:00"}, {"exit", 101.0}}});
    EXPECT_TRUE(insert_trade(db, t));
    return db.last_insert_rowid();
  }

  std::string overrides() {
    std::string out;
    auto rows = read_trade_rows(db);
    EXPECT_TRUE(rows);
    for (const auto& t : rows.value())
      out += std::to_string(t.row_index) + ":" + t.outcome_override.value_or("-") + " ";
    return out;
  }

  std::string fill_ids() {
    auto rows = db.query_list("SELECT account_id||'/'||fill_id FROM import_fill_ids ORDER BY 1",
                              [](const Statement& r) { return std::string(r.column_text(0)); });
    std::string out;
    for (const auto& r : *rows) out += r + " ";
    return out;
  }

  void shot(std::int64_t row, const std::string& id) {
    ASSERT_TRUE(db.execute("INSERT INTO trade_screenshots VALUES (?1,?2,?3,?4,'image/png',1,NULL,NULL,'',"
                           "'2024-01-05T10:00:00+00:00',0)",
                           id, row, id + ".png", id + ".thumb.jpg"));
    std::ofstream(folder / (id + ".png")) << "x";
    std::ofstream(folder / (id + ".thumb.jpg")) << "x";
  }

  std::string deleted(std::vector<std::int64_t> rows) {
    auto r = delete_trades(db, folder, rows, GetParam());
    return r ? std::to_string(*r) : describe_error(r.error());
  }

  Database db;
  quillmark::fixtures::TempDir dir;
  fs::path folder = dir / "screenshots";
};

TEST_P(DeleteTradesTest, OverridesPassToSurvivorsWithoutOne) {
  // Groups by ticket: {a,b,c}, {d,e,f}, {g,h}, {i,j,k}.
  auto a = add("acc", "A", "breakeven"), b = add("acc", "A"), c = add("acc", "A", "not_breakeven");
  auto d = add("acc", "D"), e = add("acc", "D", "not_breakeven"), f = add("acc", "D", "breakeven");
  auto g = add("acc", "G", "breakeven"), h = add("acc", "G", "not_breakeven");
  auto i = add("acc", "I", "breakeven"), j = add("acc", "I", "not_breakeven"), k = add("acc", "I");
  auto lone = add("acc", "L", "breakeven");
  EXPECT_EQ(deleted({a, d, f, g, h, i, j, lone}), "8");
  // b takes a's and c keeps its own; e keeps its own; deleting all of G writes nothing; k
  // takes i's, the listed member with the lower row index.
  EXPECT_EQ(overrides(), std::to_string(b) + ":breakeven " + std::to_string(c) + ":not_breakeven " +
                             std::to_string(e) + ":not_breakeven " + std::to_string(k) + ":breakeven ");
}

TEST_P(DeleteTradesTest, ListedMembersWithoutOverrideDonateNothing) {
  auto a = add("acc", "A"), b = add("acc", "A", "breakeven"), c = add("acc", "A");
  EXPECT_EQ(deleted({a, b}), "2");
  EXPECT_EQ(overrides(), std::to_string(c) + ":breakeven ");
}

TEST_P(DeleteTradesTest, CountsWhatWasThere) {
  auto a = add("acc", "A");
  add("acc", "B");
  EXPECT_EQ(deleted({}), "Select at least one trade");
  EXPECT_EQ(deleted({999}), "0");
  EXPECT_EQ(deleted({a, a}), "1");
  EXPECT_EQ(read_trade_rows(db)->size(), 1u);
}

TEST_P(DeleteTradesTest, ReleasesOnlyFillIdsNoSurvivorNames) {
  auto gone = add("acc", "", {}, "F1", "F2");
  add("acc", "", {}, "F1", "F9");      // a survivor of the same account still names F1
  add("other", "", {}, "F2", "F3");    // F2 under another account is another pair
  auto also_gone = add("other", "", {}, "F4", "F5");
  // A survivor whose stored legs spell F5 with escapes still keeps it.
  auto spelled = add("other", "");
  ASSERT_TRUE(db.execute(
      R"(UPDATE trades SET fills='[{"closeFillId":"\u0046\u0035","closed":"2024-01-05","exit":1,"qty":1}]' WHERE row_index=?1)",
      spelled));
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO import_fill_ids VALUES ('acc','F1','b1'),('acc','F2','b1'),('acc','F9','b1'),"
      "('other','F2','b2'),('other','F3','b2'),('other','F4','b2'),('other','F5','b2')"));
  EXPECT_EQ(deleted({gone, also_gone}), "2");
  EXPECT_EQ(fill_ids(), "acc/F1 acc/F9 other/F2 other/F3 other/F5 ");
}

// Ids spelled like the leg text's own punctuation: a survivor naming one keeps it, though
// the same characters stand between every key and value of every leg.
TEST_P(DeleteTradesTest, IdsLikeLegPunctuationAreFoundExactly) {
  auto gone = add("acc", "", {}, ":", ",");
  add("acc", "", {}, ",", "G1");
  ASSERT_TRUE(db.execute_batch("INSERT INTO import_fill_ids VALUES ('acc',':','b1'),('acc',',','b1'),('acc','G1','b1')"));
  EXPECT_EQ(deleted({gone}), "1");
  EXPECT_EQ(fill_ids(), "acc/, acc/G1 ");
}

TEST_P(DeleteTradesTest, ScreenshotRowsAndFilesGoAfterTheCommit) {
  auto a = add("acc", "A"), b = add("acc", "B");
  shot(a, "s1");
  shot(a, "s2");
  shot(b, "s3");
  EXPECT_EQ(deleted({a}), "1");
  EXPECT_FALSE(fs::exists(folder / "s1.png"));
  EXPECT_FALSE(fs::exists(folder / "s1.thumb.jpg"));
  EXPECT_FALSE(fs::exists(folder / "s2.png"));
  EXPECT_FALSE(fs::exists(folder / "s2.thumb.jpg"));
  EXPECT_TRUE(fs::exists(folder / "s3.png"));
  EXPECT_EQ(db.query_row("SELECT COUNT(*) FROM trade_screenshots", [](const Statement& r) { return r.column_int64(0); }),
            1);
}

TEST_P(DeleteTradesTest, AFailureInsideChangesNothing) {
  auto a = add("acc", "A", "breakeven", "F1", "F2"), b = add("acc", "A");
  auto c = add("acc", "C");
  shot(a, "s1");
  ASSERT_TRUE(db.execute_batch("INSERT INTO import_fill_ids VALUES ('acc','F1','b1');"
                               "CREATE TRIGGER refuse BEFORE DELETE ON trades WHEN old.ticket='C' "
                               "BEGIN SELECT RAISE(FAIL,'locked'); END"));
  const std::string before = overrides();
  EXPECT_EQ(deleted({a, c}), "Database error: locked");
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(overrides(), before);
  EXPECT_EQ(fill_ids(), "acc/F1 ");
  EXPECT_EQ(read_trade_rows(db)->size(), 3u);
  EXPECT_TRUE(fs::exists(folder / "s1.png"));
  EXPECT_TRUE(fs::exists(folder / "s1.thumb.jpg"));
  (void)b;
}

// A table of trades that repeat each other in every way the groups know (shared tickets,
// shared fingerprints, fingerprints that join trades of different tickets, entry times and
// bare dates, a NULL account) and share fill ids, deleted at random: reading only the
// related rows leaves exactly the table that reading everything leaves.
TEST(DeleteTradesReading, RelatedRowsGiveTheResultOfReadingEverything) {
  auto fill = [](Database& db, std::uint32_t seed) {
    std::uint32_t x = seed;
    auto next = [&](std::uint32_t n) {
      x = x * 1664525u + 1013904223u;
      return (x >> 8) % n;
    };
    for (int i = 0; i < 160; ++i) {
      Trade t;
      t.account = std::array<const char*, 3>{"acc", "other", ""}[next(3)];
      std::uint32_t tk = next(6);
      t.ticket = tk < 3 ? std::string() : "T" + std::to_string(tk);
      t.symbol = next(2) ? "ES" : " es";
      t.side = "Long";
      std::uint32_t minute = next(5);
      if (next(3)) t.entry_time = "2024-01-05 09:3" + std::to_string(minute) + ":00";
      t.date = "2024-01-05 09:3" + std::to_string(minute) + ":00";
      if (next(5)) t.entry = 100.0 + next(2);
      t.exit = 101.0;
      t.qty = 1.0;
      if (next(3) == 0) t.outcome_override = next(2) ? "breakeven" : "not_breakeven";
      if (next(2)) {
        std::string a = "F" + std::to_string(next(40)), b = "F" + std::to_string(next(40));
        t.fills = json::SharedValue(boost::json::array{boost::json::object{
            {"openFillId", a}, {"opened", t.date}, {"entry", 100.0}, {"qty", 1.0},
            {"closeFillId", b}, {"closed", t.date}, {"exit", 101.0}}});
        for (const auto& id : {a, b})
          ASSERT_TRUE(db.execute("INSERT OR IGNORE INTO import_fill_ids VALUES (?1,?2,'b')", t.account, id));
      }
      ASSERT_TRUE(insert_trade(db, t));
    }
    ASSERT_TRUE(db.execute("UPDATE trades SET account_id=NULL WHERE account_id=''"));
  };
  auto dump = [](Database& db) {
    std::string out;
    auto rows = read_trade_rows(db);
    for (const auto& t : *rows)
      out += std::to_string(t.row_index) + ":" + t.outcome_override.value_or("-") + " ";
    auto ids = db.query_list("SELECT account_id||'/'||fill_id FROM import_fill_ids ORDER BY 1",
                             [](const Statement& r) { return std::string(r.column_text(0)); });
    for (const auto& r : *ids) out += r + " ";
    return out;
  };
  quillmark::fixtures::TempDir dir;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    auto everything = quillmark::fixtures::open_memory_workspace();
    auto related = quillmark::fixtures::open_memory_workspace();
    ASSERT_TRUE(everything && related);
    fill(*everything, seed);
    fill(*related, seed);
    std::vector<std::int64_t> rows;
    std::uint32_t x = seed * 7919u;
    for (int k = 0; k < 1 + static_cast<int>(seed % 12); ++k) {
      x = x * 1664525u + 1013904223u;
      rows.push_back(1 + static_cast<std::int64_t>((x >> 8) % 160));
    }
    auto a = delete_trades(*everything, dir / "shots", rows, DeleteReading::Everything);
    auto b = delete_trades(*related, dir / "shots", rows, DeleteReading::Related);
    ASSERT_TRUE(a && b) << seed;
    EXPECT_EQ(*a, *b) << seed;
    EXPECT_EQ(dump(*everything), dump(*related)) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, DeleteTradesTest,
                         ::testing::Values(DeleteReading::Everything, DeleteReading::Related),
                         [](const auto& info) {
                           return std::string(info.param == DeleteReading::Everything ? "Everything" : "Related");
                         });

}  // namespace
