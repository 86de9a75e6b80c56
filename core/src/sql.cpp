/*
 * Wraps a SQLite connection so that compiled statements are reused and failures come back as error
 * values. Preparing a text takes its statement out of the connection's cache or compiles a new
 * one; the caller binds, steps and reads columns, and releasing the Statement resets it and puts
 * it back. Because that release writes into the connection, a Statement must be gone before its
 * Database is. Transactions roll back on destruction unless committed, and opening a file hands
 * the raw handle to a Database before anything is checked.
 */
#include "core/sql.h"

#include <sqlite3.h>

#include <algorithm>


namespace quillmark::core {

namespace detail {

// The connection and its statement cache. Kept on the heap so that a Statement's
// pointer back to it survives moves of the Database.
struct Connection {
  // An idle statement, owned by the cache while it is here. The SQL is the exact text given to
  // prepare, so texts that differ only in spacing get separate entries.
  struct Cached {
    std::string sql;
    sqlite3_stmt* stmt;
  };

  sqlite3* db = nullptr;
  // Least recently returned first; at most Database::kStatementCacheSize entries.
  std::vector<Cached> cache;

  // Reserving the full size up front means that release, which is noexcept, never has to allocate
  // when it puts a statement back.
  explicit Connection(sqlite3* handle) : db(handle) { cache.reserve(Database::kStatementCacheSize); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& c : cache) sqlite3_finalize(c.stmt);
    // close_v2 defers the close should a statement still be alive somewhere.
    if (db) sqlite3_close_v2(db);
  }

  // SQLite keeps only the latest error per connection, so this must be read before another call on
  // the same handle replaces it.
  CoreError error() const { return CoreError::database(sqlite3_errmsg(db)); }
};

}  // namespace detail

namespace {

const char* type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Null";
}

}  // namespace

// ---- Statement ------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes back to its own connection's cache before the members are
    // overwritten; otherwise it would leak.
    release();
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
  // A moved-from Statement has null pointers and stops here, before conn_ is used.
  if (!stmt_) return;
  // Resetting ends the query, so an idle statement in the cache holds no read lock. The return
  // code is ignored because it only repeats the error of the last step.
  sqlite3_reset(stmt_);
  // A reset alone keeps the bound values. Clearing them drops pointers to caller memory left by
  // bind_text_in_place and keeps old values out of the next use.
  sqlite3_clear_bindings(stmt_);
  auto& cache = conn_->cache;
  // The front entry has been idle longest. It is evicted before the push, so the vector stays
  // within its reserved capacity.
  if (cache.size() >= Database::kStatementCacheSize) {
    sqlite3_finalize(cache.front().stmt);
    cache.erase(cache.begin());
  }
  cache.push_back({std::move(sql_), stmt_});
  stmt_ = nullptr;
  conn_ = nullptr;
}

CoreError Statement::last_error() const { return conn_->error(); }

// Parameter indexes start at 1, as SQLite numbers them, while the column indexes of the reading
// methods start at 0.
Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(last_error());
  return {};
}

Status Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(last_error());
  return {};
}

Status Statement::bind_double(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return fail(last_error());
  return {};
}

Status Statement::bind_text(int index, std::string_view value) {
  // A non-null pointer even for the empty text, so it binds as '' and not NULL.
  const char* data = value.empty() ? "" : value.data();
  if (sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return fail(last_error());
  return {};
}

// Binds without copying: the caller's bytes must stay alive and unchanged until the parameter is
// bound again or the Statement is released. A reset does not end that duty.
Status Statement::bind_text_in_place(int index, std::string_view value) {
  const char* data = value.empty() ? "" : value.data();
  if (sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
    return fail(last_error());
  return {};
}

Status Statement::bind_blob(int index, std::string_view bytes) {
  // As with text, a null pointer would bind NULL, so an empty value gets a non-null one and is
  // stored as a zero-length blob.
  const char* data = bytes.empty() ? "" : bytes.data();
  if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) return fail(last_error());
  return {};
}

// True means a row is ready to read, false that the statement has finished.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(last_error());
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::column_name(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n ? std::string_view(n) : std::string_view();
}

// Ask for the type before reading a value as another type; SQLite leaves the answer undefined once
// a conversion has taken place.
ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

// SQLite converts silently here: NULL and the text 'abc' both read as 0. read_int64 reports such a
// value as an error instead.
std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string_view Statement::column_text(int index) const {
  // The text is fetched before its length because this call may convert the value, and the byte
  // count must be that of the converted form. The view lasts only until the next step, reset or
  // release.
  const unsigned char* p = sqlite3_column_text(stmt_, index);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

std::string_view Statement::column_blob(int index) const {
  const void* p = sqlite3_column_blob(stmt_, index);
  // A zero-length blob also yields a null pointer, so it looks the same as NULL here; column_type
  // tells them apart.
  if (!p) return {};
  return {static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

Result<std::int64_t> Statement::read_int64(int index) const {
  if (column_type(index) != ColumnType::Integer) return fail(type_error(index));
  return column_int64(index);
}

Result<double> Statement::read_double(int index) const {
  auto t = column_type(index);
  // Integers are accepted too, since SQLite widens them: a stored 3 reads as 3.0. Text and NULL
  // are refused.
  if (t != ColumnType::Real && t != ColumnType::Integer) return fail(type_error(index));
  return column_double(index);
}

Result<std::string_view> Statement::read_text(int index) const {
  if (column_type(index) != ColumnType::Text) return fail(type_error(index));
  return column_text(index);
}

// Builds, for example, "Invalid column type Text at index: 2, name: qty".
CoreError Statement::type_error(int index) const {
  std::string m = "Invalid column type ";
  m += type_name(column_type(index));
  m += " at index: ";
  m += std::to_string(index);
  m += ", name: ";
  m += column_name(index);
  return CoreError::database(std::move(m));
}

// ---- Database -------------------------------------------------------------------------

Database::Database(sqlite3* handle) {
  // A null handle leaves conn_ empty, which prepare and execute_batch report as no open
  // connection.
  if (handle) conn_ = std::make_unique<detail::Connection>(handle);
}

Database::Database() noexcept = default;
Database::Database(Database&& other) noexcept = default;
Database& Database::operator=(Database&& other) noexcept = default;
Database::~Database() = default;

sqlite3* Database::handle() const noexcept { return conn_ ? conn_->db : nullptr; }

Result<Statement> Database::prepare(std::string_view sql) {
  if (!conn_) return fail(CoreError::database("no open connection"));
  auto& cache = conn_->cache;
  // Newest first: the statement just handed back is the likeliest to be asked for again.
  for (auto it = cache.rbegin(); it != cache.rend(); ++it) {
    if (it->sql == sql) {
      // The base of a reverse iterator points one past its element, so stepping back once gives
      // the forward iterator that erase needs.
      auto found = std::prev(it.base());
      Statement st(conn_.get(), found->stmt, std::move(found->sql));
      // A statement leaves the cache while in use, so preparing the same text again meanwhile
      // compiles a second one and the two never share bindings or position.
      cache.erase(found);
      return st;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(conn_->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, &tail);
  if (rc != SQLITE_OK) return fail(conn_->error());
  // SQLite reports success with no statement for text that is empty or only a comment.
  if (!stmt) return fail(CoreError::database("not an SQL statement"));
  // A second statement in the text would be silently skipped; refuse it instead.
  const char* end = sql.data() + sql.size();
  // "SELECT 1; " passes, while "SELECT 1; SELECT 2" is refused, and so is a comment after the
  // semicolon.
  if (std::any_of(tail, end, [](char c) { return c != ';' && c != ' ' && c != '\n' && c != '\t' && c != '\r'; })) {
    sqlite3_finalize(stmt);
    return fail(CoreError::database("multiple statements in one SQL text"));
  }
  return Statement(conn_.get(), stmt, std::string(sql));
}

// Runs the statements in turn, bypassing the cache. When one fails, those before it keep their
// effect unless the caller has opened a transaction around the batch.
Status Database::execute_batch(std::string_view sql) {
  if (!conn_) return fail(CoreError::database("no open connection"));
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(conn_->db, p, static_cast<int>(end - p), &stmt, &tail) != SQLITE_OK)
      return fail(conn_->error());
    p = tail;
    if (!stmt) continue;  // white space or a comment
    int rc;
    // Rows are discarded, but stepping must go on until the statement is done for it to take full
    // effect.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      // Taken before the finalize, which could change the connection's error.
      CoreError e = conn_->error();
      sqlite3_finalize(stmt);
      return fail(std::move(e));
    }
    sqlite3_finalize(stmt);
  }
  return {};
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(conn_->db); }

std::int64_t Database::changes() const { return sqlite3_changes64(conn_->db); }

// SQLite switches autocommit off from BEGIN until COMMIT or ROLLBACK, so 0 means a transaction is
// open.
bool Database::in_transaction() const { return conn_ && sqlite3_get_autocommit(conn_->db) == 0; }

Status Database::close() {
  if (!conn_) return {};
  // A checkpoint that another reader blocks would leave commits only in the -wal, which
  // does not travel with the file when it is renamed.
  int log = 0, copied = 0;
  int rc = sqlite3_wal_checkpoint_v2(conn_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &copied);
  if (rc != SQLITE_OK) return fail(conn_->error());
  // Without a write-ahead log both counts are -1, and after a full truncation both are 0; neither
  // case is a failure.
  if (log > 0 && copied != log) return fail(CoreError::database("the write-ahead log could not be checkpointed"));
  // sqlite3_close refuses while any statement exists, so the cached ones go first. If a Statement
  // is still in use, the close fails and the connection stays usable for another attempt.
  for (auto& c : conn_->cache) sqlite3_finalize(c.stmt);
  conn_->cache.clear();
  if (sqlite3_close(conn_->db) != SQLITE_OK) return fail(conn_->error());
  // Cleared so that the Connection destructor does not close the handle a second time.
  conn_->db = nullptr;
  conn_.reset();
  return {};
}

// ---- Transaction ----------------------------------------------------------------------

Result<Transaction> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through the work.
  if (auto r = db.execute("BEGIN IMMEDIATE"); !r) return fail(std::move(r.error()));
  return Transaction(&db);
}

Transaction::~Transaction() {
  if (db_) rollback_if_open(*db_);
}

Status Transaction::commit() {
  if (!db_) return {};
  if (auto r = db_->execute("COMMIT"); !r) return fail(std::move(r.error()));
  // Cleared only after COMMIT succeeds; after a failed one the destructor still rolls back.
  db_ = nullptr;
  return {};
}

void rollback_if_open(Database& db) noexcept {
  // SQLite ends the transaction itself on some errors, such as a full disk, and a ROLLBACK would
  // then fail, hence the check.
  if (db.in_transaction()) (void)db.execute("ROLLBACK");
}

Result<Database> open_connection(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);  // owns the handle even when the open failed, so it is closed
  if (rc != SQLITE_OK) return fail(CoreError::database(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  return db;
}

Result<Database> open_untrusted_readonly(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return fail(CoreError::database(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  // Each setting is confirmed by reading it back: a build of SQLite that ignored one would
  // otherwise leave the file's schema able to act.
  const int off_settings[] = {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                              SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION};
  // Starts at a value that is neither 0 nor 1, so a setting SQLite never reports back fails the
  // comparison.
  int now = -1;
  if (sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, &now) != SQLITE_OK || now != 1)
    return fail(CoreError::database("the database could not be opened safely"));
  for (int op : off_settings) {
    now = -1;
    if (sqlite3_db_config(raw, op, 0, &now) != SQLITE_OK || now != 0)
      return fail(CoreError::database("the database could not be opened safely"));
  }
  if (auto s = db.execute_batch("PRAGMA trusted_schema=OFF"); !s) return fail(std::move(s.error()));
  return db;
}

}  // namespace quillmark::core
