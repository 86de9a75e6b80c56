/*
 * Checks how the data folder, a single user-dirs entry and the downloads folder are derived from
 * environment variables and configuration text. The tests pass in a made-up environment as a
 * lookup function, so the expected paths do not depend on the variables of the machine running
 * them. Entry parsing works on literal strings, while the downloads test reads a real file from a
 * scratch folder.
 */
#include "shell/gtk/xdg_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <unistd.h>

namespace quillmark::desktop::gtk {
namespace {

namespace fs = std::filesystem;

// The returned lambda owns the map, so it stays usable after the caller's initializer list is
// gone.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    // An empty value counts as unset, just like a missing name.
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
}

TEST(XdgPaths, DataFolderFollowsXdgDataHomeElseLocalShare) {
  EXPECT_EQ(data_dir(env_of({{"HOME", "/home/t"}, {"XDG_DATA_HOME", "/data"}}), "com.x"), fs::path("/data/com.x"));
  // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
  EXPECT_EQ(data_dir(env_of({{"HOME", "/home/t"}, {"XDG_DATA_HOME", "rel"}}), "com.x"),
            fs::path("/home/t/.local/share/com.x"));
  EXPECT_EQ(data_dir(env_of({{"HOME", "/home/t"}}), "com.x"), fs::path("/home/t/.local/share/com.x"));
  // Without an absolute base there is no folder at all, rather than a path relative to the working
  // directory.
  EXPECT_EQ(data_dir(env_of({}), "com.x"), std::nullopt);
  EXPECT_EQ(data_dir(env_of({{"HOME", "relative"}}), "com.x"), std::nullopt);
}

TEST(XdgPaths, UserDirEntries) {
  const fs::path home = "/home/t";
  // When a key appears twice the later line wins: a, then b, gives /home/t/b.
  struct Case {
    const char* text;
    std::optional<fs::path> expected;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", fs::path("/home/t/Downloads")},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR = \"/srv/dl\"\n", fs::path("/srv/dl")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/T\\\"x\"\n", fs::path("/home/t/T\"x")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", fs::path("/home/t/b")},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},        // the home folder means unset
      {"XDG_DOWNLOAD_DIR=\"$HOMEx/y\"\n", std::nullopt},     // not $HOME followed by a slash
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/open\n", std::nullopt},     // unterminated
      {"XDG_DOWNLOAD_DIRX=\"/srv/dl\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(user_dir_entry(c.text, "XDG_DOWNLOAD_DIR", home), c.expected) << c.text;
}

TEST(XdgPaths, DownloadsFromUserDirsFileElseHomeDownloads) {
  // The process id keeps test processes running at the same time out of each other's folder.
  fs::path root = fs::temp_directory_path() / ("qm-xdg-" + std::to_string(::getpid()));
  fs::create_directories(root / "conf");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // lookup below.
  std::ofstream(root / "conf" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  EXPECT_EQ(downloads_dir(env_of({{"HOME", "/home/t"}, {"XDG_CONFIG_HOME", (root / "conf").string()}})),
            fs::path("/home/t/Fetched"));
  // The "none" folder is never created, so this covers a missing user-dirs file.
  EXPECT_EQ(downloads_dir(env_of({{"HOME", "/home/t"}, {"XDG_CONFIG_HOME", (root / "none").string()}})),
            fs::path("/home/t/Downloads"));
  EXPECT_EQ(downloads_dir(env_of({})), std::nullopt);
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillmark::desktop::gtk
