#include "desktop/shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "desktop/assets.h"
#include "desktop/config.h"
#include "desktop/shell/gtk/desktop_services.h"
#include "desktop/shell/system.h"

namespace quillmark::desktop::gtk {

namespace {

std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// The window "main" as setup and the handlers see it.
class GtkShell::MainWindow final : public ShellWindow {
 public:
  explicit MainWindow(GtkShell& shell) : shell_(shell) {}

  ShellResult<std::string> url() const override {
    if (!shell_.window_ || !shell_.window_->native_window()) return std::unexpected("The main window is closed");
    std::string uri = shell_.window_->uri();
    if (uri.empty()) return std::unexpected("The main window shows no page");
    return uri;
  }

  ShellStatus load(const std::string& url) override {
    if (!shell_.window_ || !shell_.window_->native_window()) return std::unexpected("The main window is closed");
    return shell_.window_->load(url);
  }

 private:
  GtkShell& shell_;
};

GtkShell::GtkShell(int argc, char** argv) : argv_(argv, argv + argc), executable_(system::own_executable()) {}

GtkShell::~GtkShell() = default;

ShellStatus GtkShell::start(WindowOptions window, CommandHandler handler) {
  if (started_) return std::unexpected("the shell has already started");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display) return std::unexpected(std::string("cannot open display"));
    return std::unexpected(std::string("cannot open display: ") + display);
  }
  handler_ = std::move(handler);
  std::string policy = config::content_security_policy(config::desktop_origins());

  WindowHooks hooks;
  hooks.file = [policy](std::string_view path) -> std::optional<ServedFile> {
    auto asset = serve_asset(path, config::desktop_origins());
    if (!asset) return std::nullopt;
    return ServedFile{std::move(asset->body), std::move(asset->content_type),
                      asset->content_security_policy.value_or(std::string())};
  };
  hooks.call = [this](PageCall call) { deliver(std::move(call)); };
  hooks.closed = [] {
    if (gtk_main_level() > 0) gtk_main_quit();
  };
  hooks.loaded = [this](const std::string& uri) {
    if (loaded_) loaded_(uri);
  };
  auto made = WebWindow::create(std::move(window), std::move(hooks));
  if (!made) return std::unexpected(made.error());
  window_ = std::move(*made);
  main_window_ = std::make_unique<MainWindow>(*this);
  started_ = true;
  return {};
}

int GtkShell::run() {
  // The window may have been closed before the loop started (during setup).
  if (window_ && window_->native_window()) gtk_main();
  window_.reset();
  return exit_status_.load();
}

void GtkShell::on_page_loaded(std::function<void(const std::string&)> loaded) { loaded_ = std::move(loaded); }

void GtkShell::run_page_script(std::string body, std::function<void(bool, std::string)> done) {
  if (!window_) return done(false, "the window is closed");
  window_->run_async_script(std::move(body), std::move(done));
}

// One call of the page becomes one Request; its answer goes back the way the call came.
void GtkShell::deliver(PageCall call) {
  std::shared_ptr<PageReply> reply(std::move(call.reply));
  ReplyChannel::Sink sink = [reply](ReplyMessage message) {
    switch (message.kind) {
      case ReplyMessage::Kind::Json: reply->json(std::move(message.text)); break;
      case ReplyMessage::Kind::Bytes: reply->bytes(std::string(as_text(message.bytes))); break;
      case ReplyMessage::Kind::Error: reply->error(std::move(message.text)); break;
      case ReplyMessage::Kind::JsonPart: reply->part(std::move(message.text)); break;
    }
  };
  if (!handler_) {
    reply->error("The application is not ready");
    return;
  }
  if (call.raw) {
    handler_(Request(std::move(call.command), std::move(call.bytes), std::move(sink)));
    return;
  }
  auto request = Request::from_json_text(std::move(call.command), call.json, std::move(sink));
  if (!request) return;
  if (reply->takes_parts()) request->reply().take_parts();
  handler_(std::move(*request));
}

ShellResult<std::filesystem::path> GtkShell::data_dir() const { return system::default_data_dir(); }

ShellResult<std::filesystem::path> GtkShell::downloads_dir() const { return system::downloads_dir(); }

ShellWindow* GtkShell::window(std::string_view label) {
  if (!main_window_ || label != config::kMainWindow) return nullptr;
  return main_window_.get();
}

void GtkShell::emit(std::string_view name, std::string payload_json) {
  run_on_main([this, name = std::string(name), payload = std::move(payload_json)]() mutable {
    if (window_) window_->emit(name, std::move(payload));
  });
}

bool GtkShell::request_exit(int status) {
  exit_status_.store(status);
  // Queued even on the main thread: the caller is usually a command answering from inside
  // the web view's message signal, and the reply still has to go out.
  queue_on_main([this] {
    if (window_) window_->close();  // the closed hook stops the loop
    else if (gtk_main_level() > 0) gtk_main_quit();
  });
  return true;
}

ShellStatus GtkShell::restart() {
  // Replaces this process: the window and the web view's helper processes go with it, and
  // the new program opens the data folder only after this one has let go of it.
  return system::exec_again(executable_, argv_);
}

ShellResult<std::optional<std::filesystem::path>> GtkShell::pick_file(const std::string& title,
                                                                      const std::vector<FileFilter>& filters) {
  using Choice = ShellResult<std::optional<std::filesystem::path>>;
  auto promise = std::make_shared<std::promise<Choice>>();
  auto future = promise->get_future();
  run_on_main([this, title, filters, promise] {
    show_open_panel(window_.get(), title, filters, [promise](Choice choice) { promise->set_value(std::move(choice)); });
  });
  if (on_main_thread()) {
    // Called on the main thread: serve the loop until the panel answers.
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) gtk_main_iteration();
  }
  return future.get();
}

ShellStatus GtkShell::open(const std::string& target) { return system::open_with_default_app(target); }

ShellStatus GtkShell::reveal(const std::filesystem::path& path) { return reveal_in_file_manager(path); }

}  // namespace quillmark::desktop::gtk
