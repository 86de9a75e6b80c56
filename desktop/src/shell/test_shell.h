// A Shell for tests: paths are set by the test, every call is recorded, and each
// operation's outcome can be scripted. Thread-safe like the real shells.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/shell/shell.h"

namespace quillmark::desktop {

class TestShell final : public Shell {
 public:
  // A window whose address starts as `url` and records every load.
  class Window final : public ShellWindow {
   public:
    explicit Window(std::string url) : url_(std::move(url)) {}
    ShellResult<std::string> url() const override;
    ShellStatus load(const std::string& url) override;
    std::vector<std::string> loads() const;
    std::optional<std::string> fail_load;  // when set, load() fails with this text

   private:
    mutable std::mutex mutex_;
    std::string url_;
    std::vector<std::string> loads_;
  };

  struct Event {
    std::string name;
    std::string payload_json;
  };

  // `data_dir`/`downloads_dir` as the path service answers them; nothing = no home folder.
  explicit TestShell(std::optional<std::filesystem::path> data_dir = std::nullopt,
                     std::optional<std::filesystem::path> downloads_dir = std::nullopt);

  ShellResult<std::filesystem::path> data_dir() const override;
  ShellResult<std::filesystem::path> downloads_dir() const override;
  ShellWindow* window(std::string_view label) override;
  void emit(std::string_view name, std::string payload_json) override;
  bool request_exit(int status) override;
  ShellStatus restart() override;
  ShellResult<std::optional<std::filesystem::path>> pick_file(const std::string& title,
                                                              const std::vector<FileFilter>& filters) override;
  ShellStatus open(const std::string& target) override;
  ShellStatus reveal(const std::filesystem::path& path) override;

  // ---- scripting (set before the call) ----
  void set_data_dir(std::optional<std::filesystem::path> dir);
  void set_downloads_dir(std::optional<std::filesystem::path> dir);
  void remove_main_window();                   // window("main") then answers nullptr
  Window& main_window() { return *main_; }     // starts at "app://localhost/index.html"
  void set_exit_deliverable(bool ok);          // request_exit's answer (default true)
  void set_restart_result(ShellStatus result);  // default: success
  void set_pick_result(ShellResult<std::optional<std::filesystem::path>> result);
  void set_open_result(ShellStatus result);     // for open() and reveal(); default success

  // ---- records ----
  std::vector<Event> events() const;
  std::vector<int> exit_requests() const;
  int restarts() const;
  std::vector<std::pair<std::string, std::vector<FileFilter>>> picks() const;  // title, filters
  std::vector<std::string> opened() const;                                    // open() targets
  std::vector<std::filesystem::path> revealed() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> data_dir_;
  std::optional<std::filesystem::path> downloads_dir_;
  std::unique_ptr<Window> main_;
  bool has_main_ = true;
  bool exit_ok_ = true;
  ShellStatus restart_result_;
  ShellResult<std::optional<std::filesystem::path>> pick_result_{std::nullopt};
  ShellStatus open_result_;
  std::vector<Event> events_;
  std::vector<int> exits_;
  int restarts_ = 0;
  std::vector<std::pair<std::string, std::vector<FileFilter>>> picks_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace quillmark::desktop
