// The window's bridge script: frontend/bridge/window.js, packed with the page, applied to
// this run's settings; and the statement that hands an event to the page.
#include "desktop/shell/gtk/bridge_script.h"

#include <string>
#include <string_view>

#include "core/json.h"
#include "desktop/assets.h"

namespace quillmark::desktop::gtk {

std::optional<std::string> bridge_script(std::string_view channel, std::string_view token,
                                         std::string_view bridge_origin) {
  auto file = packed_file("/bridge/window.js");
  if (!file) return std::nullopt;
  // The file is one function declaration; wrapped in parentheses it is called at once. The
  // settings go in as JSON, never spliced into the script's own text.
  std::string script = "(\n" + *file + "\n)(";
  core::json::Writer w(script);
  w.begin_object().key("channel").string(channel).key("token").string(token).key("bridgeOrigin").string(bridge_origin);
  w.end_object();
  script += ");";
  return script;
}

std::string event_dispatch_script(std::string_view event_json, std::string_view payload_json) {
  std::string script = "(window.__QUILLMARK_BRIDGE__ && window.__QUILLMARK_BRIDGE__._emit(";
  script += event_json;
  script += ',';
  script += payload_json;
  script += "), undefined)";
  return script;
}

}  // namespace quillmark::desktop::gtk
