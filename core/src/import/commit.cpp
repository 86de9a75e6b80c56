#include "core/import/commit.h"

#include <boost/json.hpp>

#include "core/accounts/account.h"
#include "core/ids.h"
#include "core/import/fill_history.h"
#include "core/import/preview_record.h"
#include "core/import/saved_settings.h"
#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/timezones.h"

namespace quillmark::core::import {

namespace {

constexpr std::string_view kExpired = "Import preview has expired. Preview the file again.";

// The zone the file's times are converted from, remembered where the trader chose it.
Result<core::FileZone> settle_zone(Database& db, const Staged& staged, const std::optional<core::FileZone>& given,
                                   const std::string& account) {
  bool broker_zone = !staged.broker.empty() && !staged.broker_zone.empty() && !staged.zone_fixed;
  if (staged.zone_fixed) return parse_file_zone(staged.broker_zone);
  if (given) {
    std::string name = file_zone_name(*given);
    if (auto w = db.execute("UPDATE accounts SET file_timezone=?1 WHERE account_id=?2", name, account); !w)
      return fail(std::move(w.error()));
    if (broker_zone) {
      if (auto r = remember_broker_zone(db, staged.broker, name); !r) return fail(std::move(r.error()));
    }
    return *given;
  }
  if (broker_zone) {
    auto zone = parse_file_zone(staged.broker_zone);
    if (!zone) return zone;
    if (auto r = remember_broker_zone(db, staged.broker, file_zone_name(*zone)); !r) return fail(std::move(r.error()));
    return zone;
  }
  // An account known only from its trades has no row, and so no zone: local time.
  auto stored = account_file_zone(db, account);
  if (!stored && !(stored.error().kind == ErrorKind::Database && stored.error().message == "Query returned no rows"))
    return fail(std::move(stored.error()));
  // A stored zone that no longer parses reads as local time.
  auto zone = parse_file_zone(stored && *stored ? **stored : std::string());
  return zone ? *zone : core::FileZone();
}

// Fills to trades against the fill history of this moment, inside the commit's transaction.
Result<ImportFills> trades_from_fills(Database& db, const Staged& staged, const std::string& account,
                                      std::vector<Trade>& rows) {
  auto built = build_import_trades(db, staged.fills, account);
  if (!built) return fail(std::move(built.error()));
  rows = std::move(built->trades);
  built->trades.clear();
  complete_fill_trades(staged.mapping.get(), rows, staged.fills);
  return built;
}

}  // namespace

Result<std::string> commit_import(Database& db, const CommitOptions& options) {
  std::optional<core::FileZone> given_zone;
  if (options.timezone) {
    auto zone = parse_file_zone(*options.timezone);
    if (!zone) return fail(std::move(zone.error()));
    given_zone = *zone;
  }
  std::optional<std::string> given_account;
  if (options.account_id) {
    std::string_view id = text::trim(*options.account_id);
    if (!id.empty() && id != "all") {
      auto exists = account_exists(db, id);
      if (!exists) return fail(std::move(exists.error()));
      if (!*exists) return invalid("That account no longer exists. Choose another account.");
      given_account = std::string(id);
    }
  }

  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));

  // The trades as saved before this import: what currencies and duplicate marks are
  // settled against.
  auto saved = read_trade_rows(db);
  if (!saved) return fail(std::move(saved.error()));

  auto receipt = db.query_list("SELECT result FROM import_receipts WHERE preview_id=?1",
                               [](const Statement& row) { return std::string(row.column_text(0)); }, options.preview_id);
  if (!receipt) return fail(std::move(receipt.error()));
  if (!receipt->empty()) {
    if (auto parsed = json::parse(receipt->front()); !parsed) return fail(std::move(parsed.error()));
    return std::move(receipt->front());  // the transaction rolls back: nothing was written
  }

  auto payload = db.query_list("SELECT payload FROM import_previews WHERE id=?1",
                               [](const Statement& row) { return std::string(row.column_text(0)); }, options.preview_id);
  if (!payload) return fail(std::move(payload.error()));
  if (payload->empty()) return invalid(std::string(kExpired));
  auto staged = staged_from_json_text(payload->front());
  if (!staged) return fail(std::move(staged.error()));

  if (auto saved_mapping = save_import_mapping(db, staged->headers, staged->mapping); !saved_mapping)
    return fail(std::move(saved_mapping.error()));

  std::string account;
  std::string mapping_text = json::to_string(staged->mapping.get());
  if (given_account) {
    account = *given_account;
    if (auto w = db.execute("UPDATE accounts SET column_mapping=?1 WHERE account_id=?2", mapping_text, account); !w)
      return fail(std::move(w.error()));
  } else {
    boost::json::object record{{"columnMapping", staged->mapping.get()}};
    auto id = upsert_account(db, record);
    if (!id) return fail(std::move(id.error()));
    account = std::move(*id);
  }

  auto zone = settle_zone(db, *staged, given_zone, account);
  if (!zone) return fail(std::move(zone.error()));

  // Commission rates, trades built from fills with the fill history, settlement,
  // currencies and duplicate marks come with their own modules; until then the trades are
  // inserted as read, in this computer's time, and a file of fills inserts none.
  bool fills = !staged->fills.empty();
  std::vector<Trade> rows;
  std::optional<ImportFills> fill_build;
  if (fills) {
    auto built = trades_from_fills(db, *staged, account, rows);
    if (!built) return fail(std::move(built.error()));
    fill_build = std::move(*built);
  } else {
    rows = std::move(staged->trades);
  }
  for (auto& row : rows) {
    if (row.account.empty()) row.account = account;
    convert_file_times(row, *zone);
  }

  auto batch = new_uuid();
  if (!batch) return fail(std::move(batch.error()));
  std::int64_t count = 0;
  for (auto& row : rows) {
    row.import_batch = *batch;
    if (auto inserted = insert_trade(db, row); !inserted) return fail(std::move(inserted.error()));
    ++count;
  }

  std::string text;
  json::Writer out(text);
  out.begin_object();
  out.key("success").boolean(true);
  out.key("count").integer(count);
  out.key("skippedDuplicates").integer(0);
  out.key("skippedPossibleDuplicates").integer(0);
  out.key("batchId").string(*batch);
  if (fill_build) {
    if (auto saved_fills = save_fill_state(db, staged->fills, *fill_build, *batch); !saved_fills)
      return fail(std::move(saved_fills.error()));
    out.key("openPositions").integer(static_cast<std::int64_t>(fill_build->open_positions.size()));
  }
  out.end_object();

  if (auto r = db.execute("INSERT INTO import_receipts VALUES (?1,?2,?3)", options.preview_id, *batch, text); !r)
    return fail(std::move(r.error()));
  if (auto r = db.execute("DELETE FROM import_previews WHERE id=?1", options.preview_id); !r)
    return fail(std::move(r.error()));
  if (auto r = tx->commit(); !r) return fail(std::move(r.error()));
  return text;
}

}  // namespace quillmark::core::import
