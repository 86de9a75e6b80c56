// The SQL access layer every module runs its SQL through: Database (one connection with a
// cache of prepared statements), Statement (bind, step, read columns), and Transaction
// (BEGIN IMMEDIATE, rolled back unless committed). Every failure of SQLite comes back as
// CoreError::database with SQLite's own message.
//
// Thread safety: none of these types may be used from two threads at once. A Statement
// and a Transaction must not outlive the Database they came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmark::core {

namespace detail {
struct Connection;
}

// The storage class of one column value of the current row.
enum class ColumnType { Integer, Real, Text, Blob, Null };

// One prepared statement, borrowed from its connection's statement cache. Dropping it
// resets it, clears its bindings and hands it back to the cache, so running the same SQL
// text again skips the compile. Move-only; a default-constructed or moved-from Statement
// must not be used.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding. Indexes are 1-based, matching ?1, ?2 ... in the SQL. Text is copied by
  // SQLite, so the argument need not outlive the call. Fails when the index is out of
  // range.
  Status bind_null(int index);
  Status bind_int64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value);
  // Binds the text without a copy: SQLite reads it in place, so it must stay as it is
  // until the statement is reset, dropped or the parameter bound again.
  Status bind_text_in_place(int index, std::string_view value);
  // Binds the bytes as a BLOB (an empty one stays a zero-length BLOB, not NULL).
  Status bind_blob(int index, std::string_view bytes);

  // Binds by the C++ type: nullptr / std::nullopt -> NULL, bool and integers -> INTEGER,
  // floating point -> REAL, anything viewable as text -> TEXT, std::optional<T> -> NULL
  // when empty, else its value.
  template <class T>
  Status bind(int index, const T& value);

  // Binds the arguments to ?1, ?2 ... in order.
  template <class... Args>
  Status bind_all(const Args&... args);

  // Runs the statement to its next row. Returns true when a row is ready to read,
  // false when the statement has finished, or SQLite's error.
  Result<bool> step();

  // Makes the statement ready to run again from the start; bindings stay.
  void reset();

  // Column reads of the current row (0-based index), valid only after step() returned
  // true. The unchecked reads convert as SQLite does (NULL reads as 0 or as empty text);
  // the text view stays valid until the next step(), reset() or destruction.
  int column_count() const;
  std::string_view column_name(int index) const;
  ColumnType column_type(int index) const;
  bool column_is_null(int index) const { return column_type(index) == ColumnType::Null; }
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string_view column_text(int index) const;
  // The bytes of a BLOB cell as stored (other storage classes are converted as SQLite
  // does); valid as long as column_text's view.
  std::string_view column_blob(int index) const;

  // Checked reads: the value must be stored as INTEGER (read_int64), as INTEGER or REAL
  // (read_double), or as TEXT (read_text); any other storage class, NULL included, fails
  // with type_error().
  Result<std::int64_t> read_int64(int index) const;
  Result<double> read_double(int index) const;
  Result<std::string_view> read_text(int index) const;
  // "Invalid column type {Null|Integer|Real|Text|Blob} at index: {i}, name: {name}",
  // Database kind.
  CoreError type_error(int index) const;

  sqlite3_stmt* handle() const noexcept { return stmt_; }

 private:
  friend class Database;
  Statement(detail::Connection* conn, sqlite3_stmt* stmt, std::string sql) noexcept
      : conn_(conn), stmt_(stmt), sql_(std::move(sql)) {}
  void release() noexcept;
  CoreError last_error() const;

  detail::Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
struct ResultValue {
  using type = T;
  static constexpr bool is_result = false;
};
template <class T>
struct ResultValue<std::expected<T, CoreError>> {
  using type = T;
  static constexpr bool is_result = true;
};
template <class F>
using RowValue = ResultValue<std::remove_cvref_t<std::invoke_result_t<F&, const Statement&>>>;
}  // namespace detail

// Owns exactly one SQLite connection and its cache of up to 16 prepared statements.
// Move-only; dropping it finalizes the cached statements and closes the connection.
// The connection is opened without SQLite's own mutex: never use one Database from two
// threads at once (the application state's lock guarantees this for the live file).
class Database {
 public:
  static constexpr std::size_t kStatementCacheSize = 16;

  Database() noexcept;
  // Takes ownership of an open connection (which may be null, giving an empty Database).
  explicit Database(sqlite3* handle);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* handle() const noexcept;
  explicit operator bool() const noexcept { return handle() != nullptr; }

  // A statement for one SQL text: taken from the cache when the same text was run
  // before and is not in use, else compiled. Fails with SQLite's error for bad SQL.
  Result<Statement> prepare(std::string_view sql);

  // Runs every statement of `sql` in order (separated by semicolons), without
  // parameters; rows they return are ignored. Stops at the first failure and returns it;
  // statements before it have run. Not cached.
  Status execute_batch(std::string_view sql);

  // Runs one statement with the arguments bound to ?1, ?2 ... until it finishes (rows
  // are ignored). Returns the number of rows it changed, or the first error.
  template <class... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args);

  // Runs a query expected to return a row and maps its first row with `f`, which takes
  // the const Statement& and returns a value or a Result; the value must own its data
  // (a string_view into the row dangles once the statement is released). Fails with
  // "Query returned no rows" (Database kind) when there is no row, or with the error of
  // the step or of `f`.
  template <class F, class... Args>
  Result<typename detail::RowValue<F>::type> query_row(std::string_view sql, F&& f, const Args&... args);

  // Runs a query and maps every row with `f` (as for query_row), in the order SQLite
  // returns them. The first failing row stops the collection with its error; no rows
  // give an empty list.
  template <class F, class... Args>
  Result<std::vector<typename detail::RowValue<F>::type>> query_list(std::string_view sql, F&& f,
                                                                     const Args&... args);

  // Rowid of the last row inserted on this connection.
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const;
  // True while a transaction is open (the connection is not in autocommit mode).
  bool in_transaction() const;

  // Closes the connection so that the file can be moved: copies the write-ahead log into
  // the database and truncates it (a busy checkpoint fails), finalizes the cached
  // statements and closes, which must succeed. Afterwards the Database is empty. On
  // failure the connection stays open and usable. An empty Database closes at once.
  Status close();

 private:
  std::unique_ptr<detail::Connection> conn_;
};

// An immediate transaction: begin() runs "BEGIN IMMEDIATE" (taking the write lock, waiting
// up to the busy timeout). Unless commit() succeeded, the destructor runs "ROLLBACK"
// when the connection is still inside a transaction; an error of that rollback is
// ignored. Move-only; must not outlive its Database.
class Transaction {
 public:
  // Returns the open transaction, or the error of "BEGIN IMMEDIATE".
  static Result<Transaction> begin(Database& db);

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Runs "COMMIT". On failure the destructor rolls back and the error is returned.
  Status commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_ = nullptr;
};

// Rolls back the open transaction of `db`, if any; an error of the rollback is ignored.
void rollback_if_open(Database& db) noexcept;

// Opens the file read-write (created when missing), URI names on, without SQLite's
// per-connection mutex. No pragma, no version check. On failure the connection is closed
// and SQLite's error returned.
Result<Database> open_connection(const std::filesystem::path& path);

// Opens a database file that came from outside the app (a backup being restored) for
// reading only: URI names, no per-connection mutex, defensive mode on, triggers and views
// off, "PRAGMA trusted_schema=OFF" and no extension loading, so nothing in the file's schema
// can run code or write anything when it is read. On failure the connection is closed and
// SQLite's error returned.
Result<Database> open_untrusted_readonly(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------
// Template definitions.

template <class T>
Status Statement::bind(int index, const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (detail::is_optional<T>) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
    return bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return bind_double(index, static_cast<double>(value));
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "unsupported SQL parameter type");
    return bind_text(index, std::string_view(value));
  }
}

template <class... Args>
Status Statement::bind_all(const Args&... args) {
  Status st;
  int index = 0;
  (void)((st = bind(++index, args)).has_value() && ...);
  (void)index;
  return st;
}

template <class... Args>
Result<std::int64_t> Database::execute(std::string_view sql, const Args&... args) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind_all(args...); !b) return fail(std::move(b.error()));
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
  }
  return changes();
}

template <class F, class... Args>
Result<typename detail::RowValue<F>::type> Database::query_row(std::string_view sql, F&& f, const Args&... args) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind_all(args...); !b) return fail(std::move(b.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(CoreError::database("Query returned no rows"));
  return f(std::as_const(*stmt));
}

template <class F, class... Args>
Result<std::vector<typename detail::RowValue<F>::type>> Database::query_list(std::string_view sql, F&& f,
                                                                             const Args&... args) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind_all(args...); !b) return fail(std::move(b.error()));
  std::vector<typename detail::RowValue<F>::type> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    if constexpr (detail::RowValue<F>::is_result) {
      auto v = f(std::as_const(*stmt));
      if (!v) return fail(std::move(v.error()));
      out.push_back(std::move(*v));
    } else {
      out.push_back(f(std::as_const(*stmt)));
    }
  }
  return out;
}

}  // namespace quillmark::core
