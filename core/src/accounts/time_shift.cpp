/*
 * Reinterprets an account's trade times in a chosen file zone and can put the old texts back. The
 * shift rewrites the trades that change, stores the new zone on the account and saves the previous
 * texts and zone as one JSON settings value. Undo reads that value, restores trades by row index,
 * restores the zone and deletes the value. Each direction runs in a single transaction, so trades,
 * zone and undo record change together.
 */
#include "core/accounts/time_shift.h"

#include <boost/json.hpp>

#include <map>
#include <optional>
#include <tuple>

#include "core/accounts/account.h"
#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "core/timezones.h"
#include "core/trades/store.h"

namespace quillmark::core {

namespace {

// One key serves the whole workspace, so a shift on any account replaces the undo record of the
// shift before it.
constexpr std::string_view kUndoKey = "timeShiftUndo";

// The account's file zone before the change: none without a row or without a value.
Result<std::optional<std::string>> previous_zone(Database& db, std::string_view account_id) {
  auto zones = db.query_list(
      "SELECT file_timezone FROM accounts WHERE account_id=?1",
      [](const Statement& row) -> Result<std::optional<std::string>> {
        if (row.column_is_null(0)) return std::nullopt;
        auto zone = row.read_text(0);
        if (!zone) return fail(std::move(zone.error()));
        return std::string(*zone);
      },
      account_id);
  if (!zones) return fail(std::move(zones.error()));
  if (zones->empty()) return std::optional<std::string>();
  return std::move(zones->front());
}

// The upsert keeps a single record: a second shift overwrites the first instead of failing on the
// existing key.
Status write_undo_record(Database& db, std::string_view record) {
  auto written = db.execute(
      "INSERT INTO settings VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", kUndoKey, record);
  if (!written) return fail(std::move(written.error()));
  return {};
}

}  // namespace

Result<TimeShift> reinterpret_times(Database& db, std::string_view account_id, std::string_view zone_text) {
  auto zone = parse_file_zone(zone_text);
  if (!zone) return fail(std::move(zone.error()));
  if (zone->kind() == FileZone::Kind::Local) return invalid("Choose the time zone the trades were written in");
  if (account_id.empty() || account_id == "all") return invalid("That account no longer exists");
  auto exists = account_exists(db, account_id);
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) return invalid("That account no longer exists");

  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  auto trades = read_trade_rows(db);
  if (!trades) return fail(std::move(trades.error()));

  TimeShift out;
  out.zone = file_zone_name(*zone);
  // The undo record is written as text while the trades are walked: on a large account a
  // document of every changed trade would cost more than the conversion itself.
  std::string changed;
  json::Writer list(changed);
  list.begin_array();
  for (Trade& trade : *trades) {
    // The rows read above cover all accounts, so those of others are passed over here.
    if (trade.account != account_id) continue;
    // Converting a copy keeps the original texts at hand for the comparison and the undo entry.
    Trade converted = trade;
    convert_file_times(converted, *zone);
    // Trades whose three texts come out the same are neither saved nor recorded, so the count and
    // the undo list cover exactly the rewritten rows.
    if (converted.date == trade.date && converted.entry_time == trade.entry_time &&
        converted.exit_time == trade.exit_time)
      continue;
    if (auto saved = update_trade(db, converted); !saved) return fail(std::move(saved.error()));
    // The entry holds the texts from before the conversion, in the order undo reads them: row
    // index, date, entry time, exit time.
    list.begin_array().integer(trade.row_index).string(trade.date).string(trade.entry_time).string(trade.exit_time);
    list.end_array();
    ++out.count;
  }
  list.end_array();

  // Must be read before the update below overwrites the zone.
  auto previous = previous_zone(db, account_id);
  if (!previous) return fail(std::move(previous.error()));
  if (auto set = db.execute("UPDATE accounts SET file_timezone=?1 WHERE account_id=?2", out.zone, account_id); !set)
    return fail(std::move(set.error()));

  std::string record;
  json::Writer w(record);
  w.begin_object().key("account").string(account_id).key("zone").string(out.zone).key("previousZone");
  if (*previous) w.string(**previous);
  else w.null();
  // The list goes in as finished JSON text, so its array has to be closed before this point.
  w.key("trades").raw(changed).end_object();
  // Written even when no trade changed, because the account's zone may have changed and undo must
  // be able to restore it.
  if (auto kept = write_undo_record(db, record); !kept) return fail(std::move(kept.error()));
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  return out;
}

// Takes back the latest shift from its stored record. Unusable entries in the record are skipped,
// whereas a record that does not parse as JSON ends the undo with nothing changed.
Result<std::int64_t> undo_time_shift(Database& db) {
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));
  auto stored = db.query_list(
      "SELECT value FROM settings WHERE key=?1",
      [](const Statement& row) -> Result<std::string> {
        auto text = row.read_text(0);
        if (!text) return fail(std::move(text.error()));
        return std::string(*text);
      },
      kUndoKey);
  if (!stored) return fail(std::move(stored.error()));
  if (stored->empty()) return invalid("There is nothing to undo");
  auto record = json::parse(stored->front());
  if (!record) return fail(std::move(record.error()));

  // Row index -> the texts before the shift; a later entry for a row replaces an earlier.
  std::map<std::int64_t, std::tuple<std::string, std::string, std::string>> kept;
  const boost::json::object* object = record->if_object();
  if (object) {
    if (const auto* list = object->if_contains("trades"); list && list->is_array()) {
      for (const auto& entry : list->get_array()) {
        const auto* e = entry.if_array();
        // An entry needs an integer row index and three texts; elements beyond the fourth are
        // ignored.
        if (!e || e->size() < 4 || !(*e)[1].is_string() || !(*e)[2].is_string() || !(*e)[3].is_string()) continue;
        std::int64_t row = 0;
        if (const auto* i = (*e)[0].if_int64()) row = *i;
        else if (const auto* u = (*e)[0].if_uint64(); u && *u <= static_cast<std::uint64_t>(INT64_MAX))
          row = static_cast<std::int64_t>(*u);
        else continue;
        kept[row] = {std::string((*e)[1].get_string()), std::string((*e)[2].get_string()),
                     std::string((*e)[3].get_string())};
      }
    }
  }

  std::int64_t count = 0;
  // With nothing to restore, reading all the trades is avoided; the zone is still put back below.
  if (!kept.empty()) {
    auto trades = read_trade_rows(db);
    if (!trades) return fail(std::move(trades.error()));
    for (Trade& trade : *trades) {
      auto it = kept.find(trade.row_index);
      // The walk goes over the trades that exist now, so an entry whose trade has since been
      // deleted has no effect and is not counted.
      if (it == kept.end()) continue;
      // Just these three texts are replaced; the other fields keep the values just read. Moving
      // out of the map is fine as long as each row index occurs once among the trades.
      std::tie(trade.date, trade.entry_time, trade.exit_time) = std::move(it->second);
      if (auto saved = update_trade(db, trade); !saved) return fail(std::move(saved.error()));
      ++count;
    }
  }

  if (object) {
    if (const auto* account = object->if_contains("account"); account && account->is_string()) {
      // Stays empty when the record holds null for the previous zone, which is how the shift noted
      // an account without one.
      std::optional<std::string_view> zone;
      if (const auto* previous = object->if_contains("previousZone"); previous && previous->is_string())
        zone = std::string_view(previous->get_string());
      if (auto set = db.execute("UPDATE accounts SET file_timezone=?1 WHERE account_id=?2", zone,
                                std::string_view(account->get_string()));
          !set)
        return fail(std::move(set.error()));
    }
  }
  // Removed in the same transaction as the restore, so a shift can be undone once; a second call
  // finds no row and reports that there is nothing to undo.
  if (auto dropped = db.execute("DELETE FROM settings WHERE key=?1", kUndoKey); !dropped)
    return fail(std::move(dropped.error()));
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  return count;
}

}  // namespace quillmark::core
