/*
 * Carries table rows between databases as lists of named, typed cells and builds the SQL from the
 * columns each row has. read_table_rows produces the rows, row_key_exists and upsert_row look up
 * and write one, and keep_or_upsert_row joins those two into the choice between keeping and
 * overwriting. Placeholders are numbered by position and bound through bind_cell in the same
 * order, so the two loops of a function must stay in step. Table and key names enter the SQL
 * unquoted and must therefore be fixed names, not data.
 */
#include "core/backup/rows.h"

#include <algorithm>

#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::backup {

namespace {

// A null pointer is what row_value returns for a column the row lacks; it is bound as NULL, just
// like a cell that holds NULL.
Status bind_cell(Statement& stmt, int index, const CellValue* value) {
  if (!value) return stmt.bind_null(index);
  return std::visit(
      [&](const auto& v) -> Status {
        using T = std::decay_t<decltype(v)>;
        // The last branch takes whatever the others leave, which is Blob; a type added to
        // CellValue needs its own branch before it.
        if constexpr (std::is_same_v<T, std::monostate>) return stmt.bind_null(index);
        else if constexpr (std::is_same_v<T, std::int64_t>) return stmt.bind_int64(index, v);
        else if constexpr (std::is_same_v<T, double>) return stmt.bind_double(index, v);
        else if constexpr (std::is_same_v<T, std::string>) return stmt.bind_text(index, v);
        else return stmt.bind_blob(index, v.bytes);
      },
      *value);
}

CoreError not_utf8(std::string_view table) {
  return CoreError::json("the backup's " + std::string(table) + " table holds text that is not UTF-8");
}

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The pointer leads into the row itself and is good only until the row's cells change.
const CellValue* row_value(const TableRow& row, std::string_view column) {
  for (const auto& cell : row.cells)
    if (cell.column == column) return &cell.value;
  return nullptr;
}

std::string row_text(const TableRow& row, std::string_view column) {
  const CellValue* v = row_value(row, column);
  if (v) {
    // Numbers are not converted: a cell holding the integer 5 gives the empty text.
    if (const auto* s = std::get_if<std::string>(v)) return *s;
  }
  return {};
}

void set_row_value(TableRow& row, std::string_view column, CellValue value) {
  for (auto& cell : row.cells) {
    if (cell.column == column) {
      cell.value = std::move(value);
      return;
    }
  }
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // For example, a"b becomes "a""b", so the inner quote can't end the identifier.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Result<std::vector<TableRow>> read_table_rows(Database& db, std::string_view table) {
  std::string sql = "SELECT * FROM ";
  sql += table;
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  const int n = stmt->column_count();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(n));
  // Copied into strings of our own, because SQLite's names do not outlive the statement.
  for (int i = 0; i < n; ++i) names.emplace_back(stmt->column_name(i));

  std::vector<TableRow> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    TableRow row;
    row.cells.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      CellValue value;
      // Asked for each cell, because SQLite stores a type with each value and not just with the
      // column. It comes before the value is read, since reading may convert it.
      switch (stmt->column_type(i)) {
        // A new CellValue holds monostate, which already stands for NULL.
        case ColumnType::Null: break;
        case ColumnType::Integer: value = stmt->column_int64(i); break;
        case ColumnType::Real: value = stmt->column_double(i); break;
        case ColumnType::Text: {
          std::string_view t = stmt->column_text(i);
          // A result here means that bytes had to be replaced; it is used as a test only, and the
          // text is stored unchanged.
          if (text::replace_invalid_utf8(t)) return fail(not_utf8(table));
          value = std::string(t);
          break;
        }
        case ColumnType::Blob: value = Blob{std::string(stmt->column_blob(i))}; break;
      }
      row.cells.push_back({names[static_cast<std::size_t>(i)], std::move(value)});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Holds one row at a time and stops at the first bad cell, so a large table costs no memory for
// its rows.
Status check_table_text(Database& db, std::string_view table) {
  std::string sql = "SELECT * FROM ";
  sql += table;
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  const int n = stmt->column_count();
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    for (int i = 0; i < n; ++i) {
      if (stmt->column_type(i) == ColumnType::Text && text::replace_invalid_utf8(stmt->column_text(i)))
        return fail(not_utf8(table));
    }
  }
}

Result<bool> row_key_exists(Database& db, std::string_view table, std::span<const std::string_view> key_columns,
                            const TableRow& row) {
  std::string sql = "SELECT 1 FROM ";
  sql += table;
  sql += " WHERE ";
  // At least one key column is needed: with none, the statement would end at WHERE and fail to
  // prepare.
  for (std::size_t i = 0; i < key_columns.size(); ++i) {
    if (i) sql += " AND ";
    sql += key_columns[i];
    sql += "=?";
    sql += std::to_string(i + 1);
  }
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  for (std::size_t i = 0; i < key_columns.size(); ++i) {
    if (auto b = bind_cell(*stmt, static_cast<int>(i + 1), row_value(row, key_columns[i])); !b)
      return fail(std::move(b.error()));
  }
  return stmt->step();
}

Status upsert_row(Database& db, std::string_view table, std::span<const std::string_view> key_columns,
                  std::span<const std::string_view> excluded_columns, const TableRow& row) {
  std::string sql = "INSERT INTO ";
  sql += table;
  sql += " (";
  std::string values;
  std::string updates;
  // A row with the cells id and name and the key id gives INSERT INTO t ("id","name") VALUES
  // (?1,?2) ON CONFLICT(id) DO UPDATE SET "name"=excluded."name".
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    const std::string quoted = quote_identifier(row.cells[i].column);
    if (i) {
      sql += ',';
      values += ',';
    }
    sql += quoted;
    values += '?';
    values += std::to_string(i + 1);
    // Key and excluded columns are still part of the insert, so a new row gets the backup's
    // values; they are left out of the update alone.
    if (listed(key_columns, row.cells[i].column) || listed(excluded_columns, row.cells[i].column)) continue;
    if (!updates.empty()) updates += ',';
    updates += quoted;
    updates += "=excluded.";
    updates += quoted;
  }
  sql += ") VALUES (";
  sql += values;
  // SQLite accepts this clause only if the table has a primary key or unique index on exactly
  // these columns; otherwise prepare fails.
  sql += ") ON CONFLICT(";
  for (std::size_t i = 0; i < key_columns.size(); ++i) {
    if (i) sql += ',';
    sql += key_columns[i];
  }
  sql += ") DO ";
  // An update with an empty SET list would be a syntax error.
  if (updates.empty()) {
    sql += "NOTHING";
  } else {
    sql += "UPDATE SET ";
    sql += updates;
  }

  auto stmt = db.prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    if (auto b = bind_cell(*stmt, static_cast<int>(i + 1), &row.cells[i].value); !b) return fail(std::move(b.error()));
  }
  auto done = stmt->step();
  if (!done) return fail(std::move(done.error()));
  return {};
}

Result<bool> keep_or_upsert_row(Database& db, std::string_view table, std::span<const std::string_view> key_columns,
                                bool overwrite, const TableRow& row,
                                std::span<const std::string_view> excluded_columns) {
  // Lookup and write are two statements, and no transaction is opened here to join them.
  auto present = row_key_exists(db, table, key_columns, row);
  if (!present) return present;
  if (*present && !overwrite) return true;
  if (auto s = upsert_row(db, table, key_columns, excluded_columns, row); !s) return fail(std::move(s.error()));
  return *present;
}

}  // namespace quillmark::core::backup
