// The shell's two costs a trader feels on every use: one command round trip through the
// browser host's bridge (a connection per request, as the host serves them), against the
// same request to a bare HTTP server in this process; and one run of `quillmark-cli app_version`, against
// `sqlite3 FILE 'select 1'` on the same database. Each iteration times the floor and the
// subject back to back, so the `ratio` counter compares them under the same load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/db.h"
#include "core/model.h"
#include "desktop_testing/http_client.h"
#include "desktop_testing/test_server.h"
#include "testing/temp_dir.h"
#include "testing/trade_generator.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "shell_bench: %s\n", what.c_str());
  std::exit(1);
}

// Starts `argv`; with `out_fd`, its standard output goes to the write end given.
pid_t start(const std::vector<std::string>& argv, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) fail("cannot start " + argv[0]);
  return pid;
}

// The processor time (user and system) of the children waited for so far, in seconds.
double children_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(r.ru_utime) + seconds(r.ru_stime);
}

// Runs `argv` to its end: the wall-clock seconds it took; `cpu` (when given) grows by its
// processor time.
double run_seconds(const std::vector<std::string>& argv, double* cpu = nullptr) {
  const double cpu0 = children_cpu_seconds();
  auto t0 = Clock::now();
  int status = 0;
  waitpid(start(argv, -1), &status, 0);
  auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
  if (cpu) *cpu += children_cpu_seconds() - cpu0;
  return std::chrono::duration<double>(t1 - t0).count();
}

// The browser host on a fresh data folder, and a bare server answering what it answers.
struct Servers {
  quillmark::fixtures::TempDir dir;
  pid_t host = -1;
  int host_port = 0;
  std::string token;
  quillmark::desktop::testing::TestServer bare;
  int bare_port = 0;

  Servers() {
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    host = start({QUILLMARK_BROWSER_HOST, "--data", (dir.path() / "data").string()}, fds[1]);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    // http://127.0.0.1:PORT/?token=TOKEN
    auto colon = line.rfind(':');
    auto slash = line.find('/', colon);
    auto eq = line.find("token=");
    if (colon == std::string::npos || slash == std::string::npos || eq == std::string::npos)
      fail("the browser host printed no address: " + line);
    host_port = std::stoi(line.substr(colon + 1, slash - colon - 1));
    token = line.substr(eq + 6);

    bare.reply("/__bridge/invoke/app_version", 200, "\"0.9.8\"");
    bare_port = std::stoi(bare.base_url().substr(bare.base_url().rfind(':') + 1));
  }
  ~Servers() {
    kill(host, SIGTERM);
    waitpid(host, nullptr, 0);
  }
};

double round_trip(int port, const quillmark::desktop::testing::HttpHeaders& headers) {
  auto t0 = Clock::now();
  auto res = quillmark::desktop::testing::http_post(port, "/__bridge/invoke/app_version", headers, "{}",
                                                    "application/json");
  auto t1 = Clock::now();
  if (!res || res->status != 200 || res->body != "\"0.9.8\"") fail("a round trip failed");
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  Servers servers;
  const int host = servers.host_port, bare = servers.bare_port;
  const quillmark::desktop::testing::HttpHeaders host_headers{{"X-Quillmark-Token", servers.token}}, none;
  round_trip(host, host_headers);  // connect both first
  round_trip(bare, none);
  double host_total = 0, bare_total = 0;
  for (auto _ : state) {
    bare_total += round_trip(bare, none);
    double t = round_trip(host, host_headers);
    host_total += t;
    state.SetIterationTime(t);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_us"] = bare_total / n * 1e6;
  state.counters["host_us"] = host_total / n * 1e6;
  state.counters["ratio"] = host_total / bare_total;
}

// Stores `n` generated trades in the workspace the tool created.
void add_trades(const std::string& data, int n) {
  namespace core = quillmark::core;
  auto db = core::open_database(data + "/quillmark.sqlite3");
  if (!db) fail("cannot open the workspace");
  auto tx = core::Transaction::begin(*db);
  if (!tx) fail("cannot begin");
  for (int i = 0; i < n; ++i)
    if (!core::insert_trade(*db, quillmark::fixtures::imported_trade(i))) fail("cannot store a trade");
  if (!tx->commit()) fail("cannot commit");
}

// On a new workspace (argument 0) and on one of 250,000 trades.
void BM_CliAppVersion(benchmark::State& state) {
  quillmark::fixtures::TempDir dir;
  const std::string data = (dir.path() / "data").string();
  const std::vector<std::string> cli{QUILLMARK_CLI, "--data", data, "app_version"};
  run_seconds(cli);  // the first run creates the database
  if (state.range(0) > 0) add_trades(data, static_cast<int>(state.range(0)));
  const std::vector<std::string> sqlite{"/usr/bin/sqlite3", data + "/quillmark.sqlite3", "select 1"};
  double cli_total = 0, sqlite_total = 0, cli_cpu = 0, sqlite_cpu = 0;
  for (auto _ : state) {
    sqlite_total += run_seconds(sqlite, &sqlite_cpu);
    double t = run_seconds(cli, &cli_cpu);
    cli_total += t;
    state.SetIterationTime(t);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sqlite3_ms"] = sqlite_total / n * 1e3;
  state.counters["cli_ms"] = cli_total / n * 1e3;
  state.counters["ratio"] = cli_total / sqlite_total;
  // The same by processor time, which a loaded machine disturbs less.
  state.counters["cpu_ratio"] = sqlite_cpu > 0 ? cli_cpu / sqlite_cpu : 0;
}

}  // namespace

BENCHMARK(BM_BridgeRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(quillmark::bench::min_time(2.0));
BENCHMARK(BM_CliAppVersion)
    ->Arg(0)
    ->Arg(quillmark::bench::size(250'000, 50))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(quillmark::bench::min_time(3.0));
