// What every Linux shell needs from the system: the per-user folders and starting other
// programs (the file browser, the mail program) without a shell and without waiting.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/shell/shell.h"

namespace quillmark::desktop::system {

// The home folder: $HOME when set and not empty, else the user database's entry.
ShellResult<std::filesystem::path> home_dir();

// $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with the application
// identifier. Not created.
ShellResult<std::filesystem::path> default_data_dir();

// The XDG download folder ($XDG_CONFIG_HOME/user-dirs.dirs, XDG_DOWNLOAD_DIR), else
// ~/Downloads. Not created here: the export target makes it when an export needs it.
ShellResult<std::filesystem::path> downloads_dir();

// Starts `argv` (argv[0] looked up in PATH) with the inherited standard streams and
// returns at once; the child is reaped in the background. Fails with the system's text
// when the program cannot be started.
ShellStatus spawn_detached(const std::vector<std::string>& argv);

// The program file of this process as it was at the time of the call (an installed update
// later replaces the file under the same name), or empty when it cannot be read.
std::filesystem::path own_executable();

// Replaces this process with a new run of `executable` with `argv` (argv[0] included).
// Returns only on failure, with the system's text.
ShellStatus exec_again(const std::filesystem::path& executable, const std::vector<std::string>& argv);

// xdg-open with `target` as its one argument.
ShellStatus open_with_default_app(const std::string& target);

}  // namespace quillmark::desktop::system
