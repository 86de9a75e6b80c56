// The command table and the dispatcher: the one entry point from the page to the backend.
//
// How an area adds its commands: each file desktop/src/commands/<area>.cpp defines
//
//     namespace quillmark::desktop::commands {
//     void register_<area>(CommandTable& table) {
//       table.add({.name = "trade_risk",
//                  .args = {{"rowIndex", ArgKind::Integer}, {"stop", ArgKind::OptNumber},
//                           {"target", ArgKind::OptNumber}},
//                  .runs = Runs::Main, .state = StateUse::Lock, .owner = Owner::Trades,
//                  .body = [](Call& call) -> Answer { ... call.state().db() ... }});
//     }
//     }
//
// where <area> is the file's stem (shell, import, trades, metrics, dashboard, journal,
// insights, strategies, goals, recaps, showcase, backup). The build collects every file
// of that folder and calls each register_<area> once to build standard_commands(); no
// other file needs an edit. An area that needs a value registered at start (the
// pending-update slot) adds it with table.at_start(...).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/frame.h"
#include "desktop/request.h"

namespace quillmark::desktop {

// The fixed set of commands, keyed by exact name. Built once before the first request;
// read-only afterwards (safe to read from any thread).
class CommandTable {
 public:
  // Adds a row. A second row with the same name is a programming fault: throws
  // std::logic_error.
  void add(CommandRow row);

  // A value the area needs registered in every App this table serves (e.g. an empty
  // pending-update slot); run by the Dispatcher's constructor, in the order added.
  void at_start(std::function<void(Registry&)> install);

  // The row named exactly `name`, or nullptr.
  const CommandRow* find(std::string_view name) const;

  // Every row, ordered by name.
  std::vector<const CommandRow*> rows() const;

  const std::vector<std::function<void(Registry&)>>& start_values() const { return start_; }

 private:
  std::map<std::string, CommandRow, std::less<>> rows_;
  std::vector<std::function<void(Registry&)>> start_;
};

// The application's table: every commands/<area>.cpp registered. Built on first use.
const CommandTable& standard_commands();

// "Command {name} not found"
std::string not_found_text(std::string_view name);

// Routes requests to their rows. Synchronous rows run on the calling (main) thread;
// asynchronous rows run on a thread pool created on first use and shared by all tasks.
// The App and the table must outlive the dispatcher; the destructor waits for running
// tasks to finish.
class Dispatcher {
 public:
  explicit Dispatcher(App& app, const CommandTable& table = standard_commands());
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  ~Dispatcher();

  // Main thread, one request at a time. Returns true when the name is known: the request
  // has been moved into its handler, which answers it (already answered for Runs::Main,
  // later from its task for Runs::Task). Returns false for an unknown name and leaves
  // the request with the caller, unanswered; the shell then answers not_found_text().
  bool dispatch(Request&& request);

  // dispatch(), answering not_found_text() itself for an unknown name.
  void handle(Request request);

  // Blocks until every task started so far has answered. For hosts that exit and tests.
  void wait_for_tasks();

 private:
  struct Pool;
  App& app_;
  const CommandTable& table_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace quillmark::desktop
