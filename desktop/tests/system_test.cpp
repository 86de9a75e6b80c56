/*
 * Checks how the downloads folder is derived from the user-dirs.dirs file. EnvGuard points HOME
 * and XDG_CONFIG_HOME at a temporary folder, then the test rewrites the file for each case and
 * compares the path from downloads_dir.
 */
#include "desktop/shell/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "desktop_testing/support.h"

using namespace quillmark::desktop;

namespace {

// Sets an environment variable for the life of the object.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv runs, since that call may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was unset, so the destructor removes it rather than leaving an empty
  // value.
  std::optional<std::string> old_;
};

}  // namespace

TEST(SystemFolders, DownloadsFollowsTheUserDirsFile) {
  quillmark::fixtures::TempDir home;
  EnvGuard h("HOME", home.path().string());
  EnvGuard c("XDG_CONFIG_HOME", (home.path() / "cfg").string());
  std::filesystem::create_directories(home.path() / "cfg");
  struct Case { std::string file; std::filesystem::path expected; };
  const Case cases[] = {
      {"", home.path() / "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home.path() / "Fetched"},
      {"# comment\n  XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"  \n", home.path() / "My \"Files\""},
      {"XDG_DOWNLOAD_DIR=\"/srv/drop\"\n", "/srv/drop"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", home.path() / "Downloads"},  // a disabled folder
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", home.path() / "Downloads"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so downloads_dir reads the
    // complete text.
    std::ofstream(home.path() / "cfg" / "user-dirs.dirs") << c.file;
    auto dir = system::downloads_dir();
    ASSERT_TRUE(dir.has_value()) << c.file;
    EXPECT_EQ(*dir, c.expected) << c.file;
  }
}
