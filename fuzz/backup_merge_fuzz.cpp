// The backup merge on hostile rows: the input's lines become rows of a backup workspace
// (the first byte picks the table, tab-separated fields fill its columns, a field of digits
// stays an integer), and the backup is merged into a live workspace as a dry run in both
// modes. Whatever the rows hold, a merge either counts or fails with an error, and the
// live workspace is never left inside a transaction or changed.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "core/backup/merge.h"
#include "core/db.h"
#include "core/sql.h"

namespace core = quillmark::core;
namespace fs = std::filesystem;

namespace {

struct Table {
  const char* insert;
  int columns;
};

// Every table the merge reads, with the columns a row must fill.
constexpr Table kTables[] = {
    {"INSERT INTO accounts(account_id,name,created) VALUES (?1,?2,?3)", 3},
    {"INSERT INTO account_balances VALUES (?1,?2,?3)", 3},
    {"INSERT INTO journal_tags VALUES (?1,?2,?3,?4)", 4},
    {"INSERT INTO context_tags VALUES (?1,?2,?3,?4)", 4},
    {"INSERT INTO exit_reason_tags VALUES (?1,?2,?3,?4)", 4},
    {"INSERT INTO settings VALUES (?1,?2)", 2},
    {"INSERT INTO personal_goals(id,period,kind,label,position,created,deleted) VALUES (?1,?2,?3,?4,?5,?6,?7)", 7},
    {"INSERT INTO goal_checks VALUES (?1,?2,?3,?4)", 4},
    {"INSERT INTO trades(trade_id,account_id,ticket,entry_price,mistakes,context,exit_reason) "
     "VALUES (?1,?2,?3,?4,?5,?6,?7)",
     7},
    {"INSERT INTO showcase_cards(id,kind,reference,created) VALUES (?1,?2,?3,?4)", 4},
    {"INSERT INTO trade_screenshots(id,row_index,file_name,thumb_name,mime,bytes,created) "
     "VALUES (?1,?2,?3,?4,'image/png',1,'c')",
     4},
};

struct Setup {
  fs::path dir;
  core::Database live;
  std::int64_t live_changes = 0;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "backup-merge-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    fs::create_directories(dir / "staged");
    auto opened = core::open_database(dir / "live.sqlite3");
    if (!opened) std::abort();
    live = std::move(*opened);
    if (!live.execute_batch("INSERT INTO accounts(account_id,name,created) VALUES ('l1','Main','c');"
                            "INSERT INTO journal_tags VALUES ('c-1','Late',0,'c');"
                            "INSERT INTO trades(trade_id,account_id,ticket,entry_price) VALUES ('t','l1','T',1);"))
      std::abort();
  }
};

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool digits(std::string_view s) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  const fs::path backup_path = setup.dir / "backup.sqlite3";
  fs::remove(backup_path);
  fs::remove(setup.dir / "backup.sqlite3-wal");
  fs::remove(setup.dir / "backup.sqlite3-shm");
  {
    auto opened = core::open_database(backup_path);
    if (!opened) std::abort();
    core::Database& backup = *opened;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::string_view line : split(input, '\n')) {
      if (line.empty()) continue;
      const Table& table = kTables[static_cast<unsigned char>(line[0]) % std::size(kTables)];
      auto fields = split(line.substr(1), '\t');
      auto stmt = backup.prepare(table.insert);
      if (!stmt) std::abort();
      for (int i = 0; i < table.columns; ++i) {
        std::string_view f = i < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(i)] : "";
        if (digits(f)) (void)stmt->bind_int64(i + 1, std::stoll(std::string(f)));
        else (void)stmt->bind_text(i + 1, f);
      }
      (void)stmt->step();  // constraint failures just leave the row out
    }
  }
  for (bool overwrite : {false, true}) {
    auto merged = core::backup::merge_backup_database(setup.live, backup_path, setup.dir / "staged",
                                                      setup.dir / "screenshots", overwrite, true);
    if (merged && merged->size() != 11) std::abort();
    if (setup.live.in_transaction()) std::abort();
  }
  // A dry run that committed anything would leave rows behind.
  auto rows = setup.live.query_row("SELECT (SELECT COUNT(*) FROM trades)+(SELECT COUNT(*) FROM accounts)",
                                   [](const core::Statement& r) { return r.column_int64(0); });
  if (!rows || *rows != 2) std::abort();
  if (fs::exists(setup.dir / "screenshots")) std::abort();
  return 0;
}
