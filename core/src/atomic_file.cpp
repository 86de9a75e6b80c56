/*
 * Replaces, copies, renames and creates files so that a reader finds either the old content or the
 * new. Both replacement functions hand replace_with a callback that fills a private temporary
 * file; replace_with then flushes and closes that file, renames it over the target and flushes the
 * folder. The order matters, because a rename that reached the disk before the data could leave a
 * truncated file under the real name. A failure before the rename closes and deletes the temporary
 * file. The only shared state is the test hook, kept behind a mutex.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

namespace quillmark::core {

namespace fs = std::filesystem;

namespace {

// Temporary names: ".{name}.tmp-{16 hex digits}" in the target's folder, so a rename is
// one step on one file system and leftovers can be found by name.
std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

std::mutex& fault_mutex() {
  static std::mutex m;
  return m;
}
ReplaceFault& fault_slot() {
  static ReplaceFault f;
  return f;
}

// Opens the file or folder read-only with the extra `flags` and flushes it to the disk.
Status sync_entry(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return fail(CoreError::os(errno));
  int rc = ::fsync(fd);
  // Saved before close, which may set errno itself and hide the reason the flush failed.
  int e = errno;
  ::close(fd);
  if (rc != 0) return fail(CoreError::os(e));
  return {};
}

// The lock stays held while the hook runs, so a hook must not replace a file or set another hook:
// the mutex is not recursive and the thread would block on itself. With no hook set the answer is
// 0, which callers read as no failure.
int injected(std::string_view step, const fs::path& target) {
  std::lock_guard lock(fault_mutex());
  return fault_slot() ? fault_slot()(step, target) : 0;
}

// A link or any other non-regular entry at `target` is refused; a missing one is fine.
Status check_replaceable(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(CoreError::os(errno));
  }
  if (S_ISLNK(st.st_mode)) return fail(CoreError::os(ELOOP));
  // Anything else that is not a regular file, a FIFO as much as a folder, is reported as EISDIR.
  if (!S_ISREG(st.st_mode)) return fail(CoreError::os(EISDIR));
  return {};
}

// Opens a new private temporary file beside `target`.
int open_temp(const fs::path& target, fs::path& out) {
  std::random_device rd;
  // O_EXCL makes a taken name fail with EEXIST, and only that is worth another try with fresh
  // digits; a missing folder would fail the same way each time. After 16 taken names the caller
  // gets -1 with EEXIST.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", rd(), rd());
    out = folder_of(target) / (temp_prefix(target) + suffix);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A write may take fewer bytes than asked: of 100 bytes with 60 taken, the loop goes on with the
// last 40. On false errno still holds the reason, which the callers read straight away.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The common path: `fill` writes the content to the open temporary file.
Status replace_with(const fs::path& target, const std::function<int(int fd)>& fill) {
  if (auto ok = check_replaceable(target); !ok) return ok;
  fs::path temp;
  int fd = open_temp(target, temp);
  if (fd < 0) return fail(CoreError::os(errno));
  auto abandon = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(CoreError::os(e));
  };
  if (int e = fill(fd)) return abandon(e);
  if (int e = injected("write", target)) return abandon(e);
  if (::fsync(fd) != 0) return abandon(errno);
  if (int e = injected("sync", target)) return abandon(e);
  int rc = ::close(fd);
  // The descriptor is given up even when close fails, so abandon must not close the number again:
  // another thread may have been given it by then.
  fd = -1;
  if (rc != 0) return abandon(errno);
  if (int e = injected("rename", target)) return abandon(e);
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  return sync_folder(folder_of(target));
}

}  // namespace

Status replace_file_atomically(const fs::path& target, std::string_view bytes) {
  return replace_with(target, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()) ? 0 : errno; });
}

Status copy_file_atomically(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(CoreError::os(errno));
  auto st = replace_with(target, [&](int fd) {
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return 0;
      if (!write_all(fd, buf, static_cast<std::size_t>(n))) return errno;
    }
  });
  ::close(in);
  return st;
}

Status rename_durably(const fs::path& from, const fs::path& to) {
  if (int e = injected("rename", to)) return fail(CoreError::os(e));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(CoreError::os(errno));
  return sync_folder(folder_of(to));
}

Status sync_file(const fs::path& path) { return sync_entry(path, O_NOFOLLOW); }

Status create_private_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::os(errno));
  ::close(fd);
  return {};
}

Status create_private_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(CoreError::os(ELOOP));
    if (!S_ISDIR(st.st_mode)) return fail(CoreError::os(ENOTDIR));
    return {};
  }
  if (errno != ENOENT) return fail(CoreError::os(errno));
  if (dir.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(CoreError::os(ec.value()));
  }
  // mkdir makes one level only, which is why the parents came first. EEXIST is let through, since
  // another process may have won the race; the second look decides whether what it made is a
  // folder.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(CoreError::os(errno));
  // Made by another process meanwhile: check it the same way.
  if (::lstat(dir.c_str(), &st) != 0) return fail(CoreError::os(errno));
  if (S_ISLNK(st.st_mode)) return fail(CoreError::os(ELOOP));
  if (!S_ISDIR(st.st_mode)) return fail(CoreError::os(ENOTDIR));
  return {};
}

Status sync_folder(const fs::path& dir) { return sync_entry(dir, O_DIRECTORY); }

int open_temporary(const fs::path& dir, fs::path& out) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", rd(), rd());
    out = dir / (std::string(".quillmark-export-") + suffix + ".part");
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int place_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  // These three errors mean that the kernel or the file system lacks the flag; any other, EEXIST
  // above all, is the real answer and is returned.
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
  // File systems without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void clear_replace_leftovers(const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(folder_of(target), ec);
  if (ec) return;
  // For "notes.json" the prefix is ".notes.json.tmp-", and each name that starts with it goes. A
  // replacement of the same target must not be under way, or its temporary file would vanish
  // before the rename.
  const std::string prefix = temp_prefix(target);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    if (it->path().filename().string().starts_with(prefix)) ::unlink(it->path().c_str());
  }
}

void set_replace_fault(ReplaceFault fault) {
  std::lock_guard lock(fault_mutex());
  fault_slot() = std::move(fault);
}

}  // namespace quillmark::core
