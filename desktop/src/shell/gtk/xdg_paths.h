// Where a Linux desktop keeps a user's folders, after the XDG base-directory and user-dirs
// conventions. Plain C++ (no GTK), so the rules can be tested on their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::desktop::gtk {

// Reads an environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (an empty value counts as unset), with the account database as
// the fallback for HOME.
EnvLookup process_environment();

// The home folder as `env` gives HOME; nothing unless it is an absolute path.
std::optional<std::filesystem::path> home_dir(const EnvLookup& env);

// $XDG_DATA_HOME when it is absolute, else ~/.local/share; joined with `app_identifier`.
std::optional<std::filesystem::path> data_dir(const EnvLookup& env, std::string_view app_identifier);

// The user's download folder: XDG_DOWNLOAD_DIR as the user-dirs.dirs file in
// $XDG_CONFIG_HOME (else ~/.config) sets it, else ~/Downloads.
std::optional<std::filesystem::path> downloads_dir(const EnvLookup& env);

// The value of `key` in the text of a user-dirs.dirs file, with a leading "$HOME"
// expanded; nothing when the key is absent, its value is not a quoted absolute path or
// "$HOME/...", or names the home folder itself (which the convention reads as "unset").
std::optional<std::filesystem::path> user_dir_entry(std::string_view file_text, std::string_view key,
                                                    const std::filesystem::path& home);

}  // namespace quillmark::desktop::gtk
