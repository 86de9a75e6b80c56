// The shell: what the application needs from whatever puts the page on screen. Three
// implementations exist: the desktop window (GTK + WebKitGTK), the loopback browser host
// and the CLI (both headless), and TestShell for tests. Setup, the command frame and every
// command handler see only this interface.
//
// Threads: unless a method says otherwise it may be called from any thread; an
// implementation that must act on its own event loop (GTK) marshals the call there.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::desktop {

// Success, or the shell's own description of what failed.
using ShellStatus = std::expected<void, std::string>;
template <class T>
using ShellResult = std::expected<T, std::string>;

// One named file-type filter of the file-open panel, e.g. {"Images", {"png", "jpg"}}.
// Extensions are given without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// A window of the shell, found by its label ("main").
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;

  // The address of the page the window shows now (for the desktop window an address on
  // the application's own scheme, for the browser host an http://127.0.0.1 address).
  // Fails with the shell's text when it cannot be read.
  virtual ShellResult<std::string> url() const = 0;

  // Makes the window show the page at `url` (an absolute address as url() gives, e.g.
  // ".../migration-error.html?reason=..."). Returns once the load has been started; fails
  // with the shell's text when the address is refused or the load cannot be started.
  virtual ShellStatus load(const std::string& url) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // --- Path service -------------------------------------------------------------------

  // The per-user data folder of the application (desktop: $XDG_DATA_HOME or
  // ~/.local/share, joined with the application identifier; hosts: the folder given with
  // --data). Neither created nor checked. Fails when no home folder can be determined.
  virtual ShellResult<std::filesystem::path> data_dir() const = 0;

  // The user's Downloads folder (the XDG download folder, else ~/Downloads). Looked up on
  // every call, never created. Fails when no home folder can be determined.
  virtual ShellResult<std::filesystem::path> downloads_dir() const = 0;

  // --- Window -------------------------------------------------------------------------

  // The window with this label, or nullptr when there is none. The pointer stays valid
  // while the shell lives. Main thread.
  virtual ShellWindow* window(std::string_view label) = 0;

  // --- Events to the page -------------------------------------------------------------

  // Sends the event `name` with `payload_json` (compact JSON text) to every page that
  // listens for it. Delivery is best effort: a page that is not listening misses it, and
  // no failure is reported. Any thread.
  virtual void emit(std::string_view name, std::string payload_json) = 0;

  // --- Exit and restart ---------------------------------------------------------------

  // Asks the event loop to stop and the process to end with `status`. Returns true when
  // the request was handed to the event loop (the caller then simply returns), false when
  // it could not be delivered (the caller ends the process itself). Any thread.
  virtual bool request_exit(int status) = 0;

  // Ends the running application and starts the installed program again. Does not return
  // on success; returns the failure's text otherwise. Any thread.
  virtual ShellStatus restart() = 0;

  // --- Dialogs ------------------------------------------------------------------------

  // Shows the file-open panel for one file, titled `title`, with the given filters, and
  // waits for the user's choice: the chosen file's local path, or nothing when the user
  // cancelled; an error text when the choice is not a local file or the panel cannot be
  // shown. Call it from a worker thread: the desktop shell shows the panel on its main
  // loop while the caller waits. A shell without a screen (the hosts) answers nothing.
  virtual ShellResult<std::optional<std::filesystem::path>> pick_file(
      const std::string& title, const std::vector<FileFilter>& filters) = 0;

  // --- System opener ------------------------------------------------------------------

  // Opens `target` (a file or folder path, or a link such as https:// or mailto:) with the
  // user's default application, without a shell and without waiting for it. Fails only
  // when the opener cannot be started, with the system's text.
  virtual ShellStatus open(const std::string& target) = 0;

  // Shows the file at `path` in the system's file browser, selected where the browser
  // supports it (otherwise its folder is opened). Not waited for; fails only when the
  // file browser cannot be started, with the system's text.
  virtual ShellStatus reveal(const std::filesystem::path& path) = 0;
};

}  // namespace quillmark::desktop
