// quillmark-cli --data DIR COMMAND [JSON | -]
//
// A developer and test tool: runs the application's setup on DIR and dispatches one
// command exactly as the window would. The arguments are the JSON text given, "{}" when
// none is, or, for "-", all of standard input (an argument is capped at 128 KiB by Linux;
// a trade list or a backup is not). Prints the reply on standard output (JSON text,
// or the raw bytes of a raw reply), or "error: TEXT" and exits with status 1. Setup's
// "[migration] " and "[startup] " lines go to standard error as in the app; a setup error
// exits with status 101.
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/services/network_settings.h"
#include "desktop/shell/headless_shell.h"

using namespace quillmark::desktop;
namespace core = quillmark::core;

namespace {

int usage() {
  std::cerr << "usage: quillmark-cli --data DIR COMMAND [JSON | -]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data, command, json = "{}";
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      data = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (data.empty() || positional.empty() || positional.size() > 2) return usage();
  command = positional[0];
  if (positional.size() == 2) json = positional[1];
  if (json == "-") {
    json.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      std::cerr << "quillmark-cli: standard input could not be read\n";
      return 2;
    }
  }

  HeadlessShell shell(data, "quillmark-cli://localhost/index.html", std::vector<std::string>(argv, argv + argc),
                      HeadlessShell::Hooks{.emit = {}, .exit = [](int) { return true; }});
  App app(shell);
  Dispatcher dispatcher(app);
  // Test builds: QUILLMARK_TEST_FAIL_OPEN makes the open fail after the migration ran, so
  // the crash test can kill the process while it puts the pre-migration copy back.
  core::DatabaseOpener open = core::open_database;
  if (network::test_hooks() && std::getenv("QUILLMARK_TEST_FAIL_OPEN")) {
    open = [](const std::filesystem::path& path) -> core::Result<core::Database> {
      if (auto db = core::open_database(path); !db) return db;
      return core::fail(core::CoreError::database("the open was made to fail (QUILLMARK_TEST_FAIL_OPEN)"));
    };
  }
  if (auto setup = setup_app(app, open); !setup) {
    std::cerr << "Failed to setup app: error encountered during setup hook: " << setup.error() << "\n";
    return 101;
  }

  std::promise<ReplyMessage> answer;
  auto sink = [&answer](ReplyMessage m) { answer.set_value(std::move(m)); };
  auto future = answer.get_future();
  auto request = Request::from_json_text(command, json, sink);
  if (request) dispatcher.handle(std::move(*request));
  ReplyMessage reply = future.get();
  dispatcher.wait_for_tasks();

  switch (reply.kind) {
    case ReplyMessage::Kind::Json:
      std::cout << reply.text << "\n";
      return 0;
    case ReplyMessage::Kind::Bytes:
      // An empty raw reply (no image chosen) has no buffer at all.
      if (!reply.bytes.empty()) std::fwrite(reply.bytes.data(), 1, reply.bytes.size(), stdout);
      return 0;
    case ReplyMessage::Kind::Error:
      std::cout << "error: " << reply.text << "\n";
      return 1;
  }
  return 1;
}
