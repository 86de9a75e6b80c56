/*
 * Exports the workspace as one ZIP archive and clears snapshots that a killed export left behind.
 * write_backup_archive makes a hidden temporary file beside the target and a private database
 * snapshot, then streams the manifest, the snapshot and the screenshots through one ZipWriter and
 * gives the result its final name near the end. Small owner objects carry the cleanup, so an early
 * return closes the descriptors and deletes the snapshot and the unfinished archive. Counts and
 * screenshot names come from the live database, not from the snapshot, so the database must not
 * change during the call.
 */
#include "core/backup/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <array>
#include <cerrno>
#include <system_error>

#include "core/atomic_file.h"
#include "core/backup/zip_reader.h"
#include "core/backup/zip_writer.h"
#include "core/ids.h"
#include "core/json/pretty.h"
#include "core/migrations.h"
#include "core/screenshots/files.h"

namespace quillmark::core::backup {

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

// remove_leftover_snapshots finds snapshots by this prefix and suffix alone, so the names made in
// write_backup_archive must keep both.
constexpr std::string_view kSnapshotPrefix = ".backup-snapshot-";
constexpr std::string_view kSnapshotSuffix = ".sqlite3";
constexpr std::size_t kCopyChunk = 65536;

CoreError too_large() { return CoreError::validation("The backup file is too large"); }

// A file this export made, deleted when the export ends unless it was handed on; a
// database file takes its journal along.
class Owned {
 public:
  explicit Owned(bool database) : database_(database) {}
  ~Owned() { clear(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // Deletes whatever was held before. When the archive is adopted under its final name, the
  // temporary name is already gone and unlink simply finds nothing.
  void adopt(fs::path p) {
    clear();
    path_ = std::move(p);
  }
  // Forgets the path without deleting the file. Only a finished archive gets this; the snapshot
  // never does, so it is deleted on success too.
  void release() { path_.clear(); }
  const fs::path& path() const { return path_; }

 private:
  void clear() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    if (database_) ::unlink((path_.string() + "-journal").c_str());
    path_.clear();
  }
  bool database_;
  fs::path path_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error close gives (a late write failure on some systems).
  Status close() {
    // The descriptor is given up before close is called, so the destructor can't close the same
    // number a second time when close fails.
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return fail(CoreError::os(errno));
    return {};
  }

 private:
  int fd_;
};

Status make_snapshot(Database& db, const fs::path& path) {
  // VACUUM INTO accepts an existing file only when it is empty, so the private file made
  // beforehand must stay empty until here. SQLite refuses the statement inside an open
  // transaction, so the caller must not have one on this connection.
  auto stmt = db.prepare("VACUUM INTO ?1");
  if (!stmt) return fail(stmt.error());
  if (auto st = stmt->bind_text(1, path.string()); !st) return st;
  auto done = stmt->step();
  if (!done) return fail(done.error());
  return {};
}

// Copies the open file `fd` into the current entry. Reading and writing fail with the
// system's error; the archive may not pass the size a restore reads.
Status copy_into(int fd, ZipWriter& zip) {
  std::array<char, kCopyChunk> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::os(errno));
    }
    if (n == 0) return {};
    if (auto st = zip.write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !st) return st;
    // Checked after each chunk, so an archive that grows too large stops there instead of filling
    // the disk first.
    if (zip.size() > kMaxArchiveBytes) return fail(too_large());
  }
}

Result<std::uint64_t> file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(CoreError::os(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// Header and directory writes: the writer's own error is not the trader's concern.
Status damaged_on_failure(Status st) {
  if (!st) return fail(damaged_backup_error());
  return {};
}

}  // namespace

std::string manifest_text(const BackupManifest& m) {
  bj::object o;
  o["format"] = kBackupFormat;
  o["formatVersion"] = kBackupFormatVersion;
  o["exported"] = m.exported;
  o["schemaVersion"] = m.schema_version;
  o["summary"] = summary_json(m.summary);
  o["device"] = m.device.get();
  return json::to_pretty_string(o);
}

Result<WorkspaceSummary> write_backup_archive(Database& db, const BackupSources& sources, const fs::path& target,
                                              const bj::value& device, const Clock& clock) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Owned archive(false);
  fs::path temp;
  Fd out(open_temporary(folder, temp));
  if (out.get() < 0) return fail(CoreError::os(errno));
  archive.adopt(temp);

  // The snapshot holds the whole journal: private to the user from its first byte, in
  // the data folder rather than a folder shared with other users.
  auto uuid = new_uuid();
  if (!uuid) return fail(uuid.error());
  Owned snapshot(true);
  {
    fs::path path = sources.snapshot_dir / (std::string(kSnapshotPrefix) + *uuid + std::string(kSnapshotSuffix));
    if (auto made = create_private_file(path); !made) return fail(made.error());
    // Adopted only once created: when creation fails because the name exists, the cleanup must not
    // delete a file that this export did not make.
    snapshot.adopt(path);
  }
  if (auto st = make_snapshot(db, snapshot.path()); !st) return fail(st.error());

  auto summary = count_workspace(db);
  if (!summary) return fail(summary.error());
  auto version = schema_version(db);
  if (!version) return fail(version.error());
  auto names = list_screenshot_files(db);
  if (!names) return fail(names.error());

  BackupManifest manifest{rfc3339_utc(clock.now()), *version, *summary, json::SharedValue(device)};
  const std::string manifest_bytes = manifest_text(manifest);
  if (manifest_bytes.size() > kMaxManifestBytes) return fail(too_large());

  Fd snapshot_in(::open(snapshot.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (snapshot_in.get() < 0) return fail(CoreError::os(errno));
  auto snapshot_size = file_size(snapshot_in.get());
  if (!snapshot_size) return fail(snapshot_size.error());
  if (*snapshot_size > kMaxDatabaseBytes) return fail(too_large());

  ZipWriter zip(out.get());
  if (auto st = damaged_on_failure(zip.start_entry("backup.json", ZipWriter::Method::Deflated)); !st)
    return fail(st.error());
  if (auto st = zip.write(manifest_bytes); !st) return fail(st.error());
  if (auto st = damaged_on_failure(zip.start_entry("quillmark.sqlite3", ZipWriter::Method::Deflated)); !st)
    return fail(st.error());
  if (auto st = copy_into(snapshot_in.get(), zip); !st) return fail(st.error());

  // The manifest and the snapshot are the first 2 entries; one screenshot brings the count to 3. A
  // file that can't be opened is skipped before it is counted.
  std::uint64_t entries = 2;
  for (const auto& name : *names) {
    // The name comes from the database and is joined to a folder path below, so it must be a plain
    // file name before it is used.
    if (auto ok = screenshots::check_screenshot_name(name); !ok) return fail(ok.error());
    Fd in(::open((sources.screenshots / name).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) continue;  // deleted since its row was written: left out
    auto size = file_size(in.get());
    if (!size) return fail(size.error());
    if (*size > kMaxScreenshotBytes || ++entries > kMaxEntries) return fail(too_large());
    if (auto st = damaged_on_failure(zip.start_entry("screenshots/" + name, ZipWriter::Method::Stored)); !st)
      return fail(st.error());
    if (auto st = copy_into(in.get(), zip); !st) return fail(st.error());
  }
  if (auto st = damaged_on_failure(zip.finish()); !st) return fail(st.error());
  if (zip.size() > kMaxArchiveBytes) return fail(too_large());

  // The data is flushed before the file takes its final name; the other way round, a power cut
  // could leave that name on an incomplete archive.
  if (::fsync(out.get()) != 0) return fail(CoreError::os(errno));
  if (auto st = out.close(); !st) return fail(st.error());
  if (int e = place_without_replacing(archive.path(), target); e != 0) return fail(CoreError::os(e));
  archive.adopt(target);  // now under its name: a failure from here removes it there
  if (auto st = sync_folder(folder); !st) return fail(st.error());
  archive.release();
  return *summary;
}

void remove_leftover_snapshots(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that can't be read sets ec and the loop never starts; a failed step sets it too and
  // ends the loop.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(kSnapshotPrefix)) continue;
    if (name.ends_with(kSnapshotSuffix) || name.ends_with(std::string(kSnapshotSuffix) + "-journal"))
      ::unlink(it->path().c_str());
  }
}

}  // namespace quillmark::core::backup
