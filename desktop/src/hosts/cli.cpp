// quillmark-cli --data DIR COMMAND [JSON | -] [COMMAND [JSON | -] ...] [--body FILE]
//
// A developer and test tool: runs the application's setup on DIR and dispatches the
// commands in order, in one process, exactly as the window would. The arguments are the
// JSON text given, "{}" when none is, or, for "-", all of standard input (an argument is
// capped at 128 KiB by Linux; a trade list or a backup is not). --body sends the file's
// bytes as the raw request body of the first command given without JSON (stage_backup).
// Prints each reply on standard output (JSON text, or the raw bytes of a raw reply); at
// the first error it prints "error: TEXT" and exits with status 1. Setup's
// "[migration] " and "[startup] " lines go to standard error as in the app; a setup error
// exits with status 101.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/backup/restore.h"
#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/services/network_settings.h"
#include "desktop/shell/headless_shell.h"

using namespace quillmark::desktop;
namespace core = quillmark::core;

namespace {

int usage() {
  std::cerr << "usage: quillmark-cli --data DIR COMMAND [JSON | -] [COMMAND [JSON | -] ...] [--body FILE]\n";
  return 2;
}

// Every byte of an open descriptor, read in large blocks (a stream iterator over standard
// input reads a character at a time, seconds for a 50 MB trade list); nothing on a read error.
std::optional<std::string> read_all(int fd) {
  std::string out;
  std::vector<char> block(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n > 0) {
      out.append(block.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data, body_path;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      data = args[++i];
    } else if (args[i] == "--body" && i + 1 < args.size()) {
      body_path = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  // COMMAND [JSON] pairs: the word after a command is its arguments unless it names a
  // command itself.
  struct Step {
    std::string command;
    std::optional<std::string> json;
  };
  std::vector<Step> steps;
  for (const auto& p : positional) {
    if (!steps.empty() && !steps.back().json && standard_commands().find(p) == nullptr) {
      steps.back().json = p;
    } else {
      steps.push_back({p, std::nullopt});
    }
  }
  if (data.empty() || steps.empty()) return usage();
  for (auto& step : steps) {
    if (step.json != "-") continue;
    auto in = read_all(STDIN_FILENO);
    if (!in) {
      std::cerr << "quillmark-cli: standard input could not be read\n";
      return 2;
    }
    step.json = std::move(*in);
  }
  std::optional<Bytes> body;
  if (!body_path.empty()) {
    int fd = ::open(body_path.c_str(), O_RDONLY | O_CLOEXEC);
    auto bytes = fd < 0 ? std::nullopt : read_all(fd);
    if (fd >= 0) ::close(fd);
    if (!bytes) {
      std::cerr << "quillmark-cli: " << body_path << " could not be read\n";
      return 2;
    }
    body.emplace(bytes->begin(), bytes->end());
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
  // Test builds: QUILLMARK_TEST_KILL_AT=swap:N kills the process right after step N of a
  // workspace replace or reset, for the crash test.
  if (const char* at = std::getenv("QUILLMARK_TEST_KILL_AT"); network::test_hooks() && at) {
    std::string_view spec(at);
    if (spec.starts_with("swap:")) {
      int step = std::atoi(at + 5);
      core::backup::set_swap_hooks({.after_step = [step](int done) {
                                      if (done == step) ::kill(::getpid(), SIGKILL);
                                    },
                                    .rename_fault = {}});
    }
  }
  if (auto setup = setup_app(app, open); !setup) {
    std::cerr << "Failed to setup app: error encountered during setup hook: " << setup.error() << "\n";
    return 101;
  }

  for (auto& step : steps) {
    std::promise<ReplyMessage> answer;
    auto sink = [&answer](ReplyMessage m) { answer.set_value(std::move(m)); };
    auto future = answer.get_future();
    if (!step.json && body) {
      dispatcher.handle(Request(step.command, std::move(*body), sink));
      body.reset();
    } else {
      auto request = Request::from_json_text(step.command, step.json.value_or("{}"), sink);
      if (request) dispatcher.handle(std::move(*request));
    }
    ReplyMessage reply = future.get();
    dispatcher.wait_for_tasks();

    switch (reply.kind) {
      case ReplyMessage::Kind::Json:
        std::cout << reply.text << "\n";
        break;
      case ReplyMessage::Kind::Bytes:
        // An empty raw reply (no image chosen) has no buffer at all.
        if (!reply.bytes.empty()) std::fwrite(reply.bytes.data(), 1, reply.bytes.size(), stdout);
        break;
      case ReplyMessage::Kind::Error:
        std::cout << "error: " << reply.text << "\n";
        return 1;
      case ReplyMessage::Kind::JsonPart:  // the CLI takes its replies whole
        break;
    }
    std::cout.flush();
  }
  return 0;
}
