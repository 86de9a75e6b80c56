// A dispatcher over the test shell for the command tests: a temporary data folder and
// Downloads folder, with small file and environment helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"

namespace quillmark::desktop::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() : shell_(dir_.path() / "data", dir_.path() / "Downloads"), app_(shell_), dispatcher_(app_) {
    std::filesystem::create_directories(downloads());
  }
  std::filesystem::path downloads() const { return dir_.path() / "Downloads"; }
  // "ok:{json}", "error:{text}" or "bytes:{n}".
  std::string run(const std::string& name, const std::string& args = "{}") {
    return show(call(dispatcher_, name, args));
  }

  TempDir dir_;
  TestShell shell_;
  App app_;
  Dispatcher dispatcher_;
};

}  // namespace quillmark::desktop::testing
