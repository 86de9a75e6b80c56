// A workspace in a temporary folder with the app's command dispatcher over it, for benches
// that time whole commands as the page sends them.
#pragma once

#include <boost/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "core/db.h"
#include "desktop/app_state.h"
#include "desktop/dispatcher.h"
#include "desktop/shell/test_shell.h"
#include "testing/temp_dir.h"

namespace quillmark::bench {

struct CommandHost {
  fixtures::TempDir dir;
  desktop::TestShell shell{dir / "data", dir / "Downloads"};
  desktop::App app{shell};
  std::unique_ptr<desktop::Dispatcher> dispatcher;
  std::string last_reply;

  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path downloads() const { return dir / "Downloads"; }

  // Hands the filled workspace to the app; commands run from then on.
  void serve(core::Database db) {
    app.values().emplace<desktop::AppState>(data(), std::move(db));
    dispatcher = std::make_unique<desktop::Dispatcher>(app);
  }

  // Runs the command; false when it answered an error (the error is in `last_reply`).
  bool run(const char* command, const boost::json::value& args) {
    bool ok = false;
    desktop::Request request(command, args, [&](desktop::ReplyMessage m) {
      ok = m.kind == desktop::ReplyMessage::Kind::Json;
      last_reply = std::move(m.text);
    });
    dispatcher->handle(std::move(request));
    return ok;
  }
};

}  // namespace quillmark::bench
