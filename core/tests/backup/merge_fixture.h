// A live workspace and a backup workspace on files, with their screenshot folders, for the
// merge tests: helpers to add trades and rows, read tables back, and take a full text image
// of a database and of a folder to prove that nothing changed.
#pragma once

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/backup/merge.h"
#include "core/db.h"
#include "core/model.h"
#include "core/sql.h"
#include "core/trade.h"
#include "testing/memory_db.h"
#include "testing/temp_dir.h"

namespace quillmark::testing_merge {

namespace fs = std::filesystem;
namespace bj = boost::json;
using namespace quillmark::core;

// Sets up both sides of a merge in one temporary directory and gives the tests ways to fill them,
// run the merge and compare the outcome. SetUp opens the live database, which stays open for the
// whole test, while backup() opens the other one on demand. merge() closes that handle and passes
// the file's path on, so a test calls backup() again to change the backup afterwards. The static
// helpers take the database as an argument and work on either side.
inline Trade make_trade(std::string account, std::string ticket = "", std::optional<double> entry = std::nullopt,
                        std::string trade_id = "") {
  Trade t;
  // Symbol, time and quantity are fixed, so two trades with the same account and entry count as
  // the same trade by signature.
  t.symbol = "ES";
  t.entry_time = "2024-03-04 09:30:00";
  t.account = std::move(account);
  t.ticket = std::move(ticket);
  t.entry = entry;
  // An entry of 5000 gives an exit of 5001. Without an entry both stay empty, and the trade has no
  // signature to be matched by.
  t.exit = entry ? std::optional<double>(*entry + 1) : std::nullopt;
  t.qty = 1;
  t.trade_id = std::move(trade_id);
  return t;
}

class MergeFixture : public ::testing::Test {
 protected:
  // Must stay the first member: the paths below are built from it, and it is destroyed last, after
  // both databases.
  quillmark::fixtures::TempDir dir;
  fs::path backup_path = dir / "quillmark.restoring.sqlite3";
  fs::path staged = dir / "screenshots.restoring";
  fs::path shots = dir / "screenshots";
  Database live;

  void SetUp() override {
    auto opened = open_database(dir / "quillmark.sqlite3");
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on an unopened
    // database.
    ASSERT_TRUE(opened) << describe_error(opened.error());
    live = std::move(*opened);
    fs::create_directories(staged);
    fs::create_directories(shots);
  }

  // The backup workspace, opened on first use and closed by merge().
  Database& backup() {
    if (!backup_) {
      auto opened = open_database(backup_path);
      EXPECT_TRUE(opened) << describe_error(opened.error());
      // After a failed open the member stays empty, and the next call tries again.
      if (opened) backup_ = std::move(*opened);
    }
    return backup_;
  }

  Result<bj::object> merge(bool overwrite, bool dry_run = false) {
    // Lets go of the fixture's handle before the merge opens the same file by path. The rows stay
    // in the file, so a test can merge, edit the backup and merge again.
    backup_ = Database();
    return backup::merge_backup_database(live, backup_path, staged, shots, overwrite, dry_run);
  }

  static std::int64_t add_trade(Database& db, const Trade& t) {
    EXPECT_TRUE(insert_trade(db, t));
    // The tests use this rowid as the trade's row_index.
    return db.last_insert_rowid();
  }

  // Moves a trade to another row index (and so every later insert after it).
  static void move_trade(Database& db, std::int64_t from, std::int64_t to) {
    EXPECT_TRUE(db.execute("UPDATE trades SET row_index=?1 WHERE row_index=?2", to, from));
  }

  static void exec(Database& db, std::string_view sql) {
    auto s = db.execute_batch(sql);
    EXPECT_TRUE(s) << describe_error(s.error()) << " in " << sql;
  }

  // Every row of the query, cells joined by "|", NULL written as "NULL".
  static std::vector<std::string> rows(Database& db, std::string_view sql) {
    auto out = db.query_list(sql, [](const Statement& r) {
      std::string line;
      for (int i = 0; i < r.column_count(); ++i) {
        if (i) line += '|';
        line += r.column_is_null(i) ? std::string("NULL") : std::string(r.column_text(i));
      }
      return line;
    });
    EXPECT_TRUE(out) << describe_error(out.error()) << " in " << sql;
    // A failed query has already failed the test above, so the empty list cannot pass for an empty
    // table.
    return out.value_or(std::vector<std::string>{});
  }

  // Every table's rows with their storage classes, and the AUTOINCREMENT counters.
  static std::string dump(Database& db) {
    std::string out;
    for (const auto& table : rows(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
      out += "== " + table + "\n";
      auto stmt = db.prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
      EXPECT_TRUE(stmt);
      if (!stmt) continue;
      while (stmt->step().value_or(false)) {
        // The storage class in front of each cell tells the integer 1 from the text '1', which
        // read the same as text.
        for (int i = 0; i < stmt->column_count(); ++i)
          out += std::to_string(static_cast<int>(stmt->column_type(i))) + ":" + std::string(stmt->column_text(i)) +
                 "|";
        out += "\n";
      }
    }
    return out;
  }

  // Maps file names to contents, without going into subfolders. A missing folder gives the same
  // empty map as an empty one, so a test that cares must check for the folder itself.
  static std::map<std::string, std::string> folder(const fs::path& path) {
    std::map<std::string, std::string> out;
    if (!fs::exists(path)) return out;
    for (const auto& entry : fs::directory_iterator(path)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      out[entry.path().filename().string()] = bytes.str();
    }
    return out;
  }

  static void write_file(const fs::path& path, std::string_view bytes) {
    // The unnamed stream closes at the end of the statement, so the bytes are written before the
    // next step reads them. The folder must exist already.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Adds the row only; tests write the files themselves, or leave them out on purpose.
  static void add_screenshot(Database& db, std::string_view id, std::int64_t row, std::string_view file,
                             std::string_view thumb) {
    auto r = db.execute(
        "INSERT INTO trade_screenshots(id,row_index,file_name,thumb_name,mime,bytes,created) "
        "VALUES (?1,?2,?3,?4,'image/png',3,'2024-01-01T00:00:00+00:00')",
        id, row, file, thumb);
    EXPECT_TRUE(r) << describe_error(r.error());
  }

  static backup::MergeCount count(const Result<bj::object>& merged, std::string_view kind) {
    EXPECT_TRUE(merged) << describe_error(merged.error());
    // Zero counts stand in for a failed merge, which the line above has already reported.
    if (!merged) return {};
    const auto& pair = merged->at(kind).as_object();
    return {static_cast<std::uint64_t>(pair.at("added").as_int64()),
            static_cast<std::uint64_t>(pair.at("existing").as_int64())};
  }

 private:
  Database backup_;
};

}  // namespace quillmark::testing_merge
