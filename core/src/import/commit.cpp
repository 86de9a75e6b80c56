#include "core/import/commit.h"

#include <boost/json.hpp>

#include <malloc.h>

#include <map>

#include "core/accounts/account.h"
#include "core/ids.h"
#include "core/import/costs.h"
#include "core/import/currencies.h"
#include "core/import/duplicates.h"
#include "core/import/fill_history.h"
#include "core/import/preview_record.h"
#include "core/import/preview_siblings.h"
#include "core/import/saved_settings.h"
#include "core/import/settlement.h"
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

// The import account's costs with the rates or the skip the trader chose in the preview,
// stored before the trades are priced with them.
Status save_import_costs(Database& db, const CommitOptions& options, const std::string& account) {
  if (!options.commissions && !options.skip_commissions) return {};
  auto costs = read_account_costs(db, account);
  if (!costs) return fail(std::move(costs.error()));
  bool skip = options.skip_commissions;
  if (options.commissions) {
    auto checked = validate_account_costs(overlay_commission_rates(*costs, *options.commissions));
    if (!checked) return fail(std::move(checked.error()));
    *costs = std::move(*checked);
    skip = false;  // rates given answer the question the skip would have
  }
  if (skip) costs->skipped = true;
  return write_account_costs(db, account, *costs);
}

// Every row's money settled with its own account's costs (read once per account), then
// its times moved out of the file's zone.
Status settle_rows(Database& db, std::vector<Trade>& rows, const std::string& account, bool built_from_fills,
                   const core::FileZone& zone) {
  std::map<std::string, AccountCosts, std::less<>> costs;
  for (auto& row : rows) {
    if (row.account.empty()) row.account = account;
    auto it = costs.find(row.account);
    if (it == costs.end()) {
      auto read = read_account_costs(db, row.account);
      if (!read) return fail(std::move(read.error()));
      it = costs.emplace(row.account, std::move(*read)).first;
    }
    settle_trade(row, it->second, built_from_fills);
    convert_file_times(row, zone);
  }
  return {};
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

// The stored previews of an import are deleted without overwriting their freed pages
// with zeros (the secure deletion this system's SQLite may be built with): each holds the
// whole file, a hundred megabytes and more for a large history, whose zeros would be
// written to the log and then to the database inside the commit. What they hold is the
// file whose trades the same transaction has just saved, and the freed pages are written
// over by the next rows stored. The connection's own setting comes back afterwards.
class QuickDelete {
 public:
  explicit QuickDelete(Database& db) : db_(db) {
    auto mode = db.query_row("PRAGMA secure_delete", [](const Statement& r) { return r.column_int64(0); });
    if (mode && *mode == 1 && db.execute_batch("PRAGMA secure_delete=FAST")) restore_ = true;
  }
  ~QuickDelete() {
    if (restore_) (void)db_.execute_batch("PRAGMA secure_delete=ON");
  }
  QuickDelete(const QuickDelete&) = delete;
  QuickDelete& operator=(const QuickDelete&) = delete;

 private:
  Database& db_;
  bool restore_ = false;
};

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

  auto receipt = db.query_list("SELECT result FROM import_receipts WHERE preview_id=?1",
                               [](const Statement& row) { return std::string(row.column_text(0)); }, options.preview_id);
  if (!receipt) return fail(std::move(receipt.error()));
  if (!receipt->empty()) {
    if (auto parsed = json::parse(receipt->front()); !parsed) return fail(std::move(parsed.error()));
    return std::move(receipt->front());  // the transaction rolls back: nothing was written
  }

  // The stored preview is read straight from the row: a large file's record runs to a
  // hundred megabytes and more, and a copy of its text would stay beside its fills.
  auto stored = db.query_list("SELECT payload FROM import_previews WHERE id=?1",
                              [](const Statement& row) { return staged_from_json_text(row.column_text(0)); },
                              options.preview_id);
  if (!stored) return fail(std::move(stored.error()));
  if (stored->empty()) return invalid(std::string(kExpired));
  std::optional<Staged> staged(std::move(stored->front()));
  std::vector<Staged>().swap(*stored);
  // The text SQLite read the record into is free now; its pages go back to the system
  // rather than stay beside the trades built next.
  malloc_trim(0);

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

  if (auto costs = save_import_costs(db, options, account); !costs) return fail(std::move(costs.error()));

  // A file of fills becomes trades against the fill history as it is at this moment.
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
  auto batch = new_uuid();
  if (!batch) return fail(std::move(batch.error()));
  // The fill history is recorded now, while the file's fills are at hand, and the fills let
  // go: nothing below reads the fill history, and the trades are all that is left to store.
  std::optional<std::size_t> open_positions;
  if (fill_build) {
    if (auto saved_fills = save_fill_state(db, staged->fills, *fill_build, *batch); !saved_fills)
      return fail(std::move(saved_fills.error()));
    open_positions = fill_build->open_positions.size();
    fill_build.reset();
    staged.reset();
    malloc_trim(0);
  }
  if (auto settled = settle_rows(db, rows, account, fills, *zone); !settled) return fail(std::move(settled.error()));

  // Currencies and duplicate marks are settled against the trades as saved before this
  // import (nothing of it is stored yet). Only the saved trades that can share a ticket, a
  // fingerprint or a minute with the new ones are read: a small import into a journal of
  // years reads a handful, not every trade.
  auto currencies =
      settle_currencies(db, rows, [&](const std::string& acc) { return account_has_trades(db, acc); });
  if (!currencies) return fail(std::move(currencies.error()));
  std::vector<DuplicateMark> marks;
  DuplicateOverrideKeys overrides;
  {
    auto saved = saved_trades_in_reach(db, rows);
    if (!saved) return fail(std::move(saved.error()));
    marks = flag_duplicates(rows, *saved);
    overrides = duplicate_override_keys(*saved);
  }

  std::int64_t count = 0, skipped_duplicates = 0, skipped_possible = 0;
  TradeInserter inserter(db);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Trade& row = rows[i];
    if (marks[i] == DuplicateMark::Duplicate && options.skip_duplicates) {
      ++skipped_duplicates;
      continue;
    }
    if (marks[i] == DuplicateMark::Possible && options.skip_possible) {
      ++skipped_possible;
      continue;
    }
    // A kept copy of a saved trade keeps the outcome the trader set on the saved one.
    if (marks[i] == DuplicateMark::Duplicate && !row.outcome_override)
      row.outcome_override = find_duplicate_override(overrides, row);
    row.import_batch = *batch;
    if (auto inserted = inserter.insert(row); !inserted) return fail(std::move(inserted.error()));
    ++count;
  }

  std::string text;
  json::Writer out(text);
  out.begin_object();
  out.key("success").boolean(true);
  out.key("count").integer(count);
  out.key("skippedDuplicates").integer(skipped_duplicates);
  out.key("skippedPossibleDuplicates").integer(skipped_possible);
  out.key("batchId").string(*batch);
  if (open_positions) out.key("openPositions").integer(static_cast<std::int64_t>(*open_positions));
  write_currency_outcome(out, *currencies);
  out.end_object();

  if (auto r = db.execute("INSERT INTO import_receipts VALUES (?1,?2,?3)", options.preview_id, *batch, text); !r)
    return fail(std::move(r.error()));
  {
    QuickDelete quick(db);
    if (auto r = db.execute("DELETE FROM import_previews WHERE id=?1", options.preview_id); !r)
      return fail(std::move(r.error()));
    // The other previews of the same file (the one that learnt it, earlier choices in the
    // review) each hold the whole file and can no longer be wanted.
    for (const auto& sibling : preview_siblings(options.preview_id))
      if (auto r = db.execute("DELETE FROM import_previews WHERE id=?1", sibling); !r)
        return fail(std::move(r.error()));
  }
  if (auto r = tx->commit(); !r) return fail(std::move(r.error()));
  forget_previews_of(options.preview_id);
  return text;
}

}  // namespace quillmark::core::import
