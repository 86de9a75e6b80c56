// The shell's own commands: the running version (and, as they land, quit, folders, user
// settings, feedback, the backdrop picker and updates).
#include "config.h"
#include "dispatcher.h"

namespace quillmark::desktop::commands {

void register_shell(CommandTable& table) {
  table.add({.name = "app_version",
             .args = {},
             .runs = Runs::Main,
             .state = StateUse::None,
             .owner = Owner::Shell,
             .body = [](Call&) { return Answer::string(config::kVersionText); }});
}

}  // namespace quillmark::desktop::commands
