/*
 * Exchanges the live database and screenshots folder for staged or new ones by renames, and keeps
 * a marker on the disk that tells a later process how far the renames may have come.
 * swap_workspace alternates marker writes with renames; its closures reopen and undo carry
 * failures, the first while the files still have their old names, the second once a rename may
 * have run, ending in reopen as well. recover_workspace_swap reads the marker after a kill and
 * finishes or reverses the renames. Both derive their paths from names_of, so the kind stored in
 * the marker is enough to find the set-aside copies.
 */
#include "core/backup/restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/backup/staging.h"
#include "core/db.h"
#include "core/files.h"
#include "core/json.h"

namespace quillmark::core::backup {

namespace fs = std::filesystem;
namespace bj = boost::json;

namespace {

// One set of hooks for the whole process, made at the first call. Nothing locks it, so it must not
// be replaced while a swap runs.
SwapHooks& hooks() {
  static SwapHooks h;
  return h;
}

void after(int step) {
  if (hooks().after_step) hooks().after_step(step);
}

struct Names {
  fs::path dir, marker, live_db, live_shots, aside_db, aside_shots, staged_db, staged_shots;
};

// Just the two set-aside names depend on the kind, so a reset does not delete the copy a restore
// kept, nor the reverse. The values must follow the field order of Names: all are paths, and a
// mix-up would still compile.
Names names_of(const fs::path& dir, SwapKind kind) {
  const bool replace = kind == SwapKind::replace;
  return {dir,
          dir / kSwapMarkerName,
          dir / "quillmark.sqlite3",
          dir / "screenshots",
          dir / (replace ? kBeforeRestoreDatabase : kBeforeResetDatabase),
          dir / (replace ? kBeforeRestoreScreenshots : kBeforeResetScreenshots),
          dir / kStagedDatabaseName,
          dir / kStagedScreenshotsName};
}

std::string_view kind_text(SwapKind kind) { return kind == SwapKind::replace ? "replace" : "reset"; }

// Anything at the name, a link included, takes it.
bool occupied(const fs::path& p) {
  // An error other than absence, such as a denied lookup, gives a type that is not not_found, so a
  // name that can't be examined counts as taken.
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// A missing file is a success, which lets an interrupted undo run again from its beginning.
Status remove_file(const fs::path& p) {
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return fail(CoreError::os(errno));
  return {};
}

// SQLite finds a log by the database's name alone, so one left behind would be applied to
// whichever file takes that name next.
Status remove_side_files(const fs::path& db) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (auto s = remove_file(fs::path(db.string() + suffix)); !s) return s;
  }
  return {};
}

Status remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail(CoreError::os(ec.value()));
  return {};
}

Status rename_step(const fs::path& from, const fs::path& to) {
  if (hooks().rename_fault) {
    if (int e = hooks().rename_fault(to)) return fail(CoreError::os(e));
  }
  return rename_durably(from, to);
}

// Every file of the file system the data folder is on, so the staged backup is on the disk
// before any name changes.
Status sync_data(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(CoreError::os(errno));
  int rc = ::syncfs(fd);
  // Saved before close, which may set errno itself.
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(CoreError::os(err));
  return {};
}

// The last two values are booleans in the phases "set-aside" and "move-in" (was that part live
// before the swap?) and action words in the phase "undo". recover_workspace_swap reads them by
// that difference.
Status write_marker(const Names& n, SwapKind kind, std::string_view phase, bj::value database, bj::value screenshots) {
  bj::object o;
  o["kind"] = kind_text(kind);
  o["phase"] = phase;
  o["database"] = std::move(database);
  o["screenshots"] = std::move(screenshots);
  return replace_file_atomically(n.marker, json::to_string(o));
}

void drop_marker(const Names& n) {
  (void)remove_file(n.marker);
  (void)sync_folder(n.dir);
}

// What undoing does with one live part: puts its set-aside copy back ("restore"), deletes
// the new one that had no old one ("remove"), or leaves it ("keep": never moved).
std::string_view undo_action(bool set_aside, bool moved_in) {
  // With both flags set the answer is "restore", because restoring already deletes the new part
  // before it renames the old one back.
  return set_aside ? "restore" : moved_in ? "remove" : "keep";
}

Status undo_database(const Names& n, std::string_view action) {
  if (action == "restore") {
    if (!occupied(n.aside_db)) return {};  // already back
    // The rename comes last: until it has run, the set-aside copy is still there and a repeated
    // undo takes this path again.
    if (auto s = remove_file(n.live_db); !s) return s;
    if (auto s = remove_side_files(n.live_db); !s) return s;
    return rename_step(n.aside_db, n.live_db);
  }
  if (action == "remove") {
    if (auto s = remove_file(n.live_db); !s) return s;
    return remove_side_files(n.live_db);
  }
  return {};
}

Status undo_screenshots(const Names& n, std::string_view action) {
  if (action == "restore") {
    // Without this check a repeated undo would delete the folder that the first run had already
    // put back.
    if (!occupied(n.aside_shots)) return {};
    if (auto s = remove_tree(n.live_shots); !s) return s;
    return rename_step(n.aside_shots, n.live_shots);
  }
  if (action == "remove") return remove_tree(n.live_shots);
  return {};
}

}  // namespace

void set_swap_hooks(SwapHooks h) { hooks() = std::move(h); }

std::expected<void, SwapFailure> swap_workspace(Database& live, const fs::path& data_dir, SwapKind kind,
                                                const DatabaseOpener& open) {
  const Names n = names_of(data_dir, kind);
  using Failed = std::unexpected<SwapFailure>;

  // The stand-in keeps commands on a valid, empty connection while the files move.
  auto stand_in = open_connection(":memory:");
  if (!stand_in) return Failed(SwapFailure{std::move(stand_in.error()), true});
  auto ready = init_database(std::move(*stand_in));
  if (!ready) return Failed(SwapFailure{std::move(ready.error()), true});
  Database old = std::move(live);
  live = std::move(*ready);
  if (auto s = old.close(); !s) {
    live = std::move(old);
    return Failed(SwapFailure{std::move(s.error()), true});
  }

  // Opening a missing file would create an empty workspace in place of the trader's.
  const bool had_db = occupied(n.live_db);
  auto reopen = [&](CoreError error) -> Failed {
    (void)create_private_folder(n.live_shots);
    // had_db was read before any rename. A database that existed then and is missing now gives
    // ENOENT and never reaches open, while a workspace that had none may still get a new one.
    auto db = had_db && !occupied(n.live_db) ? Result<Database>(fail(CoreError::os(ENOENT))) : open(n.live_db);
    if (db) {
      live = std::move(*db);
      return Failed(SwapFailure{std::move(error), true});
    }
    // Nothing written to the stand-in would survive: it takes none.
    (void)live.execute_batch("PRAGMA query_only=ON");
    return Failed(SwapFailure{std::move(error), false});
  };

  // Commits still in a log would not travel with the file.
  auto log_holds_rows = [](const fs::path& db) {
    const fs::path wal(db.string() + "-wal");
    std::error_code ec;
    // An empty log holds no commits and may be deleted. If the size can't be read, file_size
    // returns its largest value, so the log counts as holding rows and the swap stops.
    return occupied(wal) && fs::file_size(wal, ec) != 0;
  };
  const CoreError unsettled = CoreError::database("the write-ahead log could not be checkpointed");
  if (log_holds_rows(n.live_db)) return reopen(unsettled);
  if (auto s = remove_side_files(n.live_db); !s) return reopen(std::move(s.error()));
  if (kind == SwapKind::replace) {
    if (!occupied(n.staged_db)) return reopen(CoreError::validation("Choose the backup file again"));
    if (log_holds_rows(n.staged_db)) return reopen(unsettled);
    if (auto s = remove_side_files(n.staged_db); !s) return reopen(std::move(s.error()));
  }

  // 1. The new data on the disk.
  if (auto s = sync_data(data_dir); !s) return reopen(std::move(s.error()));
  after(1);

  // 2. The marker names what is live now.
  const bool had_shots = occupied(n.live_shots);
  // Nothing has moved yet, so reopen is enough here; each later failure goes through undo.
  if (auto s = write_marker(n, kind, "set-aside", had_db, had_shots); !s) return reopen(std::move(s.error()));
  after(2);

  // Undo reads these by reference at the moment of the failure, so each must be set in step with
  // the change it describes.
  bool db_aside = false, shots_aside = false, db_in = false, shots_in = false;
  Database fresh;
  auto undo = [&](CoreError error) -> Failed {
    // A connection to the new database is closed before its file is deleted or replaced.
    fresh = Database();
    const auto db_action = undo_action(db_aside, db_in), shots_action = undo_action(shots_aside, shots_in);
    // A kill while undoing is finished at the next start from this marker.
    (void)write_marker(n, kind, "undo", bj::string(db_action), bj::string(shots_action));
    bool undone = undo_database(n, db_action).has_value();
    // The call stands left of && so that the screenshots are put back even when the database could
    // not be.
    undone = undo_screenshots(n, shots_action).has_value() && undone;
    // Kept when the undo failed: the next start tries it again.
    if (undone) drop_marker(n);
    return reopen(std::move(error));
  };

  // 3. Set aside, an older copy of that name deleted first.
  if (auto s = remove_file(n.aside_db); !s) return undo(std::move(s.error()));
  if (auto s = remove_side_files(n.aside_db); !s) return undo(std::move(s.error()));
  if (had_db) {
    if (auto s = rename_step(n.live_db, n.aside_db); !s) return undo(std::move(s.error()));
    db_aside = true;
  }
  if (auto s = remove_side_files(n.live_db); !s) return undo(std::move(s.error()));
  if (auto s = remove_tree(n.aside_shots); !s) return undo(std::move(s.error()));
  if (had_shots) {
    if (auto s = rename_step(n.live_shots, n.aside_shots); !s) return undo(std::move(s.error()));
    shots_aside = true;
  }
  after(3);

  // 4.
  if (auto s = write_marker(n, kind, "move-in", had_db, had_shots); !s) return undo(std::move(s.error()));
  after(4);

  // 5. Move in.
  if (kind == SwapKind::replace) {
    if (auto s = rename_step(n.staged_db, n.live_db); !s) return undo(std::move(s.error()));
    db_in = true;
    // A staging without a screenshots folder gets an empty one, so the live name exists after
    // either branch.
    if (occupied(n.staged_shots)) {
      if (auto s = rename_step(n.staged_shots, n.live_shots); !s) return undo(std::move(s.error()));
    } else if (auto made = create_private_folder(n.live_shots); !made) {
      return undo(std::move(made.error()));
    }
    shots_in = true;
  } else {
    // Set before the call, since making a folder or opening a database can fail with something
    // already at the name, which undo then has to delete.
    shots_in = true;
    if (auto made = create_private_folder(n.live_shots); !made) return undo(std::move(made.error()));
    db_in = true;
    // The live name is free by now, so this open creates the new database.
    auto db = open(n.live_db);
    if (!db) return undo(std::move(db.error()));
    fresh = std::move(*db);
  }
  after(5);

  // 6. Done: a marker left by a failing delete only finishes what is finished.
  drop_marker(n);
  after(6);

  // The marker is already gone here, but a failing open is still covered: undo writes a marker of
  // its own from the four flags before it touches a file.
  if (kind == SwapKind::replace) {
    auto db = open(n.live_db);
    if (!db) return undo(std::move(db.error()));
    fresh = std::move(*db);
  }
  live = std::move(fresh);
  return {};
}

void recover_workspace_swap(const fs::path& data_dir) {
  const fs::path marker = data_dir / kSwapMarkerName;
  clear_replace_leftovers(marker);
  if (auto text = read_limited(marker, 4096, LinkRule::refuse)) {
    auto parsed = json::parse_text(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    const bj::object* o = parsed ? parsed->if_object() : nullptr;
    auto field = [&](std::string_view key) -> const bj::value* { return o ? o->if_contains(key) : nullptr; };
    const bj::value* kind_value = field("kind");
    const bj::value* phase_value = field("phase");
    // A marker that does not parse, or lacks its kind or phase, causes no rename but is deleted
    // below all the same.
    if (kind_value && kind_value->is_string() && phase_value && phase_value->is_string()) {
      const SwapKind kind = kind_value->get_string() == "reset" ? SwapKind::reset : SwapKind::replace;
      const std::string_view phase = phase_value->get_string();
      const Names n = names_of(data_dir, kind);
      const bj::value* database = field("database");
      const bj::value* screenshots = field("screenshots");
      auto listed = [](const bj::value* v) { return v && v->is_bool() && v->get_bool(); };
      auto action = [](const bj::value* v) -> std::string_view {
        // Anything but a string becomes "keep", for which both undo functions do nothing.
        return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view("keep");
      };
      // A kill between the two renames of step 3 leaves the database aside and the folder live.
      // The first test then passes and the second does not, so just the database is renamed back.
      if (phase == "set-aside") {
        // Only what was live when the swap began goes back, and only into a free name.
        if (listed(database) && !occupied(n.live_db) && occupied(n.aside_db)) {
          (void)remove_side_files(n.live_db);
          (void)rename_durably(n.aside_db, n.live_db);
        }
        if (listed(screenshots) && !occupied(n.live_shots) && occupied(n.aside_shots))
          (void)rename_durably(n.aside_shots, n.live_shots);
      } else if (phase == "move-in" && kind == SwapKind::replace) {
        // This phase goes forward, since step 1 put the staged data on the disk. If the kill came
        // after the database's rename, its staged name is empty and just the screenshots still
        // move.
        if (occupied(n.staged_db) && !occupied(n.live_db)) (void)rename_durably(n.staged_db, n.live_db);
        if (occupied(n.staged_shots) && !occupied(n.live_shots)) (void)rename_durably(n.staged_shots, n.live_shots);
      } else if (phase == "undo") {
        (void)undo_database(n, action(database));
        (void)undo_screenshots(n, action(screenshots));
      }
    }
    (void)remove_file(marker);
    (void)sync_folder(data_dir);
  }
  (void)discard_staged_files(data_dir);
}

}  // namespace quillmark::core::backup
