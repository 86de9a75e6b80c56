// The headless hosts as a user or a test harness runs them: quillmark-cli's output and
// exit status, and the browser host's address line and refusal of requests without its
// token or with a foreign Host or Origin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "core/json.h"
#include "desktop/assets.h"
#include "desktop/dispatcher.h"
#include "desktop_testing/hostile_args.h"
#include "desktop_testing/http_client.h"
#include "testing/db_fixtures.h"

#include "desktop_testing/support.h"

extern char** environ;

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::http_get;
using testing::http_post;
using testing::HttpHeaders;
using ::testing::Not;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the CLI with `args` (already shell-quoted), capturing both streams; `env` is put in
// front as shell-quoted NAME=value words.
CliRun cli(const testing::TempDir& dir, const std::string& args, const std::string& env = "") {
  fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
  std::string cmd = (env.empty() ? "" : "env " + env) + std::string(QUILLMARK_CLI) + " " + args + " >" + out.string() +
                    " 2>" + err.string();
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(out), read_file(err)};
}

TEST(Cli, AnswersAVersionOnANewDataFolder) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  CliRun r = cli(dir, "--data " + data.string() + " app_version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"0.9.8\"\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_regular_file(data / "quillmark.sqlite3"));
  EXPECT_EQ(read_file(data / "app-version"), "0.9.8");
  EXPECT_TRUE(fs::is_directory(data / "screenshots"));
  EXPECT_FALSE(fs::exists(data / "backups"));
  auto db = fixtures::open_as_is(data / "quillmark.sqlite3");
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(core::schema_version(*db), 23);
}

TEST(Cli, ErrorsExitWithStatusOne) {
  testing::TempDir dir;
  std::string data = "--data " + (dir.path() / "data").string();
  CliRun unknown = cli(dir, data + " Dashboard");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "error: Command Dashboard not found\n");
  CliRun bad_json = cli(dir, data + " app_version '{\"a\":'");
  EXPECT_EQ(bad_json.status, 1);
  EXPECT_THAT(bad_json.out, ::testing::StartsWith("error: Invalid data: "));
  CliRun usage = cli(dir, "app_version");
  EXPECT_EQ(usage.status, 2);
  EXPECT_THAT(usage.err, HasSubstr("usage: quillmark-cli --data DIR COMMAND [JSON | -]"));
}

// Several commands run in one process, in order, up to the first error; --body is the raw
// request body of the first command given without JSON.
TEST(Cli, RunsCommandsInTurnWithARawBody) {
  testing::TempDir dir;
  const std::string data = "--data " + (dir.path() / "data").string();
  std::ofstream(dir.path() / "notes.txt") << "not a backup";
  CliRun two = cli(dir, data + " app_version save_user_setting '{\"key\":\"note\",\"value\":\"x\"}' get_user_settings");
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, "\"0.9.8\"\n{\"success\":true}\n{\"note\":\"x\"}\n");
  CliRun staged = cli(dir, data + " --body " + (dir.path() / "notes.txt").string() +
                               " stage_backup apply_backup '{\"mode\":\"keep\"}'");
  EXPECT_EQ(staged.status, 1);
  EXPECT_EQ(staged.out, "error: This file is not a Quillmark backup\n");
}

TEST(Cli, ReadsItsArgumentsFromStandardInputForADash) {
  testing::TempDir dir;
  const std::string data = "--data " + (dir.path() / "data").string();
  // Larger than one command-line argument may be.
  const std::string note(200 * 1024, 'n');
  std::ofstream(dir.path() / "args.json") << R"({"key":"note","value":")" << note << R"("})";
  std::ofstream(dir.path() / "bad.json") << R"({"key":)";
  std::ofstream(dir.path() / "empty.json") << "";
  const std::pair<std::string, std::string> cases[] = {
      {"save_user_setting - <" + (dir.path() / "args.json").string(), "{\"success\":true}\n"},
      {"get_user_settings - <" + (dir.path() / "empty.json").string(), "error: Invalid data: EOF while parsing a value at line 1 column 0\n"},
      {"get_user_settings '{}' <" + (dir.path() / "bad.json").string(), R"({"note":")" + note + "\"}\n"},
      {"save_user_setting - <" + (dir.path() / "bad.json").string(), "error: Invalid data: EOF while parsing a value at line 1 column 7\n"},
  };
  for (const auto& [args, out] : cases) {
    CliRun r = cli(dir, data + " " + args);
    EXPECT_EQ(r.out, out) << args;
    EXPECT_EQ(r.status, out.starts_with("error") ? 1 : 0) << args;
  }
}

// The network library and the forty-odd libraries it brings load on the first network
// request: a command that never goes online does not wait for them.
TEST(Cli, StartsWithoutTheNetworkLibraries) {
  testing::TempDir dir;
  fs::path libs = dir.path() / "libs.txt";
  std::string cmd = std::string("ldd ") + QUILLMARK_CLI + " >" + libs.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string linked = read_file(libs);
  EXPECT_THAT(linked, HasSubstr("libsqlite3"));
  for (const char* network : {"libcurl", "libssl", "libnghttp2", "libgssapi"}) EXPECT_THAT(linked, Not(HasSubstr(network)));
}

// A raw reply is written as its bytes; without a display no image is picked and the
// reply is empty.
TEST(Cli, AnEmptyRawReplyPrintsNothing) {
  testing::TempDir dir;
  CliRun r = cli(dir, "--data " + (dir.path() / "data").string() + " pick_backdrop_image");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Cli, ASetupErrorEndsWithStatus101) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain") << "x";
  CliRun r = cli(dir, "--data " + (dir.path() / "plain" / "data").string() + " app_version");
  EXPECT_EQ(r.status, 101);
  EXPECT_THAT(r.err, HasSubstr("Failed to setup app: error encountered during setup hook: File error: Not a directory"));
}

// A running browser host on a temporary data folder.
class BrowserHost {
 public:
  // `env` entries ("NAME=value") are added to, or replace, the test's own environment.
  explicit BrowserHost(const fs::path& data, const std::vector<std::string>& env = {})
      : out_(data.parent_path() / "host-out.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string exe = QUILLMARK_BROWSER_HOST, data_arg = data.string();
    char* argv[] = {exe.data(), const_cast<char*>("--data"), data_arg.data(), nullptr};
    std::vector<std::string> entries = env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      bool replaced = false;
      for (const auto& mine : env) replaced |= entry.starts_with(mine.substr(0, mine.find('=') + 1));
      if (!replaced) entries.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && line_.empty(); ++i) {
      std::string text = read_file(out_);
      if (auto nl = text.find('\n'); nl != std::string::npos) line_ = text.substr(0, nl);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~BrowserHost() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    wait_exit();
  }
  // The exit status once the host has ended on its own (-1 when killed by a signal).
  int wait_exit() {
    if (pid_ <= 0) return status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  const std::string& line() const { return line_; }
  int port() const { return std::stoi(line_.substr(17, line_.find('/', 17) - 17)); }
  std::string token() const { return line_.substr(line_.find("token=") + 6); }
  pid_t pid() const { return pid_; }

 private:
  fs::path out_;
  pid_t pid_ = 0;
  int status_ = -1;
  std::string line_;
};

TEST(BrowserHost, RefusesCommandsWithoutItsToken) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  ASSERT_THAT(host.line(), ::testing::MatchesRegex(R"(http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{64})"));
  const int port = host.port();
  const std::string path = "/__bridge/invoke/app_version";
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string cookie = "quillmark_token_" + std::to_string(port);

  auto status = [&](HttpHeaders headers) {
    auto res = http_post(port, path, headers, "{}", "application/json");
    return res ? res->status : -1;
  };
  EXPECT_EQ(status({}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", std::string(64, '0')}}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", host.token().substr(1)}}), 403);
  EXPECT_EQ(status({{"Cookie", cookie + "=" + std::string(64, 'a')}}), 403);
  EXPECT_EQ(status({{"Cookie", cookie + "=" + host.token()}, {"Origin", "http://evil.example"}}), 403);
  // Another host's cookie (another port) is not ours.
  EXPECT_EQ(status({{"Cookie", "quillmark_token_1=" + host.token()}}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", host.token()}, {"Host", "evil.example:" + std::to_string(host.port())}}), 403);
  EXPECT_EQ(status({{"X-Quillmark-Token", host.token()}, {"Host", "localhost:" + std::to_string(host.port())}}), 403);
  EXPECT_EQ(http_get(port, "/?token=" + std::string(64, 'b'))->status, 403);

  auto ok = http_post(port, path, {{"X-Quillmark-Token", host.token()}}, "{}", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->header("X-Quillmark-Reply"), "json");
  EXPECT_EQ(ok->header("Content-Encoding"), "");
  EXPECT_EQ(ok->body, "\"0.9.8\"");

  // The printed address sets the cookie and leads to the page; the cookie then serves.
  auto landing = http_get(port, "/?token=" + host.token());
  ASSERT_TRUE(landing);
  EXPECT_EQ(landing->status, 302);
  EXPECT_EQ(landing->header("Location"), "/index.html");
  EXPECT_EQ(landing->header("Set-Cookie"), cookie + "=" + host.token() + "; Path=/; HttpOnly; SameSite=Strict");
  auto by_cookie = http_post(port, path, {{"Cookie", "other=1; " + cookie + "=" + host.token()}, {"Origin", origin}},
                             "{}", "application/json");
  ASSERT_TRUE(by_cookie);
  EXPECT_EQ(by_cookie->body, "\"0.9.8\"");

  // Errors and raw-bytes requests.
  auto unknown = http_post(port, "/__bridge/invoke/Dashboard", {{"X-Quillmark-Token", host.token()}}, "{}",
                           "application/json");
  EXPECT_EQ(unknown->header("X-Quillmark-Reply"), "error");
  EXPECT_EQ(unknown->body, "Command Dashboard not found");
  auto escaped = http_post(port, "/__bridge/invoke/app%5Fversion", {{"X-Quillmark-Token", host.token()}}, "{}",
                           "application/json");
  EXPECT_EQ(escaped->body, "\"0.9.8\"");
  auto raw = http_post(port, path, {{"X-Quillmark-Token", host.token()}}, std::string("\x00\x01", 2),
                       "application/octet-stream");
  EXPECT_EQ(raw->body, "\"0.9.8\"");

  // The page comes with the policy and the bridge in front of its own scripts.
  auto page = http_get(port, "/index.html", {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(page);
  EXPECT_THAT(page->header("Content-Security-Policy"), HasSubstr("connect-src ipc: " + origin + ";"));
  EXPECT_EQ(page->header("Content-Encoding"), "");
  EXPECT_THAT(page->body, HasSubstr("window.__QUILLMARK_BRIDGE__"));
  EXPECT_EQ(http_get(port, "/missing.js")->status, 404);
}

// Other assets go as their packed bytes to a browser that takes Brotli, and unpacked to
// one that does not.
TEST(BrowserHost, SendsAssetsAsTheirPackedBytesWhenBrotliIsAccepted) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  const PackedAsset* packed = find_asset("/vendor/chart.umd.js");
  ASSERT_NE(packed, nullptr);
  auto unpacked = brotli_decompress(packed->compressed);
  ASSERT_TRUE(unpacked);
  struct Case {
    std::string accept;
    bool brotli;
  } cases[] = {{"gzip, deflate, br", true}, {"br;q=0.5", true}, {"", false}, {"gzip", false}, {"br;q=0", false}};
  for (const auto& c : cases) {
    HttpHeaders headers;
    if (!c.accept.empty()) headers.emplace_back("Accept-Encoding", c.accept);
    auto res = http_get(host.port(), "/vendor/chart.umd.js", headers);
    ASSERT_TRUE(res) << c.accept;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(res->header("Content-Encoding"), c.brotli ? "br" : "") << c.accept;
    EXPECT_EQ(res->body, c.brotli ? std::string(packed->compressed) : *unpacked) << c.accept;
  }
}

// A raw connection to the host, for requests no well-behaved client sends.
class RawConnection {
 public:
  // `receive_buffer`, when given, shrinks the socket's receive window before it connects.
  explicit RawConnection(int port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  // False once the host has closed the connection.
  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What arrives within `wait` (until the host closes, or the first bytes when `some`).
  std::string receive(std::chrono::milliseconds wait, bool some = false) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return out;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return out;
      }
      out.append(buf, static_cast<std::size_t>(n));
      if (some) return out;
    }
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// A page busy drawing stops reading a large reply for a while; the reply waits for it rather
// than being cut off at the idle limit (5 s), which the page would see as a failed request.
TEST(BrowserHost, AReplyWaitsForAReaderThatPausesLongerThanTheIdleLimit) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  const std::string note(24u << 20, 'n');  // more than the kernel buffers between the two ends
  auto saved = http_post(host.port(), "/__bridge/invoke/save_user_setting", {{"X-Quillmark-Token", host.token()}},
                         "{\"key\":\"note\",\"value\":\"" + note + "\"}", "application/json");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  RawConnection reader(host.port(), 4096);
  ASSERT_TRUE(reader.send("POST /__bridge/invoke/get_user_settings HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(host.port()) + "\r\nX-Quillmark-Token: " + host.token() +
                          "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(7000));
  std::string answer = reader.receive(std::chrono::seconds(20));
  ASSERT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200"));
  EXPECT_TRUE(reader.closed());
  EXPECT_TRUE(answer.ends_with("{\"note\":\"" + note + "\"}")) << answer.size() << " bytes arrived";
}

// A NinjaTrader executions file of `trips` round trips of one contract.
std::string ninjatrader_fills(int trips) {
  std::string csv = "Instrument,Action,Quantity,Price,Time,ID,E/X,Position,Order ID,Account\n";
  for (int n = 0; n < trips; ++n) {
    int day = n / 300, minute = 9 * 60 + 30 + n % 300;
    char line[320];
    std::snprintf(line, sizeof line,
                  "ES 03-25,Buy,1,%d.25,%d/%d/2024 %d:%02d:00 %s,E%d,Entry,1 L,O%d,Sim101\n"
                  "ES 03-25,Sell,1,%d.75,%d/%d/2024 %d:%02d:30 %s,X%d,Exit,-,P%d,Sim101\n",
                  5000 + n % 40, day / 28 % 12 + 1, day % 28 + 1, (minute / 60 + 11) % 12 + 1, minute % 60,
                  minute < 720 ? "AM" : "PM", n, n, 5001 + n % 40, day / 28 % 12 + 1, day % 28 + 1,
                  (minute / 60 + 11) % 12 + 1, minute % 60, minute < 720 ? "AM" : "PM", n, n);
    csv += line;
  }
  return csv;
}

std::string without_preview_id(std::string reply) {
  auto at = reply.find("\"previewId\":\"");
  if (at != std::string::npos) reply.erase(at + 13, reply.find('"', at + 13) - (at + 13));
  return reply;
}

// A preview whose reply runs to megabytes goes out in chunks as it is written; joined, they
// are the reply the CLI prints whole. A reader that walks away halfway leaves the host
// answering.
// The texts of a reply sent in frames ("h" head, "r" rows, "t" the rest: a letter, the
// length, a line break, the text) joined, or "" when the frames are not in that form.
std::string joined_frames(std::string_view body) {
  std::string out, kinds;
  while (!body.empty()) {
    auto line = body.find('\n');
    if (line == std::string_view::npos || line < 2) return {};
    kinds += body[0];
    std::size_t length = std::stoul(std::string(body.substr(1, line - 1)));
    if (body.size() < line + 1 + length) return {};
    out += body.substr(line + 1, length);
    body.remove_prefix(line + 1 + length);
  }
  bool shaped = kinds.size() >= 3 && kinds.front() == 'h' && kinds.back() == 't' &&
                kinds.find_first_not_of('r', 1) == kinds.size() - 1;
  return shaped ? out : std::string();
}

TEST(BrowserHost, SendsAReplyOfMegabytesInChunksAsItIsWritten) {
  testing::TempDir dir;
  std::string args = "{\"csvText\":";
  core::json::append_string(args, ninjatrader_fills(6000));
  args += "}";
  std::ofstream(dir.path() / "args.json", std::ios::binary) << args;
  CliRun whole = cli(dir, "--data " + (dir.path() / "cli").string() + " import_preview - <" +
                              (dir.path() / "args.json").string());
  ASSERT_EQ(whole.status, 0) << whole.out.substr(0, 300);
  ASSERT_GT(whole.out.size(), 5u << 20);

  BrowserHost host(dir.path() / "data");
  const HttpHeaders token = {{"X-Quillmark-Token", host.token()}};
  auto r = http_post(host.port(), "/__bridge/invoke/import_preview", token, args, "application/json",
                     std::chrono::seconds(120));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r->header("X-Quillmark-Reply"), "json-frames");
  // The client joins the chunks; the frames' texts, joined, are the reply.
  EXPECT_EQ(without_preview_id(joined_frames(r->body)) + "\n", without_preview_id(whole.out));

  {
    RawConnection leaver(host.port());
    ASSERT_TRUE(leaver.send("POST /__bridge/invoke/import_preview HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(host.port()) + "\r\nX-Quillmark-Token: " + host.token() +
                            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(args.size()) +
                            "\r\n\r\n" + args));
    EXPECT_THAT(leaver.receive(std::chrono::seconds(60), true), ::testing::StartsWith("HTTP/1.1 200"));
  }
  auto after = http_post(host.port(), "/__bridge/invoke/app_version", token, "{}", "application/json",
                         std::chrono::seconds(60));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

long peak_memory_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// A body is refused from its headers: without the token, beyond the cap, or on a request
// that takes none; a chunked one (no length up front) once it passes the cap. The host
// stops reading and closes the connection.
TEST(BrowserHost, RefusesBodiesBeforeReadingThem) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  const std::string head = "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n";
  const std::string token = "X-Quillmark-Token: " + host.token() + "\r\n";
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {"POST /__bridge/invoke/app_version HTTP/1.1\r\n" + head + "Content-Length: 536870912\r\n\r\n", "403"},
      {"POST /__bridge/invoke/app_version HTTP/1.1\r\n" + head + token + "Content-Length: 536870912\r\n\r\n", "413"},
      {"POST /__bridge/invoke/app_version HTTP/1.1\r\n" + head + token + "Content-Length: 12x\r\n\r\n", "400"},
      {"GET /index.html HTTP/1.1\r\n" + head + "Content-Length: 536870912\r\n\r\n", "400"},
      {"POST /__bridge/invoke/app_version HTTP/1.1\r\n" + head + token + "Transfer-Encoding: chunked\r\n\r\n",
       "413"},
  };
  const std::string mib(1 << 20, 'x');
  for (const auto& c : cases) {
    RawConnection conn(host.port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send(c.request));
    bool chunked = c.request.find("chunked") != std::string::npos;
    std::string answer;
    if (!chunked) answer = conn.receive(std::chrono::seconds(5), true);
    // Keep sending the body: the host has stopped listening long before 512 MiB.
    int sent = 0;
    while (sent < 512) {
      std::string piece = chunked ? "100000\r\n" + mib + "\r\n" : mib;
      if (!conn.send(piece)) break;
      ++sent;
    }
    answer += conn.receive(std::chrono::seconds(5));
    EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 " + c.status)) << c.request;
    EXPECT_LT(sent, 512) << c.request;
  }
}

// A header past 16 KiB, in one line or in many, closes the connection unanswered; the
// host keeps serving.
TEST(BrowserHost, ClosesAConnectionWhoseHeaderIsTooLarge) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  const std::string start = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port()) + "\r\n";
  std::string many;
  for (int i = 0; i < 4000; ++i) many += "X-A: 1\r\n";
  for (const std::string& header : {"X-Long: " + std::string(20 * 1024, 'a') + "\r\n", many}) {
    RawConnection conn(host.port());
    ASSERT_TRUE(conn.connected());
    conn.send(start + header + "\r\n");
    std::string answer = conn.receive(std::chrono::seconds(5));
    EXPECT_TRUE(conn.closed());
    EXPECT_THAT(answer, Not(HasSubstr("200 OK")));
  }
  // Just under the limit is still a request.
  RawConnection fits(host.port());
  fits.send(start + "X-Long: " + std::string(12 * 1024, 'a') + "\r\n\r\n");
  EXPECT_THAT(fits.receive(std::chrono::seconds(5), true), ::testing::StartsWith("HTTP/1.1 200"));
}

TEST(BrowserHost, AHugeBodyWithoutTheTokenKeepsTheHostSmall) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  // The host's own size differs by build (the sanitizer build starts near 100 MiB): what
  // counts is that the refused body adds nothing like its 512 MiB.
  const long before = peak_memory_kib(host.pid());
  RawConnection conn(host.port());
  ASSERT_TRUE(conn.send("POST /__bridge/invoke/app_version HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(host.port()) + "\r\nContent-Length: 536870912\r\n\r\n"));
  const std::string mib(1 << 20, 'x');
  auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (sent < 512 && conn.send(mib)) ++sent;
  EXPECT_LT(sent, 512);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_LT(peak_memory_kib(host.pid()) - before, 16 * 1024);
}

// Slow clients and open event streams each hold a connection of their own; the page's
// commands still answer at once. A client that stalls mid-request is dropped.
TEST(BrowserHost, SlowClientsAndEventStreamsLeaveCommandsAnswering) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  const std::string head = "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow, streams;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawConnection>(host.port()));
    ASSERT_TRUE(slow.back()->send("POST /__bridge/invoke/app_version HTTP/1.1\r\n" + head + "X-Slow: "));
  }
  auto open_stream = [&] {
    auto c = std::make_unique<RawConnection>(host.port());
    c->send("GET /__bridge/events HTTP/1.1\r\n" + head + "X-Quillmark-Token: " + host.token() + "\r\n\r\n");
    return std::pair{c->receive(std::chrono::seconds(3), true), std::move(c)};
  };
  for (int i = 0; i < 16; ++i) {
    auto [answer, c] = open_stream();
    ASSERT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200")) << i;
    streams.push_back(std::move(c));
  }

  auto start = std::chrono::steady_clock::now();
  auto ok = http_post(host.port(), "/__bridge/invoke/app_version", {{"X-Quillmark-Token", host.token()}}, "{}",
                      "application/json");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "\"0.9.8\"");

  // Event streams are bounded on their own.
  for (int i = 16; i < 32; ++i) streams.push_back(open_stream().second);
  EXPECT_THAT(open_stream().first, ::testing::StartsWith("HTTP/1.1 503"));

  // The stalled requests are dropped after a few seconds of silence.
  slow[0]->receive(std::chrono::seconds(8));
  EXPECT_TRUE(slow[0]->closed());
}

// The workspace's rows, table by table, and the data folder's files (the database's own
// files aside), as text: a refused command must leave both as they were.
std::string workspace_text(const fs::path& data) {
  std::string out;
  auto db = fixtures::open_as_is(data / "quillmark.sqlite3");
  EXPECT_TRUE(db.has_value());
  if (!db) return out;
  std::vector<std::string> names;
  auto tables = db->prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  while (tables && tables->step().value_or(false)) names.push_back(std::string(tables->column_text(0)));
  for (const auto& name : names) {
    out += "[" + name + "]\n";
    auto rows = db->prepare("SELECT * FROM \"" + name + "\"");
    while (rows && rows->step().value_or(false)) {
      for (int i = 0; i < rows->column_count(); ++i) out.append(rows->column_text(i)).append("|");
      out += "\n";
    }
  }
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(data))
    if (!e.path().filename().string().starts_with("quillmark.sqlite3"))
      files.push_back(e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "/"));
  std::sort(files.begin(), files.end());
  for (const auto& f : files) out += f + "\n";
  return out;
}

// The shell's links and folders open through a stand-in for xdg-open that only records;
// network commands reach a closed loopback port.
std::vector<std::string> quiet_environment(const testing::TempDir& dir) {
  fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream stub(bin / "xdg-open");
    stub << "#!/bin/sh\necho \"$@\" >> " << (dir.path() / "opened.txt").string() << "\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  return {"PATH=" + bin.string() + ":/usr/bin:/bin",
          "QUILLMARK_UPDATE_ENDPOINT=http://127.0.0.1:9/v1/{{target}}-{{arch}}.json",
          "QUILLMARK_API_BASE_URL=http://127.0.0.1:9",
          "QUILLMARK_UPDATE_EXECUTABLE=" + (dir.path() / "program").string()};
}

// Every command through the browser host, with every argument of the hostile table:
// always an answer of the bridge's three kinds, and a refusal changes nothing.
TEST(BrowserHost, EveryCommandAnswersHostileArgumentsAndRefusalsChangeNothing) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  BrowserHost host(data, quiet_environment(dir));
  auto post = [&](const std::string& command, const std::string& body) {
    return http_post(host.port(), "/__bridge/invoke/" + command, {{"X-Quillmark-Token", host.token()}}, body,
                     "application/json");
  };
  const CommandRow* quit = nullptr;
  for (const CommandRow* row : standard_commands().rows()) {
    if (row->name == "quit_app") {
      quit = row;
      continue;  // below: it ends the host when it succeeds
    }
    for (const auto& payload : testing::hostile_payloads(*row)) {
      std::string what = row->name + " " + payload.label;
      std::string before = workspace_text(data);
      auto res = post(row->name, payload.json);
      ASSERT_TRUE(res) << what;
      ASSERT_EQ(res->status, 200) << what;
      std::string kind = res->header("X-Quillmark-Reply");
      ASSERT_THAT(kind, ::testing::AnyOf("json", "bytes", "error")) << what;
      if (kind == "error") {
        EXPECT_FALSE(res->body.empty()) << what;
        EXPECT_EQ(workspace_text(data), before) << what;
      }
    }
  }
  ASSERT_NE(quit, nullptr);
  auto refused = post("quit_app", "nope");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->header("X-Quillmark-Reply"), "error");
  post("quit_app", "{\"zzz\":[1]}");  // extra keys are passed over: the host quits
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "program"));
}

// A handful of the same through the real quillmark-cli of the sanitizer build: one line
// of answer, status 0 or 1, no fault report, and a refusal changes nothing.
TEST(Cli, HostileArgumentsGetAnAnswerAndChangeNothing) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  std::string env;
  for (const auto& e : quiet_environment(dir)) env += "'" + e + "' ";
  ASSERT_EQ(cli(dir, "--data " + data.string() + " app_version").status, 0);
  const CommandRow* save = standard_commands().find("save_user_setting");
  ASSERT_NE(save, nullptr);
  std::vector<std::pair<std::string, std::string>> cases;
  const std::vector<std::string> picked = {"not JSON",        "invalid UTF-8 key", "extra keys",      "key NUL escape",
                                           "key invalid UTF-8", "value huge",      "value deep nesting", "value repeated",
                                           "value tiny without exponent", "key lone surrogate"};
  for (const auto& p : testing::hostile_payloads(*save))
    if (std::find(picked.begin(), picked.end(), p.label) != picked.end()) cases.push_back({"save_user_setting", p.json});
  ASSERT_EQ(cases.size(), picked.size());
  for (const char* command : {"app_version", "get_user_settings", "send_feedback", "pick_backdrop_image"})
    for (const char* json : {"nope", "[]", "{\"email\":\"\xff\",\"message\":1e999}", "{\"email\":\"a\",\"email\":7}"})
      cases.push_back({command, json});
  for (const auto& [command, json] : cases) {
    std::string quoted = json;
    for (std::size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4) quoted.replace(at, 1, "'\\''");
    std::string before = workspace_text(data);
    CliRun r = cli(dir, "--data " + data.string() + " " + command + " '" + quoted + "'", env);
    std::string what = command + " " + json.substr(0, 80);
    ASSERT_THAT(r.status, ::testing::AnyOf(0, 1)) << what << "\n" << r.err;
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("runtime error"))) << what;
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Sanitizer"))) << what;
    if (r.status == 1) {
      EXPECT_THAT(r.out, ::testing::StartsWith("error: ")) << what;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what;
      EXPECT_EQ(workspace_text(data), before) << what;
    }
  }
}

// The printed address exchanges its token for the cookie once; a second visit is refused.
TEST(BrowserHost, TheStartAddressWorksOnce) {
  testing::TempDir dir;
  BrowserHost host(dir.path() / "data");
  const std::string cookie = "quillmark_token_" + std::to_string(host.port());
  std::string address = "/?token=" + host.token();
  auto first = http_get(host.port(), address);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);
  EXPECT_THAT(first->header("Set-Cookie"), HasSubstr(cookie + "=" + host.token()));
  auto again = http_get(host.port(), address);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  EXPECT_EQ(again->header("Set-Cookie"), "");
  // The cookie it gave keeps working.
  auto by_cookie = http_get(host.port(), "/", {{"Cookie", cookie + "=" + host.token()}});
  ASSERT_TRUE(by_cookie);
  EXPECT_EQ(by_cookie->status, 302);
}

}  // namespace
}  // namespace quillmark::desktop

namespace quillmark::desktop {
namespace {

TEST(Cli, CopiesAnOldDatabaseBeforeMigratingAndKeepsThreeCopies) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data / "backups");
  {
    auto old = fixtures::make_database_at_version(data / "quillmark.sqlite3", 20);
    ASSERT_TRUE(old.has_value());
  }
  std::ofstream(data / "app-version") << "0.9.7";
  auto base = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (int i = 1; i <= 5; ++i) {
    fs::path p = data / "backups" / ("backup-0.9.6-19-2025-01-0" + std::to_string(i) + "-000000.db");
    std::ofstream(p) << "old";
    fs::last_write_time(p, base + std::chrono::hours(i));
  }

  CliRun r = cli(dir, "--data " + data.string() + " app_version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"0.9.8\"\n");
  EXPECT_THAT(r.err, ::testing::MatchesRegex("\\[migration\\] schema 20 -> 23\n"
                                             "\\[migration\\] backed up to .*/backups/backup-0\\.9\\.7-20-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\\.db\n"
                                             "(\\[migration\\] removed old backup .*\n){3}"
                                             "\\[migration\\] migrations finished\n"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data / "backups")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "backup-0.9.6-19-2025-01-04-000000.db");
  EXPECT_EQ(names[1], "backup-0.9.6-19-2025-01-05-000000.db");
  EXPECT_THAT(names[2], ::testing::StartsWith("backup-0.9.7-20-"));
  auto migrated = fixtures::open_as_is(data / "quillmark.sqlite3");
  ASSERT_TRUE(migrated.has_value());
  EXPECT_EQ(core::schema_version(*migrated), 23);
  EXPECT_EQ(read_file(data / "app-version"), "0.9.8");
}

TEST(Cli, ANewerDatabaseLeavesOnlyTheStatelessCommands) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data";
  fs::create_directories(data);
  {
    auto newer = fixtures::make_database_at_version(data / "quillmark.sqlite3", 23);
    ASSERT_TRUE(newer.has_value());
    ASSERT_TRUE(fixtures::set_schema_version(*newer, 24).has_value());
  }
  CliRun r = cli(dir, "--data " + data.string() + " app_version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\"0.9.8\"\n");
  EXPECT_EQ(r.err, "[startup] Database is newer than this application. Please update Quillmark.\n");
  EXPECT_FALSE(fs::exists(data / "app-version"));
}

}  // namespace
}  // namespace quillmark::desktop
