/*
 * Finds the per-user folders and starts other programs on behalf of the shells. The folder lookups
 * read the environment afresh on each call and pass on the failure of home_dir when they depend on
 * it. Programs start in two ways: a spawned child that a background thread reaps, or an exec that
 * replaces this process. Both hand over an argument array, so no shell interprets the characters
 * of a target.
 */
#include "desktop/shell/system.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/config.h"
#include "core/error.h"

extern char** environ;

namespace quillmark::desktop::system {

namespace fs = std::filesystem;

ShellResult<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  // getpwuid_r: commands on worker threads may ask at the same time.
  long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  struct passwd pwd {};
  struct passwd* pw = nullptr;
  // A zero return with a null `pw` means the user has no entry. The path copies pw_dir before
  // `buf` is released.
  if (getpwuid_r(getuid(), &pwd, buf.data(), buf.size(), &pw) == 0 && pw && pw->pw_dir && *pw->pw_dir)
    return fs::path(pw->pw_dir);
  return std::unexpected(std::string("The home folder could not be determined"));
}

ShellResult<fs::path> default_data_dir() {
  // An empty value starts with the terminating null, so this one test rejects both empty and
  // relative values.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return fs::path(xdg) / config::kAppIdentifier;
  auto home = home_dir();
  if (!home) return home;
  return *home / ".local" / "share" / config::kAppIdentifier;
}

ShellResult<fs::path> downloads_dir() {
  // Needed even when XDG_CONFIG_HOME is set, because $HOME in the file and the final fallback
  // build on it.
  auto home = home_dir();
  if (!home) return home;
  fs::path config_home = *home / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config_home = xdg;
  // user-dirs.dirs lines read XDG_DOWNLOAD_DIR="$HOME/Downloads": shell-quoted, with
  // only $HOME expanded and backslash escapes inside the quotes.
  std::ifstream in(config_home / "user-dirs.dirs");
  // If the file could not be opened, the first getline fails and the fallback below applies.
  for (std::string line; std::getline(in, line);) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
    const std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    // The key with its opening quote is 18 characters. A line of just those also ends with a
    // quote, and the size test keeps that quote from counting as the closing one, which would make
    // the length below wrap around.
    if (!rest.starts_with(key) || rest.size() < key.size() + 1 || !rest.ends_with("\"")) continue;
    std::string value;
    for (std::string_view q = rest.substr(key.size(), rest.size() - key.size() - 1); !q.empty(); q.remove_prefix(1)) {
      if (q.front() == '\\' && q.size() > 1) q.remove_prefix(1);
      value += q.front();
    }
    if (value.starts_with("$HOME")) value = home->string() + value.substr(5);
    // The first usable line wins. The root or the home folder itself is passed over, and the
    // search goes on.
    if (value.starts_with("/") && value != "/" && value != home->string()) return fs::path(value);
  }
  return *home / "Downloads";
}

ShellStatus spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(std::string("Nothing to start"));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so `rc` is reported and not errno.
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::unexpected(core::os_error_text(rc));
  // Nobody waits for the opener's result; reap it so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait before the child has ended, hence the retry on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

fs::path own_executable() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

ShellStatus exec_again(const fs::path& executable, const std::vector<std::string>& argv) {
  if (executable.empty()) return std::unexpected(std::string("The program file could not be determined"));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // With no arguments given, the program's own path serves as argv[0].
  if (args.empty()) args.push_back(const_cast<char*>(executable.c_str()));
  args.push_back(nullptr);
  // A successful exec discards unwritten stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  ::execv(executable.c_str(), args.data());
  return std::unexpected(core::os_error_text(errno));
}

ShellStatus open_with_default_app(const std::string& target) { return spawn_detached({"xdg-open", target}); }

}  // namespace quillmark::desktop::system
