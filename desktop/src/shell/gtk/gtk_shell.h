// The desktop shell on Linux: the Shell of the application implemented with GTK 3 and
// WebKitGTK 4.1. It owns the GTK main loop and the one window "main", turns the page's
// calls into Requests for the command handler, and provides the path service, events,
// exit and restart, the file-open panel and the system opener.
//
// Threads: construct, start, run and window() on the main thread; the other Shell
// operations from any thread (they hand their GTK work to the main loop).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/request.h"
#include "desktop/shell/gtk/web_window.h"
#include "desktop/shell/shell.h"

namespace quillmark::desktop::gtk {

class GtkShell final : public Shell {
 public:
  using CommandHandler = std::function<void(Request)>;

  // `argv` is kept for restart(). Nothing of GTK is touched yet.
  GtkShell(int argc, char** argv);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Connects to the display and opens the window: shown, loading its start page. Every
  // call of the page then goes to `handler` on the main thread. Fails with a description
  // (no display, the web view cannot be made).
  ShellStatus start(WindowOptions window, CommandHandler handler);

  // Runs the main loop until the window is closed or request_exit() is served. Returns
  // the exit status: 0 when the window was closed, else the status requested.
  int run();

  // Calls `loaded` each time one of our pages finishes loading (the test build's probe).
  void on_page_loaded(std::function<void(const std::string& uri)> loaded);
  // Runs an async function body in the page (the test build's probe). Main thread.
  void run_page_script(std::string body, std::function<void(bool ok, std::string text)> done);

  // ---- Shell ----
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

 private:
  class MainWindow;
  void deliver(PageCall call);

  std::vector<std::string> argv_;
  std::filesystem::path executable_;
  CommandHandler handler_;
  std::unique_ptr<WebWindow> window_;
  std::unique_ptr<MainWindow> main_window_;
  std::function<void(const std::string&)> loaded_;
  std::atomic<int> exit_status_{0};
  bool started_ = false;
};

}  // namespace quillmark::desktop::gtk
