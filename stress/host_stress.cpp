// host_stress --host PATH [--seconds N] [--work DIR] [--only ATTACK]
//
// Attacks a browser host on this machine as any local process without its token could,
// for N seconds (default 30), all at once:
//   trickle   1,000 connections sending one header byte every 2 s (reopened when closed)
//   idle      1,000 connections sending nothing (reopened when closed)
//   long      16 connections each sending one header line of up to 256 MB
//   lines     one connection sending 5 million short header lines
//   bodies    2 connections each sending a 200 MB body without the token
// Meanwhile a request with the token (app_version) goes out every second; each must be
// answered within 50 ms, and the host's peak memory must stay under 100 MB (--only runs one
// attack, to tell which one hurts). Prints the
// figures; exits 1 when a promise is broken. Loopback only; every attack is bounded in
// connections and in time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "host_stress: %s\n", what.c_str());
  std::exit(1);
}

int port = 0;
std::string token;
std::atomic<bool> stopping{false};

int open_connection(bool blocking = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// True when the host has closed (or reset) the connection.
bool closed_by_host(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char buf[512];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::string host_line() { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

struct Counts {
  std::atomic<long> opened{0};
  std::atomic<long> closed{0};
  std::atomic<long> megabytes{0};
};

// Connections held open and fed `step` (nothing for idle ones) every `every`; reopened
// when the host closes them.
void hold(int count, std::string_view step, std::chrono::milliseconds every, Counts& counts) {
  struct Conn {
    int fd = -1;
    Clock::time_point next;
  };
  std::vector<Conn> conns(static_cast<std::size_t>(count));
  const std::string start = "POST /__bridge/invoke/app_version HTTP/1.1\r\n" + host_line();
  auto reopen = [&](Conn& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = open_connection(false);
    if (c.fd >= 0) {
      ++counts.opened;
      if (!step.empty()) {
        pollfd p{c.fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        ::send(c.fd, start.data(), start.size(), MSG_NOSIGNAL);
      }
    }
    c.next = Clock::now() + every;
  };
  for (auto& c : conns) reopen(c);
  while (!stopping) {
    auto now = Clock::now();
    for (auto& c : conns) {
      if (c.fd < 0 || closed_by_host(c.fd)) {
        if (c.fd >= 0) ++counts.closed;
        reopen(c);
        continue;
      }
      if (!step.empty() && now >= c.next) {
        ::send(c.fd, step.data(), step.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        c.next = now + every;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& c : conns)
    if (c.fd >= 0) ::close(c.fd);
}

// One connection after another sending `head` and then `piece` up to `total` bytes (or
// until the host closes it).
void flood(const std::string& head, const std::string& piece, std::size_t total, Counts& counts) {
  while (!stopping) {
    int fd = open_connection();
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    ++counts.opened;
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::size_t sent = 0;
    bool ok = send_all(fd, head);
    while (ok && sent < total && !stopping) {
      ok = send_all(fd, piece);
      if (ok) sent += piece.size();
    }
    counts.megabytes += static_cast<long>(sent >> 20);
    if (!ok) ++counts.closed;
    ::close(fd);
  }
}

// One app_version with the token; the seconds it took, or a negative number on failure.
double probe() {
  auto t0 = Clock::now();
  int fd = open_connection();
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string request = "POST /__bridge/invoke/app_version HTTP/1.1\r\n" + host_line() + "X-Quillmark-Token: " +
                        token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
  std::string answer;
  if (send_all(fd, request)) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  bool ok = answer.starts_with("HTTP/1.1 200") && answer.find("X-Quillmark-Reply: json") != std::string::npos;
  return ok ? seconds : -1;
}

long status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
  return -1;
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string host_exe, only;
  int seconds = 30;
  fs::path work = fs::temp_directory_path() / ("qm-host-stress-" + std::to_string(::getpid()));
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--host") host_exe = argv[i + 1];
    else if (a == "--seconds") seconds = std::clamp(std::atoi(argv[i + 1]), 5, 600);
    else if (a == "--work") work = argv[i + 1];
    else if (a == "--only") only = argv[i + 1];
    else fail("unknown argument " + a);
  }
  if (host_exe.empty()) fail("usage: host_stress --host PATH [--seconds N] [--work DIR]");
  raise_descriptor_limit();
  fs::create_directories(work);

  int fds[2];
  if (::pipe(fds) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::string data = (work / "data").string();
  char* host_argv[] = {host_exe.data(), const_cast<char*>("--data"), data.data(), nullptr};
  pid_t host = 0;
  if (posix_spawn(&host, host_exe.c_str(), &actions, nullptr, host_argv, environ) != 0) fail("cannot start the host");
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  auto colon = line.rfind(':'), slash = line.find('/', colon), eq = line.find("token=");
  if (colon == std::string::npos || slash == std::string::npos || eq == std::string::npos)
    fail("the host printed no address: " + line);
  port = std::stoi(line.substr(colon + 1, slash - colon - 1));
  token = line.substr(eq + 6);
  if (probe() < 0) fail("the host does not answer before the attack");
  const long rss_before = status_kib(host, "VmRSS:");

  Counts trickle, idle, long_lines, many_lines, bodies;
  const std::string request_line = "GET /index.html HTTP/1.1\r\n" + host_line();
  std::vector<std::thread> attackers;
  auto runs = [&](const char* name) { return only.empty() || only == name; };
  if (runs("trickle")) attackers.emplace_back([&] { hold(1000, "X", std::chrono::seconds(2), trickle); });
  if (runs("idle")) attackers.emplace_back([&] { hold(1000, "", std::chrono::seconds(1), idle); });
  const std::string mib(1 << 20, 'a');
  if (runs("long"))
    for (int i = 0; i < 16; ++i)
      attackers.emplace_back([&] { flood(request_line + "X-Long: ", mib, std::size_t{256} << 20, long_lines); });
  std::string lines;
  for (int i = 0; i < 100'000; ++i) lines += "X-A: 1\r\n";
  if (runs("lines")) attackers.emplace_back([&] { flood(request_line, lines, std::size_t{5'000'000} * 8, many_lines); });
  const std::string body_head = "POST /__bridge/invoke/app_version HTTP/1.1\r\n" + host_line() +
                                "Content-Type: application/json\r\nContent-Length: 209715200\r\n\r\n";
  if (runs("bodies"))
    for (int i = 0; i < 2; ++i) attackers.emplace_back([&] { flood(body_head, mib, std::size_t{200} << 20, bodies); });

  // Give the attack a moment to build up, then probe once a second.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> times;
  int failed = 0;
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    auto next = Clock::now() + std::chrono::seconds(1);
    double t = probe();
    if (t < 0) ++failed;
    else times.push_back(t);
    std::this_thread::sleep_until(next);
  }
  stopping = true;
  for (auto& t : attackers) t.join();
  const long peak = status_kib(host, "VmHWM:");
  double after = probe();
  ::kill(host, SIGTERM);
  ::waitpid(host, nullptr, 0);
  fs::remove_all(work);

  std::sort(times.begin(), times.end());
  auto ms = [](double s) { return s * 1e3; };
  double median = times.empty() ? 0 : times[times.size() / 2];
  double worst = times.empty() ? 0 : times.back();
  std::printf("attack of %d s on 127.0.0.1:%d\n", seconds, port);
  auto row = [](const char* name, const Counts& c) {
    std::printf("  %-8s opened %6ld  closed by the host %6ld  sent %6ld MB\n", name, c.opened.load(), c.closed.load(),
                c.megabytes.load());
  };
  row("trickle", trickle);
  row("idle", idle);
  row("long", long_lines);
  row("lines", many_lines);
  row("bodies", bodies);
  std::printf("app_version with the token: %zu answered, %d failed, median %.1f ms, worst %.1f ms\n", times.size(),
              failed, ms(median), ms(worst));
  std::printf("host memory: %.1f MB before, peak %.1f MB\n", static_cast<double>(rss_before) / 1024,
              static_cast<double>(peak) / 1024);
  bool ok = failed == 0 && !times.empty() && worst <= 0.050 && peak >= 0 && peak < 100 * 1024 && after >= 0;
  std::printf("%s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
