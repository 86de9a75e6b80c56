/*
 * Turns the settings table into one JSON object and writes single keys back. Loading parses each
 * value and gives up at the first failure, so callers get the complete set or an error.
 */
#include "core/settings.h"

#include <boost/json.hpp>

#include "core/sql.h"
#include "core/json.h"

namespace quillmark::core {

Result<SettingsMap> load_settings(Database& db) {
  auto stmt = db.prepare("SELECT key,value FROM settings WHERE key<>?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_text(1, "timeShiftUndo"); !b) return fail(b.error());
  SettingsMap out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto key = stmt->read_text(0);
    if (!key) return fail(key.error());
    auto text = stmt->read_text(1);
    if (!text) return fail(text.error());
    auto value = json::parse(*text);
    if (!value) return fail(value.error());
    out.emplace(*key, std::move(*value));
  }
  return out;
}

Status save_setting(Database& db, std::string_view key, const boost::json::value& value) {
  if (key.empty() || key.size() > kMaxSettingsKeyBytes) return invalid("Invalid settings key");
  // The upsert updates an existing row where it stands instead of deleting and reinserting it,
  // which is what keeps the key's position.
  auto done = db.execute("INSERT INTO settings VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", key,
                         json::to_string(value));
  if (!done) return fail(done.error());
  return {};
}

}  // namespace quillmark::core
