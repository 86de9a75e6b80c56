/*
 * Works out the home, data and download folders from an environment lookup that the caller passes
 * in, so a test can supply its own variables. Values meant as folders pass one filter first, and
 * an empty or relative one counts as absent. The data and download folders both fall back to a
 * place under home; without a home there is no download folder, even when XDG_CONFIG_HOME is set.
 */
#include "shell/gtk/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace quillmark::desktop::gtk {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_from(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

std::optional<std::string> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit, and the buffer is then 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry yields return code 0 with a null `found`, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the text is copied before the buffer goes away.
  return std::string(found->pw_dir);
}

// One line of user-dirs.dirs: KEY="value", where the value may use \" and \\ escapes.
std::optional<std::string> quoted_value(std::string_view line, std::string_view key) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return std::nullopt;
  line.remove_prefix(at);
  if (!line.starts_with(key)) return std::nullopt;
  line.remove_prefix(key.size());
  at = line.find_first_not_of(" \t");
  // Requiring '=' here rejects a longer name that merely begins with the key, such as
  // XDG_DOWNLOAD_DIR_OLD.
  if (at == std::string_view::npos || line[at] != '=') return std::nullopt;
  line.remove_prefix(at + 1);
  at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos || line[at] != '"') return std::nullopt;
  line.remove_prefix(at + 1);
  std::string value;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Whatever follows the closing quote is ignored.
    if (c == '"') return value;
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    value += c;
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v && *v) return std::string(v);
    if (std::string_view(name) == "HOME") return account_home();
    return std::nullopt;
  };
}

std::optional<fs::path> home_dir(const EnvLookup& env) {
  return absolute_from(env("HOME"));
}

std::optional<fs::path> data_dir(const EnvLookup& env, std::string_view app_identifier) {
  if (auto xdg = absolute_from(env("XDG_DATA_HOME"))) return *xdg / app_identifier;
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / app_identifier;
}

std::optional<fs::path> user_dir_entry(std::string_view file_text, std::string_view key, const fs::path& home) {
  std::optional<fs::path> result;
  std::istringstream lines{std::string(file_text)};
  for (std::string line; std::getline(lines, line);) {
    auto value = quoted_value(line, key);
    if (!value) continue;
    std::optional<fs::path> path;
    if (value->starts_with("$HOME")) {
      // With home /home/ann, "$HOME/Docs" leaves "/Docs" and gives /home/ann/Docs. "$HOMEWORK"
      // leaves "WORK", so `path` stays empty and the assignment below clears an earlier valid
      // entry.
      std::string rest = value->substr(5);
      if (rest.empty() || rest[0] == '/') path = fs::path(home.string() + rest);
    } else if (!value->empty() && (*value)[0] == '/') {
      path = fs::path(*value);
    }
    // The last assignment wins, as when the file is sourced by a shell.
    result = path;
  }
  // The comparison is by spelling only; symbolic links are not resolved.
  if (result && result->lexically_normal() == home.lexically_normal()) return std::nullopt;
  return result;
}

std::optional<fs::path> downloads_dir(const EnvLookup& env) {
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  fs::path config = absolute_from(env("XDG_CONFIG_HOME")).value_or(*home / ".config");
  std::ifstream file(config / "user-dirs.dirs");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    if (auto dir = user_dir_entry(text.str(), "XDG_DOWNLOAD_DIR", *home)) return dir;
  }
  return *home / "Downloads";
}

}  // namespace quillmark::desktop::gtk
