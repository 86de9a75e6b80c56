// kill_stress --cli PATH [--kills N] [--restore-kills N] [--export-kills N] [--trades N]
//             [--versions 1,6,21] [--work DIR] [--seed N]
//
// Kills quillmark-cli (SIGKILL) at random moments while it starts on an old workspace and
// migrates it, or while it puts the pre-migration copy back after a failed open, then
// starts it again and checks what a trader would find: the database passes
// integrity_check, is at schema 23 and holds every row a clean migration gives; every
// kept copy is whole; nothing half-written counts as a copy.
//
// Three scenarios:
//   migration  per version: N kills at a uniform random moment of a full start (and,
//              every other time, a second kill during the next start).
//   restore    --restore-kills kills (default N) during the restore of a failing start (QUILLMARK_TEST_FAIL_OPEN,
//              test builds): the live file must be, right after the kill, either as the
//              failed open left it (migrated) or the copy put back in full.
//   export     --export-kills kills (default N) during export_backup of the migrated
//              workspace with screenshot files: the chosen name in Downloads is then
//              absent or a whole archive (unzip -t), and the next start leaves no
//              database snapshot in the data folder.
// Prints one line per scenario with its figures; exits 1 on the first broken promise.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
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

// Starts the CLI on `data` with `extra_env`; kills it `kill_after` after the start (or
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
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) die("spawn " + cli);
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

std::string pct(int n, int total) {
  std::ostringstream s;
  s << n << "/" << total;
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli;
  int kills = 30, restore_kills = -1, export_kills = -1, trades = 50000;
  unsigned seed = std::random_device{}();
  std::vector<int> versions = {1, 6, 21};
  fs::path work = fs::temp_directory_path() / ("quillmark-stress-" + std::to_string(getpid()));
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--cli") cli = v;
    else if (a == "--kills") kills = std::stoi(v);
    else if (a == "--restore-kills") restore_kills = std::stoi(v);
    else if (a == "--export-kills") export_kills = std::stoi(v);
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
  std::mt19937_64 rng(seed);
  fs::create_directories(work);
  std::cout << "kill_stress: seed " << seed << ", " << trades << " trades, " << kills << " kills per version, "
            << restore_kills << " during the restore" << std::endl;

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
  fs::remove_all(work);
  return 0;
}
