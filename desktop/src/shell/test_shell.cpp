/*
 * Plays the shell for tests: it records what callers ask for and answers with results chosen
 * beforehand through the setters. Calls, setters and the getters that read the records share one
 * mutex, so a test may inspect the shell while other threads use it. The window guards its address
 * and load list with a mutex of its own. Getters return copies, which later calls do not change.
 */
#include "desktop/shell/test_shell.h"

namespace quillmark::desktop {

ShellResult<std::string> TestShell::Window::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

ShellStatus TestShell::Window::load(const std::string& url) {
  std::lock_guard lock(mutex_);
  // Checked before anything is recorded, so a refused load leaves both the address and the list of
  // loads as they were.
  if (fail_load) return std::unexpected(*fail_load);
  loads_.push_back(url);
  url_ = url;
  return {};
}

std::vector<std::string> TestShell::Window::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

TestShell::TestShell(std::optional<std::filesystem::path> data_dir, std::optional<std::filesystem::path> downloads_dir)
    : data_dir_(std::move(data_dir)),
      downloads_dir_(std::move(downloads_dir)),
      main_(std::make_unique<Window>("app://localhost/index.html")) {}

ShellResult<std::filesystem::path> TestShell::data_dir() const {
  std::lock_guard lock(mutex_);
  // Lets a test exercise the caller's path for a missing home folder by giving no folder.
  if (!data_dir_) return std::unexpected(std::string("No home folder"));
  return *data_dir_;
}

ShellResult<std::filesystem::path> TestShell::downloads_dir() const {
  std::lock_guard lock(mutex_);
  if (!downloads_dir_) return std::unexpected(std::string("No home folder"));
  return *downloads_dir_;
}

ShellWindow* TestShell::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Removal only clears has_main_; the window object stays, so pointers handed out earlier remain
  // valid.
  return (label == "main" && has_main_) ? main_.get() : nullptr;
}

void TestShell::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), std::move(payload_json)});
}

bool TestShell::request_exit(int status) {
  std::lock_guard lock(mutex_);
  // Recorded whatever the answer, so a request that reports false still appears in
  // exit_requests().
  exits_.push_back(status);
  return exit_ok_;
}

ShellStatus TestShell::restart() {
  std::lock_guard lock(mutex_);
  // Counts the attempt even when the preset result is a failure. Unlike a real restart, this
  // returns on success too, so the caller's code runs on.
  ++restarts_;
  return restart_result_;
}

ShellResult<std::optional<std::filesystem::path>> TestShell::pick_file(const std::string& title,
                                                                       const std::vector<FileFilter>& filters) {
  std::lock_guard lock(mutex_);
  picks_.emplace_back(title, filters);
  // The preset result is copied and not used up, so repeated calls get the same answer until it is
  // changed.
  return pick_result_;
}

ShellStatus TestShell::open(const std::string& target) {
  std::lock_guard lock(mutex_);
  // Only successful opens are recorded, unlike exit requests and restarts, which are logged
  // regardless of the result.
  if (open_result_) opened_.push_back(target);
  return open_result_;
}

ShellStatus TestShell::reveal(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  // Shares open_result_ with open(), so one setting makes both succeed or fail.
  if (open_result_) revealed_.push_back(path);
  return open_result_;
}

void TestShell::set_data_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mutex_);
  data_dir_ = std::move(dir);
}
void TestShell::set_downloads_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard lock(mutex_);
  downloads_dir_ = std::move(dir);
}
void TestShell::remove_main_window() {
  std::lock_guard lock(mutex_);
  has_main_ = false;
}
void TestShell::set_exit_deliverable(bool ok) {
  std::lock_guard lock(mutex_);
  exit_ok_ = ok;
}
void TestShell::set_restart_result(ShellStatus result) {
  std::lock_guard lock(mutex_);
  restart_result_ = std::move(result);
}
// An empty optional inside a success plays a cancelled panel; an error plays a panel that failed.
void TestShell::set_pick_result(ShellResult<std::optional<std::filesystem::path>> result) {
  std::lock_guard lock(mutex_);
  pick_result_ = std::move(result);
}
void TestShell::set_open_result(ShellStatus result) {
  std::lock_guard lock(mutex_);
  open_result_ = std::move(result);
}

// Events come in the order in which emit() obtained the lock.
std::vector<TestShell::Event> TestShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<int> TestShell::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}
int TestShell::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}
std::vector<std::pair<std::string, std::vector<FileFilter>>> TestShell::picks() const {
  std::lock_guard lock(mutex_);
  return picks_;
}
std::vector<std::string> TestShell::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
std::vector<std::filesystem::path> TestShell::revealed() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

}  // namespace quillmark::desktop
