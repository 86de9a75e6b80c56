#include "shell/system.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "config.h"

extern char** environ;

namespace quillmark::desktop::system {

namespace fs = std::filesystem;

ShellResult<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::unexpected(std::string("The home folder could not be determined"));
}

ShellResult<fs::path> default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return fs::path(xdg) / config::kAppIdentifier;
  auto home = home_dir();
  if (!home) return home;
  return *home / ".local" / "share" / config::kAppIdentifier;
}

ShellResult<fs::path> downloads_dir() {
  auto home = home_dir();
  if (!home) return home;
  fs::path config_home = *home / ".config";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config_home = xdg;
  // user-dirs.dirs lines read XDG_DOWNLOAD_DIR="$HOME/Downloads" (only $HOME is expanded).
  std::ifstream in(config_home / "user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (!line.starts_with(key) || !line.ends_with("\"")) continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) value = home->string() + value.substr(5);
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
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  // Nobody waits for the opener's result; reap it so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

ShellStatus open_with_default_app(const std::string& target) { return spawn_detached({"xdg-open", target}); }

}  // namespace quillmark::desktop::system
