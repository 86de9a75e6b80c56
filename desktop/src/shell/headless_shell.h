// The shell of the two headless hosts (quillmark-cli and quillmark-browser-host): the
// data folder given on the command line, a window "main" that only remembers which page
// it shows, events and exit handed to the host, no file-open panel, and xdg-open as the
// system opener.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/shell/shell.h"

namespace quillmark::desktop {

class HeadlessShell final : public Shell {
 public:
  struct Hooks {
    // Called for every emit(); any thread. Default: dropped.
    std::function<void(std::string_view name, const std::string& payload_json)> emit;
    // Called by request_exit(); returns whether the host will stop. Default: false.
    std::function<bool(int status)> exit;
  };

  // `data_dir` is used as given; `start_url` is the address the window starts on;
  // `argv` is what restart() starts again.
  HeadlessShell(std::filesystem::path data_dir, std::string start_url, std::vector<std::string> argv, Hooks hooks);

  ShellResult<std::filesystem::path> data_dir() const override;
  ShellResult<std::filesystem::path> downloads_dir() const override;
  ShellWindow* window(std::string_view label) override;
  void emit(std::string_view name, std::string payload_json) override;
  bool request_exit(int status) override;
  // Replaces the process with a new run of the same executable and arguments.
  ShellStatus restart() override;
  // No panel without a screen: answers nothing, as if cancelled.
  ShellResult<std::optional<std::filesystem::path>> pick_file(const std::string& title,
                                                              const std::vector<FileFilter>& filters) override;
  ShellStatus open(const std::string& target) override;
  // Opens the file's folder (there is no portable "select this file").
  ShellStatus reveal(const std::filesystem::path& path) override;

  // The page the window shows now (start_url until setup loads another).
  std::string current_url() const;

 private:
  class Window final : public ShellWindow {
   public:
    explicit Window(HeadlessShell& owner) : owner_(owner) {}
    ShellResult<std::string> url() const override;
    ShellStatus load(const std::string& url) override;

   private:
    HeadlessShell& owner_;
  };

  std::filesystem::path data_dir_;
  std::vector<std::string> argv_;
  // The program's path as it was at start: an installed update replaces the file at this
  // path, while /proc/self/exe keeps naming the replaced one.
  std::filesystem::path exe_;
  Hooks hooks_;
  Window window_{*this};
  mutable std::mutex mutex_;
  std::string url_;
};

}  // namespace quillmark::desktop
