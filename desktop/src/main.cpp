// Start-up of the windowed application. The order is fixed: the shell and the command
// dispatcher (with the empty pending-update slot) are assembled, the configuration is
// built on a thread of its own with an 8 MiB stack, the window "main" is opened, the setup
// step runs once, and then the main thread belongs to the GTK main loop until the window
// closes. A failure before the loop runs ends the process with status 101.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "desktop/app_state.h"
#include "desktop/config.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/gtk/gtk_shell.h"
#include "core/error.h"

namespace {

using quillmark::desktop::gtk::GtkShell;
using quillmark::desktop::gtk::WindowOptions;
namespace config = quillmark::desktop::config;

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;
constexpr int kStartFailure = 101;

// What the configuration thread hands back: the window as the configuration describes it.
struct Configuration {
  WindowOptions window;
};

[[noreturn]] void fail(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(kStartFailure);
}

#ifdef QUILLMARK_TEST_HOOKS
// The test build can be told to refuse the configuration thread, to check the failure path.
bool refuse_configuration_thread() { return std::getenv("QUILLMARK_TEST_REFUSE_CONFIG_THREAD") != nullptr; }
#else
bool refuse_configuration_thread() { return false; }
#endif

Configuration build_configuration(const GtkShell& shell) {
  Configuration c;
  c.window.label = std::string(config::kMainWindow);
  c.window.title = std::string(config::kWindowTitle);
  c.window.width = config::kWindowWidth;
  c.window.height = config::kWindowHeight;
  c.window.maximized = config::kWindowMaximized;
  c.window.start_path = std::string(config::kStartPage);
  // Local storage and IndexedDB (device preferences, the user's backdrop image) live
  // beside the database, so that they survive restarts with the rest of the workspace.
  if (auto dir = shell.data_dir()) c.window.storage_dir = *dir / "webview";
#ifdef NDEBUG
  c.window.developer_tools = false;
#else
  c.window.developer_tools = true;
#endif
  return c;
}

struct ConfigurationJob {
  const GtkShell* shell;
  std::optional<Configuration> result;
};

void* configuration_thread(void* arg) {
  auto* job = static_cast<ConfigurationJob*>(arg);
  try {
    job->result = build_configuration(*job->shell);
  } catch (...) {
    job->result.reset();
  }
  return nullptr;
}

// Builds the configuration on a new thread with an 8 MiB stack and waits for it.
Configuration configuration_on_own_thread(const GtkShell& shell) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kConfigurationStack);
  ConfigurationJob job{&shell, std::nullopt};
  pthread_t thread{};
  if (rc == 0) rc = refuse_configuration_thread() ? EAGAIN : pthread_create(&thread, &attr, configuration_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail("unable to create thread with 8MiB stack: " + quillmark::core::os_error_text(rc));
  pthread_setname_np(thread, "configuration");
  if (int joined = pthread_join(thread, nullptr); joined != 0) fail(quillmark::core::os_error_text(joined));
  if (!job.result) fail("Quillmark failed to create its application context");
  return std::move(*job.result);
}

#ifdef QUILLMARK_TEST_HOOKS
// The test build runs the script in QUILLMARK_TEST_PROBE (an async function body) in the
// page once the first page has loaded, and prints "probe: ok {json}" or "probe: error
// {text}" on standard output: the smoke test's view of the page answering commands.
void install_probe(GtkShell& shell) {
  const char* probe = std::getenv("QUILLMARK_TEST_PROBE");
  if (!probe) return;
  auto ran = std::make_shared<bool>(false);
  shell.on_page_loaded([&shell, body = std::string(probe), ran](const std::string&) {
    if (*ran) return;
    *ran = true;
    shell.run_page_script(body, [](bool ok, std::string text) {
      std::printf("probe: %s %s\n", ok ? "ok" : "error", text.c_str());
      std::fflush(stdout);
    });
  });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace quillmark::desktop;

  GtkShell shell(argc, argv);
  App app(shell);
  // The command handler; its table registers the empty pending-update slot in `app`.
  Dispatcher dispatcher(app);

  Configuration configuration = configuration_on_own_thread(shell);

  auto started = shell.start(std::move(configuration.window),
                             [&dispatcher](Request request) { dispatcher.handle(std::move(request)); });
  if (!started) fail("Unable to start Quillmark: " + started.error());
#ifdef QUILLMARK_TEST_HOOKS
  install_probe(shell);
#endif

  // The page's calls are served by the main loop, which has not run yet: no command
  // reaches the dispatcher before setup has returned.
  if (auto setup = setup_app(app); !setup) {
    fail("Failed to setup app: error encountered during setup hook: " + setup.error());
  }

  int status = shell.run();
  // Every change was committed by its own command, so nothing is left to write. Tasks still
  // waiting on the network are not waited for: the process ends with the window.
  std::fflush(nullptr);
  std::_Exit(status);
}
