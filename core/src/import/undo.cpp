#include "core/import/undo.h"

#include <optional>
#include <vector>

#include "core/import/fill_history.h"
#include "core/sql.h"

namespace quillmark::core::import {

namespace {

struct PendingRow {
  std::string account;
  std::string symbol;
  std::string previous;
};

// Whether an earlier batch has been undone since (its receipt says so). Positions of such
// a batch must not come back when a later batch is undone.
Result<bool> batch_undone(Database& db, const std::string& batch) {
  auto found = db.query_list(
      "SELECT 1 FROM import_receipts WHERE batch_id=?1 AND json_extract(result,'$.undone')=1",
      [](const Statement&) { return true; }, batch);
  if (!found) return fail(std::move(found.error()));
  return !found->empty();
}

// Puts a pending row back to the state its `previous` holds, walking past states of
// batches undone in the meantime; a row whose restored state was created by such a batch
// from nothing goes.
Status restore_row(Database& db, const PendingRow& row) {
  PendingState state = read_previous_state(row.previous);
  while (state.batch) {
    auto undone = batch_undone(db, *state.batch);
    if (!undone) return fail(std::move(undone.error()));
    if (!*undone) break;
    if (!state.previous) {
      auto r = db.execute("DELETE FROM pending_fills WHERE account_id=?1 AND symbol=?2", row.account, row.symbol);
      if (!r) return fail(std::move(r.error()));
      return {};
    }
    state = read_previous_state(*state.previous);
  }
  auto r = db.execute("UPDATE pending_fills SET fills=?3, batch_id=?4, previous=?5 WHERE account_id=?1 AND symbol=?2",
                      row.account, row.symbol, state.fills, state.batch, state.previous);
  if (!r) return fail(std::move(r.error()));
  return {};
}

}  // namespace

Result<std::int64_t> undo_import(Database& db, const std::string& batch_id) {
  if (batch_id.empty()) return invalid("Import batch ID required");
  auto tx = Transaction::begin(db);
  if (!tx) return fail(std::move(tx.error()));

  auto deleted = db.execute("DELETE FROM trades WHERE import_batch=?1", batch_id);
  if (!deleted) return fail(std::move(deleted.error()));
  if (auto r = db.execute("DELETE FROM import_fill_ids WHERE batch_id=?1", batch_id); !r)
    return fail(std::move(r.error()));
  // Positions this batch opened from nothing.
  if (auto r = db.execute("DELETE FROM pending_fills WHERE batch_id=?1 AND previous IS NULL", batch_id); !r)
    return fail(std::move(r.error()));
  // Positions it continued or closed get the state they had before it.
  auto changed = db.query_list(
      "SELECT account_id,symbol,previous FROM pending_fills WHERE batch_id=?1",
      [](const Statement& r) {
        return PendingRow{std::string(r.column_text(0)), std::string(r.column_text(1)), std::string(r.column_text(2))};
      },
      batch_id);
  if (!changed) return fail(std::move(changed.error()));
  // The receipt first, so a state of this batch met while walking back counts as undone.
  if (auto r = db.execute(
          "UPDATE import_receipts SET result=json_set(result,'$.undone',json('true')) WHERE batch_id=?1", batch_id);
      !r)
    return fail(std::move(r.error()));
  for (const auto& row : *changed) {
    if (auto r = restore_row(db, row); !r) return fail(std::move(r.error()));
  }
  if (auto r = tx->commit(); !r) return fail(std::move(r.error()));
  return *deleted;
}

}  // namespace quillmark::core::import
