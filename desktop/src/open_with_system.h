// Opening a link, file or folder with the user's default application: the one way the
// shell's commands and the backup screens hand something to the desktop. The shell does
// it without a command shell (GIO's default-application launch, or xdg-open with the
// target as its one argument) and does not wait for the opened program.
#pragma once

#include <string>

#include "desktop/shell/shell.h"

namespace quillmark::desktop {

// Starts the default application for `target` (a path or a link, passed unchanged).
// Success once it has started, whatever the opened program then does; fails with the
// system's text when it cannot be started.
inline ShellStatus open_with_system(Shell& shell, const std::string& target) { return shell.open(target); }

}  // namespace quillmark::desktop
