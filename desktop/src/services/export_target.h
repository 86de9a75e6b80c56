// Where exports land: a free, checked file name in the user's Downloads folder. The trade
// exports (CSV and PNG) and the backup archive all go through here, and `show_in_folder`
// accepts exactly the files that lie directly in that folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "desktop/shell/shell.h"

namespace quillmark::desktop {

// Largest export that save_export_file writes: 100 MiB.
inline constexpr std::size_t kMaxExportBytes = 104'857'600;

// The stem of a proposed name: trimmed of Unicode white space, with every trailing
// "." + ext removed (case-sensitive). Fails with the file-name message when the stem is
// empty, longer than 80 bytes, starts with a dot or holds anything but ASCII letters,
// digits, spaces, dots, hyphens and underscores.
core::Result<std::string> export_stem(std::string_view name, std::string_view ext);

// The first free path "{stem}.{ext}", "{stem} (2).{ext}", ... in `downloads` (none: the
// folder is unknown, "The Downloads folder could not be found"). A missing folder is made
// (0755, with any missing parents; "The export could not be saved: {}" when that fails).
// A name is taken when any
// entry has it, a symbolic link included even when it points nowhere: an export never
// writes through a link.
core::Result<std::filesystem::path> resolve_export_path(
    const std::optional<std::filesystem::path>& downloads, std::string_view name,
    std::string_view ext);

// Writes `bytes` to a free name as resolve_export_path chooses it and returns the path as
// text (invalid UTF-8 replaced by U+FFFD). Fails with "The export is too large" above
// kMaxExportBytes (before the name is looked at), the name or folder errors above, or
// "The export could not be saved: {}". The bytes go to a temporary file in the folder
// first and are renamed to the final name only when complete, never over an entry that
// appeared meanwhile (the next number is taken then), so a failed export leaves nothing.
core::Result<std::string> save_export_file(const std::optional<std::filesystem::path>& downloads,
                                           std::string_view name, std::string_view ext,
                                           std::string_view bytes);

// The same two, in the Downloads folder that the shell's path service names.
core::Result<std::filesystem::path> resolve_export_path(const Shell& shell, std::string_view name,
                                                        std::string_view ext);
core::Result<std::string> save_export_file(const Shell& shell, std::string_view name, std::string_view ext,
                                           std::string_view bytes);

// A path as UTF-8 text for the page, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace quillmark::desktop
