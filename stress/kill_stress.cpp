// kill_stress --cli PATH [--kills N] [--restore-kills N] [--export-kills N] [--delete-kills N]
//             [--swap-kills N] [--trades N] [--versions 1,6,21] [--work DIR] [--seed N]
//
// Kills quillmark-cli (SIGKILL) at random moments while it starts on an old workspace and
// migrates it, or while it puts the pre-migration copy back after a failed open, then
// starts it again and checks what a trader would find: the database passes
// integrity_check, is at schema 23 and holds every row a clean migration gives; every
// kept copy is whole; nothing half-written counts as a copy.
//
// Five scenarios:
//   migration  per version: N kills at a uniform random moment of a full start (and,
//              every other time, a second kill during the next start).
//   restore    --restore-kills kills (default N) during the restore of a failing start (QUILLMARK_TEST_FAIL_OPEN,
//              test builds): the live file must be, right after the kill, either as the
//              failed open left it (migrated) or the copy put back in full.
//   export     --export-kills kills (default N) during export_backup of the migrated
//              workspace with screenshot files: the chosen name in Downloads is then
//              absent or a whole archive (unzip -t), and the next start leaves no
//              database snapshot in the data folder.
//   delete     --delete-kills kills (default N) late in a delete_trades of trades with
//              screenshots, most of them while the files of the committed deletion are
//              removed: after the next start no image is left that no row names, and every
//              surviving screenshot still has both its files.
//   swap       a backup staged and applied in one run ("replace", "keep", "overwrite"),
//              and "reset": for replace and reset a kill right after every step of the
//              swap (QUILLMARK_TEST_KILL_AT=swap:N), then for all four --swap-kills kills
//              (default N) at random moments. After each next start the database passes
//              integrity_check and holds exactly the old or the new workspace's rows, every
//              image a row names is there, no marker or staging is left, and after a
//              finished replace or reset the before-restore or before-reset copy holds
//              exactly the old rows.
// Prints one line per scenario with its figures; exits 1 on the first broken promise.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "core/model.h"
#include "core/sql.h"
#include "testing/db_fixtures.h"

extern char** environ;

namespace fs = std::filesystem;
namespace fixtures = quillmark::fixtures;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::cerr << "kill_stress: " << what << "\n";
  std::exit(1);
}

std::string today_prefix() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Every table's rows as text, in a fixed order. Values stamped today (creation times of
// rows the migration adds) are masked, so two migrations at different moments compare.
std::string rows_text(const fs::path& db_path) {
  auto db = fixtures::open_as_is(db_path);
  if (!db) die("cannot open " + db_path.string());
  static const std::string today = today_prefix();
  std::vector<std::string> names;
  auto tables = db->prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  while (tables && tables->step().value_or(false)) names.push_back(std::string(tables->column_text(0)));
  std::string out;
  for (const auto& name : names) {
    out += "[" + name + "]\n";
    auto rows = db->prepare("SELECT * FROM \"" + name + "\" ORDER BY 1, 2");
    if (!rows) rows = db->prepare("SELECT * FROM \"" + name + "\" ORDER BY 1");
    while (rows && rows->step().value_or(false)) {
      for (int i = 0; i < rows->column_count(); ++i) {
        std::string v(rows->column_text(i));
        out += v.starts_with(today) ? std::string("<today>") : v;
        out += '|';
      }
      out += '\n';
    }
  }
  return out;
}

std::string single_text(const fs::path& db_path, const char* sql) {
  auto db = fixtures::open_as_is(db_path);
  if (!db) die("cannot open " + db_path.string());
  auto st = db->prepare(sql);
  if (!st || !st->step().value_or(false)) die(std::string("cannot run ") + sql + " on " + db_path.string());
  return std::string(st->column_text(0));
}

// An old workspace: `trades` trades, and the legacy data the migration steps convert.
void build_workspace(const fs::path& path, int version, int trades) {
  auto db = fixtures::make_database_at_version(path, version);
  if (!db) die("cannot build a version-" + std::to_string(version) + " workspace");
  if (!db->execute_batch("BEGIN")) die("begin");
  if (!fixtures::put_legacy_starting_balance(*db, "25000")) die("balance");
  for (const char* account : {"acct-1", "acct-2"})
    if (!fixtures::add_account(*db, account)) die("account");
  if (version >= 6) {
    if (!fixtures::add_personal_rule(*db, {.id = "r1", .label = "No revenge trades"})) die("rule");
    if (!fixtures::add_recap(*db, "daily", "2025-03-14", R"(["r1"])")) die("recap");
  }
  static const char* symbols[] = {"ES", "NQ", "EURUSD", "AAPL", "CL"};
  for (int i = 0; i < trades; ++i)
    if (!fixtures::add_trade(*db, symbols[i % 5], i % 3 == 0 ? std::optional<std::string_view>() : "acct-1")) die("trade");
  if (!db->execute_batch("COMMIT")) die("commit");
}

struct Run {
  int status = -1;  // exit status, or -1 when killed
  double seconds = 0;
};

// Starts the CLI on `data` with `extra_env` running `command` (app_version: a start and
// nothing more); kills it `kill_after` after the start (or
// after a line containing `mark` appears on its standard error, when given); waits.
Run run_cli(const std::string& cli, const fs::path& data, const std::vector<std::string>& extra_env,
            std::optional<std::chrono::microseconds> kill_after, const std::string& mark = "",
            double* mark_seconds = nullptr, const std::vector<std::string>& command = {"app_version"}) {
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> env_text = extra_env;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string data_text = data.string();
  std::vector<char*> argv = {const_cast<char*>(cli.c_str()), const_cast<char*>("--data"), data_text.data()};
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  auto start = Clock::now();
  if (int e = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), envp.data()); e != 0)
    die("spawn " + cli + ": " + std::strerror(e));
  posix_spawn_file_actions_destroy(&actions);
  close(err_pipe[1]);

  std::string err;
  auto marked_at = start;
  bool marked = mark.empty();
  // Read standard error until the mark (or the end); then time the kill.
  if (!mark.empty()) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(err_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      err.append(buf, static_cast<std::size_t>(n));
      if (err.find(mark) != std::string::npos) {
        marked = true;
        marked_at = Clock::now();
        break;
      }
    }
  }
  if (mark_seconds) *mark_seconds = std::chrono::duration<double>(marked_at - start).count();
  if (kill_after && marked) {
    auto at = marked_at + *kill_after;
    std::this_thread::sleep_until(at);
    kill(pid, SIGKILL);
  }
  // Drain what is left so the child never blocks on a full pipe.
  char buf[4096];
  while (read(err_pipe[0], buf, sizeof buf) > 0) {
  }
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Kept copies: whole databases at an old version (a start killed part way through the
// migration leaves a later old version, which the next start copies); at most three.
void check_backups(const fs::path& data, int version, int kept_limit) {
  fs::path backups = data / "backups";
  if (!fs::exists(backups)) return;
  int kept = 0;
  for (const auto& e : fs::directory_iterator(backups)) {
    std::string name = e.path().filename().string();
    if (!name.starts_with("backup-") || !name.ends_with(".db")) continue;
    ++kept;
    if (single_text(e.path(), "PRAGMA integrity_check") != "ok") die("damaged copy " + name);
    int at = std::stoi(single_text(e.path(), "PRAGMA user_version"));
    if (at < version || at > 22) die("copy at version " + std::to_string(at) + ": " + name);
  }
  if (kept > kept_limit) die("more than three copies kept");
}

void check_live(const fs::path& db, const std::string& expected_rows, const std::string& what) {
  if (single_text(db, "PRAGMA integrity_check") != "ok") die(what + ": integrity_check failed");
  if (single_text(db, "PRAGMA user_version") != "23") die(what + ": not at schema 23");
  if (rows_text(db) != expected_rows) die(what + ": rows differ from a clean migration");
}

void fresh_copy(const fs::path& fixture, const fs::path& data) {
  fs::remove_all(data);
  fs::create_directories(data);
  fs::copy_file(fixture, data / "quillmark.sqlite3");
  std::ofstream(data / "app-version", std::ios::binary) << "0.9.7";
}

// Screenshot rows with files of random bytes, so an export has more than the database to
// write.
void add_screenshots(const fs::path& data, int count, std::mt19937_64& rng) {
  fs::create_directories(data / "screenshots");
  auto db = fixtures::open_as_is(data / "quillmark.sqlite3");
  if (!db || !db->execute_batch("BEGIN")) die("screenshots: open");
  std::string bytes(120'000, '\0');
  for (int i = 0; i < count; ++i) {
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::string name = "shot-" + std::to_string(i);
    std::ofstream(data / "screenshots" / (name + ".png"), std::ios::binary) << bytes;
    std::ofstream(data / "screenshots" / (name + ".thumb.jpg"), std::ios::binary) << bytes.substr(0, 12'000);
    if (!db->execute("INSERT INTO trade_screenshots (id,row_index,file_name,thumb_name,mime,bytes,created) "
                     "VALUES (?1,(SELECT MIN(row_index) FROM trades),?2,?3,'image/png',120000,'x')",
                     name, name + ".png", name + ".thumb.jpg"))
      die("screenshots: insert");
  }
  if (!db->execute_batch("COMMIT")) die("screenshots: commit");
}

bool has_snapshot(const fs::path& data) {
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename().string().starts_with(".backup-snapshot-")) return true;
  return false;
}

// A current workspace of `trades` trades in `data`, each of the first `with_shots` with one
// screenshot (its row and both files). Returns the screenshot ids by row index.
std::vector<std::pair<std::int64_t, std::string>> build_screenshot_workspace(const fs::path& data, int trades,
                                                                             int with_shots) {
  fs::remove_all(data);
  fs::create_directories(data / "screenshots");
  auto db = fixtures::make_database_at_version(data / "quillmark.sqlite3", 23);
  if (!db) die("cannot build a current workspace");
  if (!db->execute_batch("BEGIN")) die("begin");
  std::vector<std::pair<std::int64_t, std::string>> shots;
  for (int i = 0; i < trades; ++i) {
    quillmark::core::Trade t;
    t.symbol = i % 2 ? "ES" : "NQ";
    t.account = "acct-1";
    t.side = "Long";
    t.qty = 1;
    t.entry = 100;
    t.exit = 101 + i % 7;
    t.ticket = "T" + std::to_string(i);
    char time[32];
    std::snprintf(time, sizeof time, "2025-%02d-%02d %02d:%02d:00", 1 + i / 1000 % 12, 1 + i / 40 % 25, 9 + i / 60 % 6,
                  i % 60);
    t.entry_time = time;
    t.exit_time = time;
    if (!quillmark::core::insert_trade(*db, t)) die("trade");
    if (i >= with_shots) continue;
    const std::int64_t row = db->last_insert_rowid();
    char id[40];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(row), static_cast<unsigned>(i));
    const std::string file = std::string(id) + ".png", thumb = std::string(id) + ".thumb.jpg";
    if (!db->execute("INSERT INTO trade_screenshots VALUES (?1,?2,?3,?4,'image/png',8,NULL,NULL,'',"
                     "'2025-03-14T09:30:15+00:00',0)",
                     std::string(id), row, file, thumb))
      die("screenshot row");
    std::ofstream(data / "screenshots" / file, std::ios::binary) << "\x89PNG\r\n\x1a\n";
    std::ofstream(data / "screenshots" / thumb, std::ios::binary) << "\xff\xd8\xff\xe0";
    shots.emplace_back(row, id);
  }
  if (!db->execute_batch("COMMIT")) die("commit");
  return shots;
}

// The file names the screenshot rows of the workspace hold.
std::set<std::string> named_files(const fs::path& db_path) {
  auto db = fixtures::open_as_is(db_path);
  if (!db) die("cannot open " + db_path.string());
  std::set<std::string> out;
  auto st = db->prepare("SELECT file_name FROM trade_screenshots UNION SELECT thumb_name FROM trade_screenshots");
  while (st && st->step().value_or(false)) out.insert(std::string(st->column_text(0)));
  return out;
}

std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

std::string pct(int n, int total) {
  std::ostringstream s;
  s << n << "/" << total;
  return s.str();
}

// What a trader finds after a start: the rows, and that every image a row names is there.
struct Found {
  std::string rows;
  bool images_whole = true;
};

// A merge gives every screenshot it brings a new id and file names of its own, different in
// every run: those rows are compared by their number.
std::string comparable_rows(const fs::path& db) {
  std::string rows = rows_text(db);
  const std::string head = "[trade_screenshots]\n";
  const std::size_t at = rows.find(head);
  if (at == std::string::npos) return rows;
  const std::size_t from = at + head.size();
  std::size_t to = rows.find("\n[", from);
  to = to == std::string::npos ? rows.size() : to + 1;
  const auto count = std::count(rows.begin() + static_cast<long>(from), rows.begin() + static_cast<long>(to), '\n');
  return rows.replace(from, to - from, std::to_string(count) + " rows\n");
}

Found found_in(const fs::path& data) {
  const fs::path db = data / "quillmark.sqlite3";
  if (single_text(db, "PRAGMA integrity_check") != "ok") die("swap: integrity_check failed");
  Found f{comparable_rows(db), true};
  for (const auto& name : named_files(db))
    if (!fs::exists(data / "screenshots" / name)) f.images_whole = false;
  return f;
}

void check_clean_folder(const fs::path& data, const std::string& what) {
  for (const char* name : {"workspace-swap", "quillmark.restoring.sqlite3", "screenshots.restoring"})
    if (fs::exists(data / name)) die(what + ": " + name + " left after the next start");
}

// Replace, keep and overwrite merges of a staged backup, and the reset, killed after every
// swap step and at random moments.
void swap_scenarios(const std::string& cli, const fs::path& work, int trades, int random_kills, std::mt19937_64& rng) {
  const fs::path old_fixture = work / "swap-old", new_fixture = work / "swap-new", data = work / "data";
  const fs::path home = work / "home", archive = home / "Downloads" / "b.zip";
  build_screenshot_workspace(old_fixture, trades, trades / 4);
  build_screenshot_workspace(new_fixture, trades / 2 + 7, trades / 8);
  // Rows the backup holds that the old workspace does not: a merge adds them.
  {
    auto db = fixtures::open_as_is(new_fixture / "quillmark.sqlite3");
    if (!db || !db->execute("UPDATE trades SET ticket='B'||ticket, entry_price=entry_price+1")) die("swap: new fixture");
  }
  fs::remove_all(home);
  fs::create_directories(home / "Downloads");
  const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
  if (run_cli(cli, new_fixture, env, std::nullopt, "", nullptr, {"export_backup", R"({"fileName":"b","device":{}})"})
          .status != 0)
    die("swap: the backup could not be exported");
  auto fresh = [&] {
    fs::remove_all(data);
    fs::copy(old_fixture, data, fs::copy_options::recursive);
  };
  fresh();
  if (run_cli(cli, data, {}, std::nullopt).status != 0) die("swap: clean start");
  const std::string old_rows = found_in(data).rows;

  struct Scenario {
    const char* name;
    std::vector<std::string> command;
    const char* aside;  // the copy a finished swap leaves, or nullptr for a merge
  };
  const Scenario scenarios[] = {
      {"replace", {"--body", archive.string(), "stage_backup", "apply_backup", R"({"mode":"replace"})"},
       "quillmark.before-restore.sqlite3"},
      {"keep", {"--body", archive.string(), "stage_backup", "apply_backup", R"({"mode":"keep"})"}, nullptr},
      {"overwrite", {"--body", archive.string(), "stage_backup", "apply_backup", R"({"mode":"overwrite"})"}, nullptr},
      {"reset", {"reset_workspace"}, "quillmark.before-reset.sqlite3"},
  };
  for (const auto& sc : scenarios) {
    fresh();
    Run clean = run_cli(cli, data, {}, std::nullopt, "", nullptr, sc.command);
    if (clean.status != 0) die(std::string("swap: a clean ") + sc.name + " failed");
    if (run_cli(cli, data, {}, std::nullopt).status != 0) die(std::string("swap: start after ") + sc.name);
    const Found after = found_in(data);
    if (after.rows == old_rows) die(std::string("swap: a clean ") + sc.name + " changed nothing");
    const std::string new_rows = after.rows;

    int as_old = 0, as_new = 0;
    auto check = [&](const std::string& what) {
      if (run_cli(cli, data, {}, std::nullopt).status != 0) die(what + ": the next start failed");
      const Found f = found_in(data);
      if (!f.images_whole) die(what + ": an image a row names is missing");
      check_clean_folder(data, what);
      if (f.rows == old_rows) {
        ++as_old;
      } else if (f.rows == new_rows) {
        ++as_new;
        if (sc.aside && comparable_rows(data / sc.aside) != old_rows)
          die(what + ": the set-aside copy is not the old workspace");
      } else {
        die(what + ": the rows are neither the old nor the new workspace");
      }
    };
    int stepped = 0;
    if (sc.aside) {
      for (int step = 1; step <= 6; ++step, ++stepped) {
        fresh();
        run_cli(cli, data, {"QUILLMARK_TEST_KILL_AT=swap:" + std::to_string(step)}, std::nullopt, "", nullptr,
                sc.command);
        check(std::string(sc.name) + " killed after step " + std::to_string(step));
      }
    }
    std::uniform_real_distribution<double> moment(0.0, clean.seconds * 1.1);
    for (int k = 0; k < random_kills; ++k) {
      fresh();
      run_cli(cli, data, {}, std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6)), "", nullptr,
              sc.command);
      check(std::string(sc.name) + " kill " + std::to_string(k + 1));
    }
    std::cout << "swap " << sc.name << ": " << stepped << " kills after each swap step and " << random_kills
              << " at random moments of a " << clean.seconds << " s run: " << as_old << " old, " << as_new
              << " new, never a mix; no marker or staging left\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli;
  int kills = 30, restore_kills = -1, export_kills = -1, delete_kills = -1, swap_kills = -1, trades = 50000;
  unsigned seed = std::random_device{}();
  std::vector<int> versions = {1, 6, 21};
  fs::path work = fs::temp_directory_path() / ("quillmark-stress-" + std::to_string(getpid()));
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--cli") cli = v;
    else if (a == "--kills") kills = std::stoi(v);
    else if (a == "--restore-kills") restore_kills = std::stoi(v);
    else if (a == "--export-kills") export_kills = std::stoi(v);
    else if (a == "--delete-kills") delete_kills = std::stoi(v);
    else if (a == "--swap-kills") swap_kills = std::stoi(v);
    else if (a == "--trades") trades = std::stoi(v);
    else if (a == "--work") work = v;
    else if (a == "--seed") seed = static_cast<unsigned>(std::stoul(v));
    else if (a == "--versions") {
      versions.clear();
      std::stringstream in(v);
      for (std::string part; std::getline(in, part, ',');) versions.push_back(std::stoi(part));
    } else {
      die("unknown option " + a);
    }
  }
  if (cli.empty()) die("usage: kill_stress --cli PATH [--kills N] [--trades N] [--versions 1,6,21]");
  if (restore_kills < 0) restore_kills = kills;
  if (export_kills < 0) export_kills = kills;
  if (delete_kills < 0) delete_kills = kills;
  if (swap_kills < 0) swap_kills = kills;
  std::mt19937_64 rng(seed);
  fs::create_directories(work);
  std::cout << "kill_stress: seed " << seed << ", " << trades << " trades, " << kills << " kills per version, "
            << restore_kills << " during the restore, " << export_kills << " during an export, " << delete_kills
            << " late in a deletion" << std::endl;

  for (int version : versions) {
    fs::path fixture = work / ("v" + std::to_string(version) + ".sqlite3");
    fs::remove(fixture);
    build_workspace(fixture, version, trades);
    fs::path data = work / "data";

    // The reference: one clean start, never killed.
    fresh_copy(fixture, data);
    Run clean = run_cli(cli, data, {}, std::nullopt);
    if (clean.status != 0) die("a clean start failed on version " + std::to_string(version));
    std::string reference = rows_text(data / "quillmark.sqlite3");
    check_live(data / "quillmark.sqlite3", reference, "clean start");
    std::uniform_real_distribution<double> moment(0.0, clean.seconds * 1.1);

    int killed = 0, finished_anyway = 0, second_kills = 0;
    for (int k = 0; k < kills; ++k) {
      fresh_copy(fixture, data);
      auto at = std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6));
      Run r = run_cli(cli, data, {}, at);
      (r.status == -1 ? killed : finished_anyway)++;
      if (k % 2 == 1) {  // killed again while it starts over
        run_cli(cli, data, {}, std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6)));
        ++second_kills;
      }
      Run again = run_cli(cli, data, {}, std::nullopt);
      std::string what = "version " + std::to_string(version) + " kill " + std::to_string(k + 1);
      if (again.status != 0) die(what + ": the next start failed");
      check_live(data / "quillmark.sqlite3", reference, what);
      check_backups(data, version, 3);
    }
    std::cout << "migration v" << version << ": " << kills << " kills at random moments of a " << clean.seconds
              << " s start (" << pct(killed, kills) << " before it ended, " << second_kills
              << " also killed during the next start): every restart at schema 23, integrity ok, rows as a "
                 "clean migration"
              << std::endl;
  }

  // The restore of a failing start.
  if (restore_kills > 0) {
    int version = versions.back();
    fs::path fixture = work / ("v" + std::to_string(version) + ".sqlite3");
    fs::path data = work / "data";
    std::string original = rows_text(fixture);
    fresh_copy(fixture, data);
    std::string migrated;
    {
      Run clean = run_cli(cli, data, {}, std::nullopt);
      if (clean.status != 0) die("clean start");
      migrated = rows_text(data / "quillmark.sqlite3");
    }
    const std::vector<std::string> failing = {"QUILLMARK_TEST_FAIL_OPEN=1"};
    const std::string mark = "; restoring ";
    fresh_copy(fixture, data);
    double mark_s = 0;
    Run calib = run_cli(cli, data, failing, std::nullopt, mark, &mark_s);
    if (calib.status != 101 && calib.status != 0 && calib.status != 1) die("failing start ended oddly");
    if (single_text(data / "quillmark.sqlite3", "PRAGMA user_version") != std::to_string(version))
      die("the failing start did not put the copy back");
    double restore_s = std::max(calib.seconds - mark_s, 0.001);
    std::uniform_real_distribution<double> moment(0.0, restore_s);

    int untouched = 0, restored = 0;
    for (int k = 0; k < restore_kills; ++k) {
      fresh_copy(fixture, data);
      auto at = std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6));
      run_cli(cli, data, failing, at, mark);
      fs::path db = data / "quillmark.sqlite3";
      std::string what = "restore kill " + std::to_string(k + 1);
      if (!fs::exists(db) || fs::file_size(db) == 0) die(what + ": the live file is missing or empty");
      if (single_text(db, "PRAGMA integrity_check") != "ok") die(what + ": the live file is damaged");
      std::string v = single_text(db, "PRAGMA user_version");
      std::string rows = rows_text(db);
      if (v == "23" && rows == migrated) ++untouched;
      else if (v == std::to_string(version) && rows == original) ++restored;
      else die(what + ": the live file is neither as the open left it nor fully restored (version " + v + ")");
      Run again = run_cli(cli, data, {}, std::nullopt);
      if (again.status != 0) die(what + ": the next start failed");
      check_live(db, migrated, what);
      check_backups(data, version, 3);
    }
    std::cout << "restore v" << version << ": " << restore_kills << " kills within the " << restore_s
              << " s restore: " << untouched << " untouched, " << restored
              << " fully restored, none empty or damaged; every next start migrated cleanly\n";
  }
  // Exports killed part way.
  {
    fs::path fixture = work / ("v" + std::to_string(versions.back()) + ".sqlite3");
    fs::path data = work / "data", home = work / "home", downloads = home / "Downloads";
    fresh_copy(fixture, data);
    if (run_cli(cli, data, {}, std::nullopt).status != 0) die("export: clean start");
    add_screenshots(data, 300, rng);
    fs::remove_all(home);
    fs::create_directories(downloads);
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
    const std::vector<std::string> command = {"export_backup", R"({"fileName":"t","device":{}})"};
    const fs::path archive = downloads / "t.zip";
    const std::string unzip_test = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";

    Run clean = run_cli(cli, data, env, std::nullopt, "", nullptr, command);
    if (clean.status != 0 || !fs::exists(archive)) die("export: a clean export failed");
    if (std::system(unzip_test.c_str()) != 0) die("export: a clean export does not pass unzip -t");
    fs::remove(archive);
    std::uniform_real_distribution<double> moment(0.0, clean.seconds * 1.1);

    int whole = 0, absent = 0;
    for (int k = 0; k < export_kills; ++k) {
      std::string what = "export kill " + std::to_string(k + 1);
      run_cli(cli, data, env, std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6)), "", nullptr, command);
      if (fs::exists(archive)) {
        if (std::system(unzip_test.c_str()) != 0) die(what + ": a cut archive under the chosen name");
        ++whole;
        fs::remove(archive);
      } else {
        ++absent;
      }
      if (run_cli(cli, data, env, std::nullopt).status != 0) die(what + ": the next start failed");
      if (has_snapshot(data)) die(what + ": the next start left a snapshot");
      // What a kill leaves in Downloads is a hidden temporary file; clear it for the next round.
      for (const auto& e : fs::directory_iterator(downloads)) {
        if (!e.path().filename().string().starts_with(".quillmark-export-")) die(what + ": stray " + e.path().string());
        fs::remove(e.path());
      }
    }
    std::cout << "export: " << export_kills << " kills within a " << clean.seconds << " s export: " << whole
              << " whole archives, " << absent << " absent, never a cut one; no snapshot after the next start\n";
  }
  // Late kills of a deletion of trades with screenshots.
  {
    const int total = std::min(trades, 4000), deleted = total / 2;
    fs::path fixture = work / "shots";
    const auto shots = build_screenshot_workspace(fixture, total, total * 3 / 4);
    std::string rows = "{\"rowIndices\":[";
    for (int i = 0; i < deleted; ++i) rows += (i ? "," : "") + std::to_string(shots[i].first);
    rows += "]}";
    const std::vector<std::string> command = {"delete_trades", rows};
    fs::path data = work / "data";
    auto fresh = [&] {
      fs::remove_all(data);
      fs::copy(fixture, data, fs::copy_options::recursive);
    };
    fresh();
    Run clean = run_cli(cli, data, {}, std::nullopt, "", nullptr, command);
    if (clean.status != 0) die("a clean delete_trades failed");
    const std::set<std::string> after_clean = files_in(data / "screenshots");
    if (after_clean != named_files(data / "quillmark.sqlite3")) die("a clean delete_trades left files behind");
    // Late: in the second half of the command's run, where the deletion commits and its
    // files are removed.
    std::uniform_real_distribution<double> moment(clean.seconds * 0.5, clean.seconds * 1.05);

    int before_commit = 0, in_removal = 0, finished = 0, most_left = 0;
    for (int k = 0; k < delete_kills; ++k) {
      fresh();
      Run r = run_cli(cli, data, {}, std::chrono::microseconds(static_cast<long>(moment(rng) * 1e6)), "", nullptr,
                      command);
      std::string what = "delete kill " + std::to_string(k + 1);
      const fs::path db = data / "quillmark.sqlite3";
      if (single_text(db, "PRAGMA integrity_check") != "ok") die(what + ": the database is damaged");
      const std::set<std::string> named = named_files(db);
      const std::set<std::string> on_disk = files_in(data / "screenshots");
      int left = 0;
      for (const auto& name : on_disk) left += named.contains(name) ? 0 : 1;
      for (const auto& name : named)
        if (!on_disk.contains(name)) die(what + ": the image " + name + " of a surviving trade is gone");
      if (named.size() == after_clean.size()) {
        (r.status == -1 && left > 0 ? in_removal : finished)++;
      } else if (named.size() == shots.size() * 2) {
        ++before_commit;
      } else {
        die(what + ": the deletion was half committed");
      }
      most_left = std::max(most_left, left);

      Run again = run_cli(cli, data, {}, std::nullopt);
      if (again.status != 0) die(what + ": the next start failed");
      if (files_in(data / "screenshots") != named_files(db))
        die(what + ": after the next start the screenshots folder and its rows disagree");
    }
    std::cout << "delete: " << delete_kills << " kills late in a " << clean.seconds << " s delete_trades of "
              << deleted << " trades with screenshots (" << before_commit << " before the commit, " << in_removal
              << " while its files were removed, up to " << most_left << " left, " << finished
              << " after it ended): after every next start no orphaned image, every surviving image in place\n";
  }
  swap_scenarios(cli, work, std::min(trades, 4000), swap_kills, rng);
  fs::remove_all(work);
  return 0;
}
