// Files and folders of the workspace written so that a crash or a power cut leaves either
// the old content or the new, never a truncated or half-copied file, and so that nobody
// else on the machine can read a trader's records. Every file the app replaces goes
// through here: written to a temporary name in the same folder, flushed, renamed over the
// old one, and the folder flushed so the rename itself survives.
//
// Links: a symbolic link where a file or folder of ours should be is an error, never
// followed, and its target is left untouched.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"

namespace quillmark::core {

// Writes `bytes` to `target` through a private (0600) temporary file beside it, then
// renames it over `target` and flushes the folder. Refuses (Io kind, "Too many levels of
// symbolic links") when `target` is a link or anything but a regular file; on failure the
// old file is unchanged and the temporary file is gone.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same with the content of the file `source` (read through links, as a path the app
// chose itself). The new `target` is 0600.
Status copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Renames `from` to `to` and flushes the folder of `to`. Io kind on failure.
Status rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the data of the file at `path` to the disk. Io kind on failure.
Status sync_file(const std::filesystem::path& path);

// Creates an empty file readable and writable only by the user (0600); fails (Io kind)
// when any entry of that name exists, a link included.
Status create_private_file(const std::filesystem::path& path);

// Creates the folder `dir` private to the user (0700), with any missing parents (those
// get the usual mode). An existing folder is accepted as it is; an existing entry that is
// not a folder, or a link, is an error (Io kind). Only the last component is checked for
// a link: the folders above it are the user's to arrange.
Status create_private_folder(const std::filesystem::path& dir);

// Creates a hidden temporary file in `dir`, exclusively and without following links
// (mode 0666 before the file-creation mask), for a file that takes its final name only
// once it is complete (place_without_replacing). Returns the open descriptor and sets
// `out` to its path, or -1 with errno set.
int open_temporary(const std::filesystem::path& dir, std::filesystem::path& out);

// Moves the finished temporary file `from` to `to` unless an entry of that name exists.
// Returns 0, or the errno (EEXIST when the name was taken meanwhile).
int place_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the folder `dir` itself, so a rename or a new name in it survives a power cut.
// Io kind on failure.
Status sync_folder(const std::filesystem::path& dir);

// Removes the temporary files that replace_file_atomically and copy_file_atomically left
// for `target` when the process was killed part way. Errors are ignored: a leftover only
// takes space.
void clear_replace_leftovers(const std::filesystem::path& target);

// For tests: called at each step of a replacement ("write", "sync", "rename") with the
// target; returning a nonzero errno makes that step fail with it. Empty in the app.
using ReplaceFault = std::function<int(std::string_view step, const std::filesystem::path& target)>;
void set_replace_fault(ReplaceFault fault);

}  // namespace quillmark::core
