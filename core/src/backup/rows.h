// Rows of any table copied from a restored backup into the live workspace, cell by cell:
// reading a whole table with every value in its own storage class, asking whether the live
// table holds a row's key, and writing a row as one insert that updates the live row on a
// key clash. The table and key names come only from the merge's own fixed tables; the
// column names come from the backup file and enter SQL only as quoted identifiers, and
// every value is bound, so nothing in a backup can change what a statement does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace quillmark::core {
class Database;
}

namespace quillmark::core::backup {

// A BLOB cell's bytes, kept apart from text so it is written back as a BLOB.
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

// One value in its SQLite storage class: NULL, INTEGER, REAL, TEXT (UTF-8) or BLOB.
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

struct Cell {
  std::string column;
  CellValue value;
  bool operator==(const Cell&) const = default;
};

// One row as "SELECT * FROM {table}" gives it: its cells in column order.
struct TableRow {
  std::vector<Cell> cells;
  bool operator==(const TableRow&) const = default;
};

// The value of the row's cell of that name, or nullptr when the row has no such cell.
const CellValue* row_value(const TableRow& row, std::string_view column);

// The cell's text when it holds TEXT, else the empty text (a missing cell included).
std::string row_text(const TableRow& row, std::string_view column);

// Replaces the value of the row's cell of that name; a row without it stays unchanged.
void set_row_value(TableRow& row, std::string_view column, CellValue value);

// The name as an SQL identifier: in double quotes, an inner double quote doubled.
std::string quote_identifier(std::string_view name);

// Every row of `table` (a fixed name of the caller) in the order SQLite yields them, no
// ORDER BY. A TEXT cell that is not valid UTF-8 fails with the invalid-data error "the
// backup's {table} table holds text that is not UTF-8"; SQLite's failure otherwise.
Result<std::vector<TableRow>> read_table_rows(Database& db, std::string_view table);

// Fails as read_table_rows does when a TEXT cell of `table` is not UTF-8, keeping nothing:
// for tables read through their own record reader, which would mend such text silently.
Status check_table_text(Database& db, std::string_view table);

// Whether `table` holds a row whose key columns equal the row's values of those columns
// ("SELECT 1 FROM {table} WHERE {k1}=?1 AND ..."); a key column the row lacks binds NULL,
// which matches nothing.
Result<bool> row_key_exists(Database& db, std::string_view table, std::span<const std::string_view> key_columns,
                            const TableRow& row);

// One INSERT of all the row's columns with an ON CONFLICT clause on the key columns that
// updates every other column but the excluded ones to the row's values (DO NOTHING when
// none is left). The SQL text depends only on the table and the row's column names, so a
// table's rows share one compiled statement. Fails with SQLite's error.
Status upsert_row(Database& db, std::string_view table, std::span<const std::string_view> key_columns,
                  std::span<const std::string_view> excluded_columns, const TableRow& row);

// The keyed-table rule for one backup row: when the live table holds its key, keep mode
// writes nothing and overwrite mode upserts it (the excluded columns keep their live
// values); otherwise it is inserted. Returns whether the key was present.
Result<bool> keep_or_upsert_row(Database& db, std::string_view table, std::span<const std::string_view> key_columns,
                                bool overwrite, const TableRow& row,
                                std::span<const std::string_view> excluded_columns = {});

}  // namespace quillmark::core::backup
