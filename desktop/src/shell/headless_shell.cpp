/*
 * Answers the shell's calls without a screen: events and exit requests go to the host's hooks,
 * system work goes to the system functions, and the one window is just an address string. mutex_
 * guards that string, which the window writes on load and the host may read from another thread.
 */
#include "desktop/shell/headless_shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/shell/system.h"

namespace quillmark::desktop {

HeadlessShell::HeadlessShell(std::filesystem::path data_dir, std::string start_url, std::vector<std::string> argv,
                             Hooks hooks)
    : data_dir_(std::move(data_dir)), argv_(std::move(argv)), hooks_(std::move(hooks)), url_(std::move(start_url)) {
  exe_ = system::own_executable();
}

ShellResult<std::filesystem::path> HeadlessShell::data_dir() const { return data_dir_; }

ShellResult<std::filesystem::path> HeadlessShell::downloads_dir() const { return system::downloads_dir(); }

// Points at a member that is never replaced, so no lock is needed.
ShellWindow* HeadlessShell::window(std::string_view label) { return label == "main" ? &window_ : nullptr; }

void HeadlessShell::emit(std::string_view name, std::string payload_json) {
  if (hooks_.emit) hooks_.emit(name, payload_json);
}

bool HeadlessShell::request_exit(int status) { return hooks_.exit ? hooks_.exit(status) : false; }

// When the path could not be read at construction, exe_ is empty and this returns an error.
ShellStatus HeadlessShell::restart() { return system::exec_again(exe_, argv_); }

ShellResult<std::optional<std::filesystem::path>> HeadlessShell::pick_file(const std::string&,
                                                                           const std::vector<FileFilter>&) {
  // A success holding an empty optional, which callers tell apart from an error.
  return std::optional<std::filesystem::path>{};
}

ShellStatus HeadlessShell::open(const std::string& target) { return system::open_with_default_app(target); }

ShellStatus HeadlessShell::reveal(const std::filesystem::path& path) {
  return system::open_with_default_app(path.parent_path().string());
}

std::string HeadlessShell::current_url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

// current_url takes the mutex itself; locking here as well would deadlock, since std::mutex is not
// recursive.
ShellResult<std::string> HeadlessShell::Window::url() const { return owner_.current_url(); }

ShellStatus HeadlessShell::Window::load(const std::string& url) {
  std::lock_guard lock(owner_.mutex_);
  owner_.url_ = url;
  return {};
}

}  // namespace quillmark::desktop
