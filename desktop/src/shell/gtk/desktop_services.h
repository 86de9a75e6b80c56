// The desktop's own services behind the shell: the file-open panel and revealing a file.
// No GTK types here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/shell.h"

namespace quillmark::desktop::gtk {

class WebWindow;

// Shows the native file-open panel for one file over `parent` (may be null) and returns
// the chosen local path, nothing when cancelled, or an error text for a choice that is not
// a local file. Main thread; the panel is modal and `done` is called once with the result.
void show_open_panel(WebWindow* parent, const std::string& title, const std::vector<FileFilter>& filters,
                     std::function<void(ShellResult<std::optional<std::filesystem::path>>)> done);

// Asks the file manager to show `file` selected (the freedesktop FileManager1 interface on
// the session bus); without a session bus, or when the call fails, opens its folder.
ShellStatus reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace quillmark::desktop::gtk
