// The command frame on arbitrary requests: the first byte picks one of the registered
// commands, the rest is its argument text as a broken or hostile page could send it. The
// request goes through the dispatcher on a workspace in memory. Every request must get
// exactly one answer of the bridge's three kinds (no crash, no hang, no sanitizer report,
// no exception escaping the frame). Commands that reach the network are left out: a fuzz
// run must not go online.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/test_shell.h"

namespace fs = std::filesystem;
using namespace quillmark;
using namespace quillmark::desktop;

namespace {

constexpr std::string_view kOnline[] = {"send_feedback", "check_update", "install_update"};

struct Harness {
  fs::path dir;
  std::unique_ptr<TestShell> shell;
  std::unique_ptr<App> app;
  std::unique_ptr<Dispatcher> dispatcher;
  std::vector<std::string> commands;

  Harness() {
    std::string pattern = (fs::temp_directory_path() / "qm-command-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    fs::create_directories(dir / "data" / "screenshots");
    fs::create_directories(dir / "Downloads");
    shell = std::make_unique<TestShell>(dir / "data", dir / "Downloads");
    app = std::make_unique<App>(*shell);
    dispatcher = std::make_unique<Dispatcher>(*app);
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) std::abort();
    auto db = core::init_database(core::Database(raw));
    if (!db) std::abort();
    app->values().emplace<AppState>(dir / "data", std::move(*db));
    for (const CommandRow* row : standard_commands().rows()) {
      bool online = false;
      for (auto name : kOnline) online |= row->name == name;
      if (!online) commands.push_back(row->name);
    }
  }
};

Harness& harness() {
  static Harness h;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Harness& h = harness();
  const std::string& command = h.commands[data[0] % h.commands.size()];
  std::string_view args(reinterpret_cast<const char*>(data + 1), size - 1);

  auto answers = std::make_shared<int>(0);
  auto promise = std::make_shared<std::promise<ReplyMessage>>();
  auto future = promise->get_future();
  auto sink = [answers, promise](ReplyMessage m) {
    if (++*answers == 1) promise->set_value(std::move(m));
  };
  if (auto request = Request::from_json_text(command, args, sink)) h.dispatcher->handle(std::move(*request));
  ReplyMessage reply = future.get();
  h.dispatcher->wait_for_tasks();
  if (*answers != 1) std::abort();
  if (reply.kind == ReplyMessage::Kind::Error && reply.text.empty()) std::abort();
  return 0;
}
