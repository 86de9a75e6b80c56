// The workspace settings: the page's preferences as free keys with JSON values. Thin on
// purpose: keys and values pass through unchanged; the settings table's own rule (a key
// of 1 to 200 bytes) is the only check.
#include <boost/json.hpp>

#include "core/settings.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

Answer get_user_settings(Call& call) {
  auto settings = core::load_settings(call.state().db());
  if (!settings) return Answer::error(settings.error());
  return Answer::value(boost::json::value(std::move(*settings)));
}

Answer save_user_setting(Call& call) {
  auto saved = core::save_setting(call.state().db(), call.text("key"), call.json("value"));
  if (!saved) return Answer::error(saved.error());
  return Answer::success();
}

}  // namespace

void register_user_settings(CommandTable& table) {
  table.add({.name = "get_user_settings", .args = {}, .runs = Runs::Main, .state = StateUse::Lock,
             .owner = Owner::Shell, .body = get_user_settings});
  table.add({.name = "save_user_setting",
             .args = {{"key", ArgKind::Text}, {"value", ArgKind::Json}},
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Shell,
             .body = save_user_setting});
}

}  // namespace quillmark::desktop::commands
