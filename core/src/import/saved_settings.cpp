/*
 * Keeps two JSON objects as text in the settings table, one for column mappings and one for broker
 * time zones. Each save reads the whole object, sets one entry and writes the whole object back.
 * The two differ on stored text they cannot use: mappings fail, zones start afresh.
 */
#include "core/import/saved_settings.h"

#include <boost/json.hpp>

#include "core/import/csv_table.h"
#include "core/sql.h"

namespace quillmark::core::import {

namespace {

Result<std::optional<std::string>> read_setting_text(Database& db, std::string_view key) {
  auto rows = db.query_list("SELECT value FROM settings WHERE key=?1",
                            [](const Statement& row) { return std::string(row.column_text(0)); }, key);
  if (!rows) return fail(std::move(rows.error()));
  // No row gives an empty optional, which callers treat as a first save; a stored empty text is
  // still a value and gets parsed.
  if (rows->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(rows->front()));
}

Status write_setting(Database& db, std::string_view key, const boost::json::object& value) {
  auto written = db.execute("INSERT INTO settings VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                            key, json::to_string(value));
  if (!written) return fail(std::move(written.error()));
  return {};
}

}  // namespace

Result<std::optional<std::string>> read_import_mappings(Database& db) { return read_setting_text(db, "importMappings"); }

Status save_import_mapping(Database& db, const std::vector<std::string>& headers, const json::SharedValue& mapping) {
  auto text = read_import_mappings(db);
  if (!text) return fail(std::move(text.error()));
  boost::json::object mappings;
  if (*text) {
    auto parsed = json::parse(**text);
    if (!parsed) return fail(std::move(parsed.error()));
    // Stopping here, before the write, leaves the stored text as it was, so mappings saved earlier
    // are not overwritten.
    if (!parsed->is_object()) return fail(CoreError::json(json::invalid_type(*parsed, "a map")));
    mappings = std::move(parsed->get_object());
  }
  mappings[mapping_key(headers)] = mapping.get();
  return write_setting(db, "importMappings", mappings);
}

Status remember_broker_zone(Database& db, std::string_view broker, std::string_view zone) {
  auto text = read_setting_text(db, "importTimezones");
  if (!text) return fail(std::move(text.error()));
  boost::json::object zones;
  if (*text) {
    // A failed parse is passed over on purpose: zones stays empty and the write below replaces the
    // unusable text.
    if (auto parsed = json::parse_text(**text); parsed && parsed->is_object()) zones = std::move(parsed->get_object());
  }
  zones[broker] = zone;
  return write_setting(db, "importTimezones", zones);
}

}  // namespace quillmark::core::import
