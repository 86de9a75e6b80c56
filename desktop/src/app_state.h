// The running application as the command handlers see it: the shell, the values
// registered by type (the application state, the pending-update slot), and the
// application state itself with its lock. Also the setup step that prepares the data
// folder, opens the database and registers the state.
#pragma once

#include <exception>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "core/db.h"
#include "core/migration_backup.h"
#include "desktop/shell/shell.h"
#include "desktop/staged_backup.h"

namespace quillmark::desktop {

// Values registered by their type, each at most once, living as long as the registry.
// Registration and lookup are safe from any thread; a value is never replaced or removed,
// so a pointer from find() stays valid for the registry's life.
class Registry {
 public:
  // Registers a T built from `args` unless one is registered already. Returns the
  // registered T (the existing one when there was one).
  template <class T, class... A>
  T& emplace(A&&... args) {
    std::lock_guard lock(mutex_);
    auto& slot = values_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(std::forward<A>(args)...);
    return *static_cast<T*>(slot.get());
  }

  // The registered T, or nullptr when none is registered.
  template <class T>
  T* find() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The application for one run: the shell it runs in and its registered values. Built by
// the host (desktop main, browser host, CLI, tests) before the dispatcher; outlives it.
class App {
 public:
  explicit App(Shell& shell) : shell_(shell) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Shell& shell() const noexcept { return shell_; }
  Registry& values() noexcept { return values_; }
  const Registry& values() const noexcept { return values_; }

 private:
  Shell& shell_;
  Registry values_;
};

// The application state: the data folder, the staged restore and the one database
// connection, behind one blocking lock that can be poisoned. Registered by setup_app
// after a successful open; never replaced for the rest of the run.
class AppState {
 public:
  // What the lock guards.
  struct Data {
    std::filesystem::path data_dir;
    std::optional<StagedBackup> staged;
    core::Database db;
    // Set when a replace or reset could not open any workspace again: `db` is then a
    // stand-in that takes no writes, and every command under the lock is refused.
    bool lost = false;
  };

  // Holds the lock. Leaving the scope releases it; leaving it because an exception is
  // propagating through it (a fault, not an error result) poisons the lock for the rest
  // of the run. Move-only.
  class Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

    Data& operator*() const noexcept { return *data_; }
    Data* operator->() const noexcept { return data_; }
    core::Database& db() const noexcept { return data_->db; }
    std::filesystem::path& data_dir() const noexcept { return data_->data_dir; }
    std::optional<StagedBackup>& staged() const noexcept { return data_->staged; }

   private:
    friend class AppState;
    Guard(AppState& owner, std::unique_lock<std::mutex> lock);
    AppState* owner_;
    Data* data_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  AppState(std::filesystem::path data_dir, core::Database db);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Waits for the lock (never fails for contention). When the lock is poisoned it is
  // released at once and the result is kBusy; when the workspace was lost, kLost.
  std::expected<Guard, std::string> lock();

  bool poisoned() const noexcept;

  // The data folder without taking the lock: it never changes after registration. For
  // commands that read the state without the lock.
  const std::filesystem::path& data_dir_unlocked() const noexcept { return data_.data_dir; }

  static constexpr std::string_view kBusy = "Database is busy";
  static constexpr std::string_view kLost = "Quillmark could not reopen your data. Please restart it.";

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // written and read only while mutex_ is held
  Data data_;
};

// The file name of the live database inside the data folder.
inline constexpr std::string_view kDatabaseFileName = "quillmark.sqlite3";

// The setup step, run once on the main thread before the first command. Resolves and
// creates the data folder, finishes or undoes a workspace swap a kill interrupted and
// deletes any staged backup, opens the database with a copy taken before any migration,
// writes `app-version`, removes demo leftovers, creates `screenshots` (a link there is a
// setup error naming the folder), removes the screenshot files no row names any more (a
// crash's leftovers) and registers the AppState in app.values().
// When the database cannot be opened it writes "[startup] {reason}" to standard error,
// sends the window "main" to migration-error.html?reason={reason, URL-encoded} and
// succeeds without registering the state.
// Returns a setup error text (the shell then ends the application with "Failed to setup
// app: error encountered during setup hook: {}") when the data folder cannot be resolved
// or created, `screenshots` cannot be created, or on the failure path the window is
// missing or cannot be sent to the page. Main thread. `open` is open_database except in
// tests that need an open to fail.
std::expected<void, std::string> setup_app(App& app, const core::DatabaseOpener& open = core::open_database);

// "{page}?reason={reason, percent-encoded}" resolved against `current_url` (its last
// path segment replaced, query and fragment dropped).
std::string start_failure_url(std::string_view current_url, std::string_view reason);

}  // namespace quillmark::desktop
