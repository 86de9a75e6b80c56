/*
 * Turns a requested export name into a free file in the Downloads folder and writes the bytes
 * there without replacing an existing entry. The name is checked and cut to a stem first, then the
 * folder is checked, then numbered candidates are tried until one is free. Saving writes a
 * temporary file in full before giving it its final name. The Shell overloads look up the folder
 * and pass it to the overloads that take a path.
 */
#include "desktop/services/export_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "core/atomic_file.h"
#include "core/text.h"  // core: Unicode white space, UTF-8 repair
#include "core/error.h"

namespace quillmark::desktop {

namespace {

constexpr std::string_view kBadName =
    "Use a file name with letters, numbers, spaces, dots, dashes or underscores";


// Plain ranges ignore the locale, and each byte of a multi-byte UTF-8 character falls outside
// them, so "é" is refused. A slash is refused too, which keeps the name a single entry of the
// folder.
bool allowed_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '.' || c == '-' || c == '_';
}

// For stem "trades" and extension "csv", n = 1 gives "trades.csv" and n = 2 gives "trades
// (2).csv". The parentheses are added after the stem was checked, so allowed_char need not admit
// them.
std::filesystem::path candidate(const std::filesystem::path& dir, const std::string& stem,
                                std::string_view ext, unsigned n) {
  std::string file = stem;
  if (n > 1) file += " (" + std::to_string(n) + ")";
  file += ".";
  file += ext;
  return dir / file;
}

// Any entry of that name, a dangling symbolic link included.
bool taken(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

core::Result<std::filesystem::path> downloads_or_fail(const std::optional<std::filesystem::path>& d) {
  // An empty path counts as missing: joined to a file name it would point into the current
  // directory.
  if (!d || d->empty()) return core::invalid("The Downloads folder could not be found");
  return *d;
}

core::CoreError save_failed(int e) {
  return core::CoreError::validation("The export could not be saved: " + core::os_error_text(e));
}

}  // namespace

// A Linux path may hold bytes that are not UTF-8. Where some were replaced, the text no longer
// names the file on disk.
std::string path_text(const std::filesystem::path& p) {
  auto repaired = core::text::replace_invalid_utf8(p.native());
  return repaired ? std::move(*repaired) : p.native();
}

core::Result<std::string> export_stem(std::string_view name, std::string_view ext) {
  std::string_view stem = core::text::trim(name);
  std::string suffix = "." + std::string(ext);
  while (stem.ends_with(suffix)) stem.remove_suffix(suffix.size());
  // Checked after the suffixes are gone: "trades.csv.csv" becomes "trades", while ".csv" becomes
  // empty and is refused. The limit of 80 leaves out the extension and any number added later.
  if (stem.empty() || stem.size() > 80 || stem.front() == '.') return core::invalid(std::string(kBadName));
  for (char c : stem)
    if (!allowed_char(c)) return core::invalid(std::string(kBadName));
  return std::string(stem);
}

core::Result<std::filesystem::path> resolve_export_path(
    const std::optional<std::filesystem::path>& downloads, std::string_view name,
    std::string_view ext) {
  auto stem = export_stem(name, ext);
  if (!stem) return core::fail(stem.error());
  auto dir = downloads_or_fail(downloads);
  if (!dir) return core::fail(dir.error());
  // Nothing is created or reserved here, so the path can be taken before the caller uses it.
  for (unsigned n = 1;; ++n) {
    auto p = candidate(*dir, *stem, ext, n);
    if (!taken(p)) return p;
  }
}

core::Result<std::string> save_export_file(const std::optional<std::filesystem::path>& downloads,
                                           std::string_view name, std::string_view ext,
                                           std::string_view bytes) {
  if (bytes.size() > kMaxExportBytes) return core::invalid("The export is too large");
  auto stem = export_stem(name, ext);
  if (!stem) return core::fail(stem.error());
  auto dir = downloads_or_fail(downloads);
  if (!dir) return core::fail(dir.error());

  std::filesystem::path tmp;
  int fd = core::open_temporary(*dir, tmp);
  if (fd < 0) return core::fail(save_failed(errno));
  // The error number comes in by value, so close and unlink cannot overwrite it before the message
  // is built.
  auto abandon = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return core::fail(save_failed(e));
  };
  // A write may take fewer bytes than asked, so the loop goes on from the offset reached; empty
  // input skips it and yields an empty file.
  for (std::size_t off = 0; off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    off += static_cast<std::size_t>(n);
  }
  // Flushed before the final name exists, so a failed write or flush leaves no partial export
  // under that name.
  if (::fsync(fd) != 0) return abandon(errno);
  int rc = ::close(fd);
  // Keeps abandon from closing the descriptor a second time, when its number may already belong to
  // another open file.
  fd = -1;
  if (rc != 0) return abandon(errno);

  for (unsigned n = 1;; ++n) {
    auto p = candidate(*dir, *stem, ext, n);
    if (taken(p)) continue;
    int e = core::place_without_replacing(tmp, p);
    if (e == 0) return path_text(p);
    // Another process can take the name after the check above; EEXIST then moves on to the next
    // number, and the temporary file is kept for it.
    if (e != EEXIST) return abandon(e);
  }
}

namespace {

std::optional<std::filesystem::path> downloads_of(const Shell& shell) {
  auto dir = shell.downloads_dir();
  if (!dir) return std::nullopt;
  return *dir;
}

}  // namespace

core::Result<std::filesystem::path> resolve_export_path(const Shell& shell, std::string_view name,
                                                        std::string_view ext) {
  return resolve_export_path(downloads_of(shell), name, ext);
}

core::Result<std::string> save_export_file(const Shell& shell, std::string_view name, std::string_view ext,
                                           std::string_view bytes) {
  return save_export_file(downloads_of(shell), name, ext, bytes);
}

}  // namespace quillmark::desktop
