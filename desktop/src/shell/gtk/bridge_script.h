// The page side of the window's bridge, as script text (no GTK or WebKit types here).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::desktop::gtk {

// The script injected at document start into our own top-level pages: the packed
// frontend/bridge/window.js called with its settings. `channel` is the name of the script
// message handler, `token` the per-run secret every message must carry, and
// `bridge_origin` the origin of the raw-bytes scheme (as "ipc://localhost"). Nothing when
// the packed page lacks the bridge.
std::optional<std::string> bridge_script(std::string_view channel, std::string_view token,
                                         std::string_view bridge_origin);

// A statement that hands one event to the page's listeners. Both arguments are JSON texts:
// the event name as a JSON string and the payload as any JSON value.
std::string event_dispatch_script(std::string_view event_json, std::string_view payload_json);

}  // namespace quillmark::desktop::gtk
