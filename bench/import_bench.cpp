// A file of fills of 5, 20 and 50 MB imported end to end, as the page does it: import_read_file with
// the file in Base64, import_preview of the text it returns and import_commit of that
// preview, through the application's dispatcher on a fresh data folder (set up as
// quillmark-cli sets it up). The file is a NinjaTrader executions export made at run time:
// at 50 MB about 530,000 fills, each id unique, in round trips over many days. The three
// sizes show whether the cost grows in proportion to the file.
//
// The floor is the sqlite3 shell's `.import --csv` of the same file into a plain table of
// a fresh database (spawned with an argument list), timed in the same run. Beside it, the
// shell copying the rows the import stored (the preview's record, then the trades, fill ids
// and open positions) into a fresh database: what writing them alone takes. Printed: each
// stage's time (wall, and the process's CPU time, steadier on a shared machine) and reply size, the ratio of the three commands to the floor, and how far
// the process's peak memory rose during each command (over its size when the command
// began) beside the file's size.
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <fmt/core.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/base64.h"
#include "core/db.h"
#include "core/json.h"
#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/headless_shell.h"
#include "testing/temp_dir.h"

extern char** environ;

using namespace quillmark;
namespace bj = boost::json;
namespace json = quillmark::core::json;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileLimit = 50u << 20;
// The file's size for a bench argument in MB: 50 is just under the import's limit.
std::size_t target_size(std::int64_t megabytes) {
  std::size_t full = std::min<std::size_t>(static_cast<std::size_t>(megabytes) << 20, kFileLimit - (64u << 10));
  return quillmark::bench::size<std::size_t>(full, 256u << 10);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "import bench: %s\n", what.c_str());
  std::exit(1);
}

// One NinjaTrader executions file: round trips of 1 to 3 contracts on four instruments,
// entries and exits marked, ids unique, 300 round trips a day from 9:30 on.
std::string ninjatrader_file(std::size_t target, long first_trip = 0) {
  static const char* const kInstruments[] = {"ES 03-25", "NQ 03-25", "CL 04-25", "GC 04-25"};
  static const double kBase[] = {5000, 20000, 70, 2600};
  std::string text = "Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n";
  text.reserve(target + 4096);
  std::string trip;
  for (long n = first_trip;; ++n) {
    int which = static_cast<int>(n % 4);
    long day = n / 300;
    long second = 9 * 3600 + 30 * 60 + (n % 300) * 60;
    // Days counted from 2 January 2023, weekends included: plain month arithmetic is enough.
    int month = static_cast<int>(day / 28 % 12) + 1, dom = static_cast<int>(day % 28) + 1;
    int year = 2023 + static_cast<int>(day / (28 * 12));
    auto time = [&](long s) {
      int h = static_cast<int>(s / 3600), m = static_cast<int>(s / 60 % 60), sec = static_cast<int>(s % 60);
      return fmt::format("{}/{}/{} {}:{:02}:{:02} {}", month, dom, year, h % 12 == 0 ? 12 : h % 12, m, sec,
                         h < 12 ? "AM" : "PM");
    };
    int qty = 1 + static_cast<int>(n % 3);
    bool long_trip = n % 2 == 0;
    double entry = kBase[which] + static_cast<double>(n % 40) * 0.25;
    double exit = entry + (n % 5 == 0 ? -1.5 : 2.25);
    trip.clear();
    trip += fmt::format("{},{},{},{},{},E{:010},Entry,{} {},O{:010},Sim101\n", kInstruments[which],
                        long_trip ? "Buy" : "Sell", qty, entry, time(second), 2 * n, qty, long_trip ? "L" : "S",
                        2 * n);
    trip += fmt::format("{},{},{},{},{},X{:010},Exit,-,O{:010},Sim101\n", kInstruments[which],
                        long_trip ? "Sell" : "Buy", qty, exit, time(second + 45), 2 * n + 1, 2 * n + 1);
    if (text.size() + trip.size() > target) break;
    text += trip;
  }
  return text;
}

// A memory figure of this process from /proc/self/status ("VmRSS:", "VmHWM:" = the peak
// resident size), in bytes; reset_peak makes the peak start again from the present size.
std::size_t memory_figure(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::stoull(line.substr(key.size())) * 1024;
  return 0;
}
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The sqlite3 shell running `script` on the database `db`; its wall time.
double sqlite_shell_seconds(const std::filesystem::path& db, const std::string& script, const char* what) {
  std::vector<std::string> args{"/usr/bin/sqlite3", db.string(), script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) fail("sqlite3 could not be started");
  int status = 0;
  waitpid(pid, &status, 0);
  double t = seconds_since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(std::string("sqlite3 ") + what + " failed");
  return t;
}

// The sqlite3 shell importing the file into a fresh database; its wall time.
double sqlite_import_seconds(const std::filesystem::path& csv, const std::filesystem::path& db) {
  return sqlite_shell_seconds(db, ".import --csv " + csv.string() + " fills", ".import");
}

// The text of an SQL literal.
std::string sql_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// What the sqlite3 shell takes to write rows the import wrote, copied from the workspace into
// a fresh database with the same tables and indexes and the application's journal settings,
// in one transaction: the floor under any import that must store those rows. `tables` maps
// each table to the condition its copied rows meet (the condition also keeps SQLite from
// moving whole pages across, so every row and index entry is written as an insert writes it).
double sqlite_copy_seconds(const std::filesystem::path& workspace, const std::filesystem::path& fresh,
                           const std::vector<std::pair<std::string, std::string>>& tables) {
  auto db = core::open_database(workspace);
  if (!db) fail("the workspace does not open: " + db.error().message);
  std::string script = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
  for (const auto& [table, where] : tables) {
    auto schema = db->query_list("SELECT sql FROM sqlite_master WHERE tbl_name=?1 AND sql IS NOT NULL ORDER BY type DESC",
                                 [](const core::Statement& r) { return std::string(r.column_text(0)); }, table);
    if (!schema || schema->empty()) fail("no schema for " + table);
    for (const auto& sql : *schema) script += sql + ";";
  }
  script += "ATTACH " + sql_quoted(workspace.string()) + " AS ws; BEGIN;";
  for (const auto& [table, where] : tables)
    script += "INSERT INTO main." + table + " SELECT * FROM ws." + table + " WHERE " + where + ";";
  script += "COMMIT;";
  return sqlite_shell_seconds(fresh, script, "copy");
}

// The CPU time of the whole process so far: a step's CPU time is less disturbed than its
// wall time when other work shares the machine.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Stage {
  double seconds = 0;
  double cpu_seconds = 0;
  std::size_t reply_bytes = 0;
  std::size_t payload_bytes = 0;
  std::size_t peak_rise = 0;  // the peak resident size during the command over the size before it
};

// The text of a string member of a JSON object written by our writer, found by its key
// without reading the whole reply into a document.
std::string member_text(const std::string& reply, std::string_view key) {
  std::string token = "\"" + std::string(key) + "\":";
  std::size_t at = reply.find(token);
  if (at == std::string::npos) fail("no " + std::string(key) + " in the reply");
  at += token.size();
  std::size_t end = reply.find_first_of(",}", at);
  std::string value = reply.substr(at, end - at);
  if (!value.empty() && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// One workspace of the application, driven through its dispatcher as the page drives it.
class Workspace {
 public:
  explicit Workspace(const std::filesystem::path& data)
      : shell_(data.string(), "quillmark-cli://localhost/index.html", {},
               desktop::HeadlessShell::Hooks{.emit = {}, .exit = [](int) { return true; }}),
        app_(shell_),
        dispatcher_(app_) {
    if (auto setup = desktop::setup_app(app_, core::open_database); !setup) fail("setup: " + setup.error());
  }

  // The command's reply, failing the bench on an error reply; `stage` takes its time, how
  // far the peak memory rose and the sizes sent and answered. Commands that run as tasks
  // answer from another thread: the answer is waited for. As the browser host does, a large
  // reply is taken in pieces and sent on (here: let go), keeping only its first piece, whose
  // head holds the members the benches read.
  std::string run(const char* command, const std::string& args, Stage& stage) {
    stage.payload_bytes = args.size();
    reset_peak();
    std::size_t before = memory_figure("VmRSS:");
    auto t0 = Clock::now();
    const double cpu0 = process_cpu_seconds();
    std::promise<desktop::ReplyMessage> answered;
    std::string first_piece;
    std::size_t piece_bytes = 0;
    auto request = desktop::Request::from_json_text(
        command, args, [&answered, &first_piece, &piece_bytes](desktop::ReplyMessage m) {
          if (m.kind != desktop::ReplyMessage::Kind::JsonPart) return answered.set_value(std::move(m));
          piece_bytes += m.text.size();
          if (first_piece.empty()) first_piece = std::move(m.text);
        });
    if (!request) fail(std::string(command) + ": the arguments do not read");
    request->reply().take_parts();
    dispatcher_.handle(std::move(*request));
    desktop::ReplyMessage m = answered.get_future().get();
    stage.seconds = seconds_since(t0);
    stage.cpu_seconds = process_cpu_seconds() - cpu0;
    stage.reply_bytes = piece_bytes + m.text.size();
    std::size_t peak = memory_figure("VmHWM:");
    stage.peak_rise = peak > before ? peak - before : 0;
    std::string reply = first_piece.empty() ? std::move(m.text) : first_piece + m.text;
    if (m.kind != desktop::ReplyMessage::Kind::Json) fail(std::string(command) + ": " + reply.substr(0, 300));
    return reply;
  }

  // The file previewed with the broker format `format` and committed; the preview's figures
  // go to `preview` (when given), the commit's to `commit`. Returns the count of trades saved.
  std::int64_t import(const std::string& file, const std::string& format, Stage& commit, Stage* preview = nullptr) {
    Stage scratch;
    std::string args;
    {
      json::Writer w(args);
      w.begin_object().key("csvText").string(file);
      w.key("mapping").begin_object().key("format").string(format).end_object().end_object();
    }
    std::string reply = run("import_preview", args, preview ? *preview : scratch);
    std::string commit_args;
    {
      json::Writer w(commit_args);
      w.begin_object().key("previewId").string(member_text(reply, "previewId"));
      w.key("skipDuplicates").boolean(true).end_object();
    }
    reply.clear();
    reply.shrink_to_fit();
    return std::stoll(member_text(run("import_commit", commit_args, commit), "count"));
  }

 private:
  desktop::HeadlessShell shell_;
  desktop::App app_;
  desktop::Dispatcher dispatcher_;
};

void BM_ImportFiftyMegabytesOfFills(benchmark::State& state) {
  const std::string file = ninjatrader_file(target_size(state.range(0)));
  fixtures::TempDir dir;
  {
    std::ofstream out(dir / "executions.csv", std::ios::binary);
    out << file;
  }
  std::string read_args;
  {
    json::Writer w(read_args);
    w.begin_object().key("name").string("executions.csv").key("data").string(core::base64_encode(file)).end_object();
  }
  const double floor = sqlite_import_seconds(dir / "executions.csv", dir / "plain.sqlite3");

  Stage read, learn, preview, commit;
  std::int64_t trades = 0, previews_left = 0, previews_left_bytes = 0;
  double store_floor = 0, write_floor = 0;
  for (auto _ : state) {
    std::filesystem::path data = dir / ("data-" + std::to_string(state.iterations()));
    Workspace workspace(data);
    auto run = [&](const char* command, const std::string& args, Stage& stage) {
      return workspace.run(command, args, stage);
    };

    std::string read_reply = run("import_read_file", read_args, read);
    std::string csv_text;
    {
      auto v = json::parse(read_reply);
      csv_text = std::string(v->as_object().at("csvText").as_string());
    }
    read_reply.clear();
    read_reply.shrink_to_fit();
    // As the page does it: a first preview learns the file (its format), a second reads it
    // with the mapping the first proposed, and that one is committed.
    std::string preview_args;
    {
      json::Writer w(preview_args);
      w.begin_object().key("csvText").string(csv_text).key("mapping").null().end_object();
    }
    std::string format;
    {
      std::string reply = run("import_preview", preview_args, learn);
      constexpr std::string_view kDetected = "\"detected\":{\"id\":\"";
      std::size_t at = reply.find(kDetected);
      if (at == std::string::npos) fail("the file's format was not detected");
      at += kDetected.size();
      format = reply.substr(at, reply.find('"', at) - at);
    }
    preview_args.clear();
    {
      json::Writer w(preview_args);
      w.begin_object().key("csvText").string(csv_text);
      w.key("mapping").begin_object().key("format").string(format).end_object().end_object();
    }
    csv_text.clear();
    csv_text.shrink_to_fit();
    std::string preview_reply = run("import_preview", preview_args, preview);
    preview_args.clear();
    preview_args.shrink_to_fit();
    std::string commit_args;
    {
      trades = std::stoll(member_text(preview_reply, "rowCount"));
      json::Writer w(commit_args);
      w.begin_object().key("previewId").string(member_text(preview_reply, "previewId"));
      w.key("skipDuplicates").boolean(true).end_object();
    }
    preview_reply.clear();
    preview_reply.shrink_to_fit();
    const std::filesystem::path workspace_file = data / desktop::kDatabaseFileName;
    store_floor = sqlite_copy_seconds(
        workspace_file, dir / ("stored-" + std::to_string(state.iterations()) + ".sqlite3"),
        {{"import_previews", "id=" + sql_quoted(member_text(commit_args, "previewId"))}});
    std::string receipt = run("import_commit", commit_args, commit);
    write_floor = sqlite_copy_seconds(workspace_file, dir / ("written-" + std::to_string(state.iterations()) + ".sqlite3"),
                                      {{"trades", "1"}, {"import_fill_ids", "1"}, {"pending_fills", "1"}});
    if (std::stoll(member_text(receipt, "count")) != trades) fail("the commit wrote another count: " + receipt);
    {
      auto db = core::open_database(data / desktop::kDatabaseFileName);
      if (!db) fail("the workspace does not open: " + db.error().message);
      auto left = db->query_row("SELECT count(*), coalesce(sum(length(payload)),0) FROM import_previews",
                                [](const core::Statement& r) {
                                  return std::pair<std::int64_t, std::int64_t>(r.column_int64(0), r.column_int64(1));
                                });
      if (!left) fail("import_previews: " + left.error().message);
      previews_left = left->first;
      previews_left_bytes = left->second;
    }
    state.SetIterationTime(read.seconds + learn.seconds + preview.seconds + commit.seconds);
  }

  const double total = read.seconds + learn.seconds + preview.seconds + commit.seconds;
  const auto mb = [](std::size_t bytes) { return static_cast<double>(bytes) / 1e6; };
  const auto times_file = [&](std::size_t bytes) { return static_cast<double>(bytes) / static_cast<double>(file.size()); };
  state.counters["file_MB"] = mb(file.size());
  state.counters["trades"] = static_cast<double>(trades);
  state.counters["sqlite_import_s"] = floor;
  state.counters["read_s"] = read.seconds;
  state.counters["learn_s"] = learn.seconds;
  state.counters["preview_s"] = preview.seconds;
  state.counters["commit_s"] = commit.seconds;
  state.counters["read_cpu_s"] = read.cpu_seconds;
  state.counters["learn_cpu_s"] = learn.cpu_seconds;
  state.counters["preview_cpu_s"] = preview.cpu_seconds;
  state.counters["commit_cpu_s"] = commit.cpu_seconds;
  state.counters["ratio"] = total / floor;
  state.counters["ratio_one_preview"] = (total - learn.seconds) / floor;
  // What storing the preview and the commit's rows alone take the sqlite3 shell, against
  // `.import`: the share of the ratio no reading or building can win back.
  state.counters["store_floor_s"] = store_floor;
  state.counters["write_floor_s"] = write_floor;
  state.counters["writes_floor_ratio"] = (store_floor + write_floor) / floor;
  state.counters["preview_reply_MB"] = mb(preview.reply_bytes);
  state.counters["read_peak_x_file"] = times_file(read.peak_rise);
  state.counters["learn_peak_x_file"] = times_file(learn.peak_rise);
  state.counters["preview_peak_x_file"] = times_file(preview.peak_rise);
  state.counters["commit_peak_x_file"] = times_file(commit.peak_rise);
  state.counters["peak_rise_MB"] = mb(std::max({read.peak_rise, learn.peak_rise, preview.peak_rise, commit.peak_rise}));
  state.counters["previews_left"] = static_cast<double>(previews_left);
  state.counters["previews_left_MB"] = mb(static_cast<std::size_t>(previews_left_bytes));
}


// A day's fills (300 round trips) previewed and committed into a journal of about 250,000
// saved trades, against the same file previewed and committed into an empty workspace in
// the same run (the floor): what each step pays for the trades already saved.
void BM_CommitSmallImportIntoLargeJournal(benchmark::State& state) {
  const std::string large = ninjatrader_file(quillmark::bench::size<std::size_t>(42u << 20, 256u << 10));
  const long later = 2'000'000;  // trip numbers past the large file's: other ids, later days
  const std::string small = ninjatrader_file(48u << 10, later);
  const std::string format = "ninjatrader";
  fixtures::TempDir dir;
  Stage empty_commit, large_commit, scale_commit, empty_preview, scale_preview;
  std::int64_t saved = 0, small_count = 0;
  for (auto _ : state) {
    {
      Workspace empty(dir / ("empty-" + std::to_string(state.iterations())));
      small_count = empty.import(small, format, empty_commit, &empty_preview);
    }
    Workspace journal(dir / ("journal-" + std::to_string(state.iterations())));
    saved = journal.import(large, format, large_commit);
    if (journal.import(small, format, scale_commit, &scale_preview) != small_count)
      fail("the small import saved another count");
    state.SetIterationTime(scale_commit.seconds);
  }
  state.counters["saved_trades"] = static_cast<double>(saved);
  state.counters["small_trades"] = static_cast<double>(small_count);
  state.counters["floor_commit_s"] = empty_commit.seconds;
  state.counters["floor_commit_cpu_s"] = empty_commit.cpu_seconds;
  state.counters["commit_s"] = scale_commit.seconds;
  state.counters["commit_cpu_s"] = scale_commit.cpu_seconds;
  state.counters["ratio"] = scale_commit.seconds / empty_commit.seconds;
  state.counters["ratio_cpu"] = scale_commit.cpu_seconds / empty_commit.cpu_seconds;
  state.counters["commit_peak_MB"] = static_cast<double>(scale_commit.peak_rise) / 1e6;
  state.counters["floor_peak_MB"] = static_cast<double>(empty_commit.peak_rise) / 1e6;
  state.counters["preview_s"] = scale_preview.seconds;
  state.counters["floor_preview_s"] = empty_preview.seconds;
  state.counters["preview_ratio"] = scale_preview.seconds / empty_preview.seconds;
  state.counters["preview_peak_MB"] = static_cast<double>(scale_preview.peak_rise) / 1e6;
}

}  // namespace

BENCHMARK(BM_CommitSmallImportIntoLargeJournal)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(quillmark::bench::iterations(1));

BENCHMARK(BM_ImportFiftyMegabytesOfFills)
    ->Arg(5)
    ->Arg(20)
    ->Arg(50)
    ->UseManualTime()->Unit(benchmark::kSecond)->Iterations(quillmark::bench::iterations(1));
