#include "core/backup/merge_trades.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "core/backup/rows.h"
#include "core/ids.h"
#include "core/trades/duplicates.h"
#include "core/model.h"
#include "core/screenshots/files.h"
#include "core/sql.h"
#include "core/trade.h"
#include "core/trade_rows.h"
#include "core/text.h"
#include "core/trades/store.h"

namespace quillmark::core::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIdKey[] = {"id"};

// The live trades a duplicate key names. A signature key also remembers its first trade
// without a ticket: a backup trade with a ticket may only take that one, since a live
// trade with another ticket is another trade and one with the same ticket was already
// found by the ticket key.
struct KeyEntry {
  std::int64_t first = 0;
  std::optional<std::int64_t> first_without_ticket;
};

// A card reference as a row index: decimal digits after an optional "-", or after a "+"
// that a digit must follow, the whole text, within the signed 64-bit range.
std::optional<std::int64_t> reference_row(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool entry_exists(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool regular_file(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> trade_merge_keys(const Trade& trade) {
  std::vector<std::string> keys;
  if (!trade.trade_id.empty()) keys.push_back("id:" + trade.trade_id);
  if (!trade.ticket.empty()) keys.push_back("ticket:" + trade.account + ":" + trade.ticket);
  if (trade.entry) keys.push_back("sig:" + trade.account + ":" + trades::trade_fingerprint(trade));
  return keys;
}

std::vector<std::string> remap_tag_list(const std::vector<std::string>& ids, const IdMap& map) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    const std::string& mapped = translate(map, id);
    if (std::find(out.begin(), out.end(), mapped) == out.end()) out.push_back(mapped);
  }
  return out;
}

Status merge_trades(Database& live, Database& backup, bool overwrite, MergeCounts& counts, const IdMap& accounts,
                    const TagMaps& tags, TradeMaps& maps) {
  // Both tables are walked a trade at a time: neither list is ever held whole.
  std::unordered_map<std::string, KeyEntry> index;
  if (auto s = for_each_trade_row(live,
                                  [&](const Statement&, Trade& t) -> Status {
                                    for (auto& key : trade_merge_keys(t)) {
                                      auto it = index.try_emplace(std::move(key), KeyEntry{t.row_index, std::nullopt})
                                                    .first;
                                      if (t.ticket.empty() && !it->second.first_without_ticket)
                                        it->second.first_without_ticket = t.row_index;
                                    }
                                    return {};
                                  });
      !s)
    return s;

  // Every backup trade lands in the row map and most in the written map: sized once.
  auto backup_count =
      backup.query_row("SELECT COUNT(*) FROM trades", [](const Statement& r) { return r.column_int64(0); });
  if (!backup_count) return fail(std::move(backup_count.error()));
  maps.rows.reserve(static_cast<std::size_t>(*backup_count));
  maps.written.reserve(static_cast<std::size_t>(*backup_count));

  std::vector<int> text_columns;  // positions in the trade reader's select, after row_index
  for (std::size_t c = 0; c < kTradeColumns.size(); ++c) {
    if (kTradeColumns[c].tag == ColumnTag::Text || kTradeColumns[c].tag == ColumnTag::Json)
      text_columns.push_back(static_cast<int>(c + 1));
  }

  auto merge_one = [&](const Statement& row, Trade& t) -> Status {
    // The trade reader mends text that is not UTF-8; a backup holding such text is refused.
    // Only text and JSON columns need a look: text in a number column has already failed
    // the read, and then the whole table is checked below.
    for (int i : text_columns) {
      if (row.column_type(i) == ColumnType::Text && text::replace_invalid_utf8(row.column_text(i)))
        return fail(CoreError::json("the backup's trades table holds text that is not UTF-8"));
    }
    const std::int64_t backup_row = t.row_index;
    t.account = translate(accounts, t.account);
    if (!t.mistakes.empty()) t.mistakes = remap_tag_list(t.mistakes, tags.mistakes);
    if (!t.context.empty()) t.context = remap_tag_list(t.context, tags.context);
    if (!t.exit_reason.empty()) t.exit_reason = translate(tags.exit_reasons, t.exit_reason);

    std::optional<std::int64_t> match;
    if (!index.empty()) {
      for (const auto& key : trade_merge_keys(t)) {
        auto it = index.find(key);
        if (it == index.end()) continue;
        if (key.starts_with("sig:") && !t.ticket.empty()) {
          if (!it->second.first_without_ticket) continue;
          match = it->second.first_without_ticket;
        } else {
          match = it->second.first;
        }
        break;
      }
    }

    if (match) {
      maps.rows[backup_row] = *match;
      if (overwrite) {
        t.row_index = *match;
        if (auto s = update_trade(live, t); !s) return s;
        maps.written[backup_row] = *match;
        maps.overwritten.insert(*match);
      }
      add_merge_count(counts, "trades", true);
    } else {
      if (auto s = insert_trade(live, t); !s) return s;
      const std::int64_t row = live.last_insert_rowid();
      maps.written[backup_row] = row;
      maps.rows[backup_row] = row;
      add_merge_count(counts, "trades", false);
    }
    return {};
  };
  if (auto s = for_each_trade_row(backup, merge_one); !s) {
    // Text that is not UTF-8 anywhere in the table is the reason given, whichever row
    // stopped the walk first.
    if (auto text_ok = check_table_text(backup, "trades"); !text_ok) return text_ok;
    return s;
  }
  return {};
}

Status merge_showcase_cards(Database& live, Database& backup, bool overwrite, MergeCounts& counts,
                            const TradeMaps& maps) {
  auto rows = read_table_rows(backup, "showcase_cards");
  if (!rows) return fail(std::move(rows.error()));
  for (TableRow& row : *rows) {
    const CellValue* kind = row_value(row, "kind");
    const auto* kind_text = kind ? std::get_if<std::string>(kind) : nullptr;
    if (kind_text && (*kind_text == "trade" || *kind_text == "lesson")) {
      const CellValue* reference = row_value(row, "reference");
      const auto* reference_text = reference ? std::get_if<std::string>(reference) : nullptr;
      if (auto backup_row = reference_text ? reference_row(*reference_text) : std::nullopt) {
        auto it = maps.rows.find(*backup_row);
        // A card of a trade the backup doesn't hold would point at whatever live trade
        // has that row index: it is left out.
        if (it == maps.rows.end()) continue;
        set_row_value(row, "reference", std::to_string(it->second));
        set_row_value(row, "id", "trade-" + std::to_string(it->second));
      }
    }
    auto existed = keep_or_upsert_row(live, "showcase_cards", kIdKey, overwrite, row);
    if (!existed) return fail(std::move(existed.error()));
    add_merge_count(counts, "showcaseCards", *existed);
  }
  return {};
}

Result<std::string> choose_screenshot_name(const std::string& name, std::unordered_set<std::string>& chosen,
                                           const fs::path& live_screenshots) {
  if (auto ok = screenshots::check_screenshot_name(name); !ok) return fail(std::move(ok.error()));
  std::string target;
  if (!chosen.contains(name) && !entry_exists(live_screenshots / name)) {
    target = name;
  } else {
    auto uuid = new_uuid();
    if (!uuid) return fail(std::move(uuid.error()));
    auto dot = name.rfind('.');
    target = *uuid + "." + (dot == std::string::npos ? std::string("png") : name.substr(dot + 1));
  }
  chosen.insert(target);
  return target;
}

Status merge_screenshots(Database& live, Database& backup, bool overwrite, MergeCounts& counts,
                         const TradeMaps& maps, const fs::path& staged_screenshots, const fs::path& live_screenshots,
                         MergeOutcome& outcome) {
  if (overwrite && !maps.overwritten.empty()) {
    // The files of each rewritten trade's screenshots, read in one pass.
    std::unordered_map<std::int64_t, std::vector<std::pair<std::string, std::string>>> files_of_trade;
    {
      auto stmt = live.prepare("SELECT row_index,file_name,thumb_name FROM trade_screenshots");
      if (!stmt) return fail(std::move(stmt.error()));
      for (;;) {
        auto more = stmt->step();
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        if (stmt->column_type(0) != ColumnType::Integer) continue;
        auto text_of = [&](int i) {
          return stmt->column_type(i) == ColumnType::Text ? std::string(stmt->column_text(i)) : std::string();
        };
        files_of_trade[stmt->column_int64(0)].emplace_back(text_of(1), text_of(2));
      }
    }
    std::vector<std::int64_t> overwritten(maps.overwritten.begin(), maps.overwritten.end());
    std::sort(overwritten.begin(), overwritten.end());
    for (std::int64_t row : overwritten) {
      if (auto it = files_of_trade.find(row); it != files_of_trade.end()) {
        for (const auto& [file, thumb] : it->second) {
          for (const std::string* name : {&file, &thumb}) {
            if (auto ok = screenshots::check_screenshot_name(*name); !ok) return fail(std::move(ok.error()));
            outcome.removed_files.push_back(*name);
          }
        }
      }
      if (auto r = live.execute("DELETE FROM trade_screenshots WHERE row_index=?1", row); !r)
        return fail(std::move(r.error()));
    }
  }

  auto rows = read_table_rows(backup, "trade_screenshots");
  if (!rows) return fail(std::move(rows.error()));
  std::unordered_set<std::string> chosen;
  for (TableRow& row : *rows) {
    const CellValue* row_index = row_value(row, "row_index");
    const auto* backup_row = row_index ? std::get_if<std::int64_t>(row_index) : nullptr;
    if (!backup_row) continue;
    auto written = maps.written.find(*backup_row);
    if (written == maps.written.end()) {
      // Its trade was kept as the live one (or isn't in the backup): the image is already
      // in the app only when the live table has this very screenshot.
      auto present = row_key_exists(live, "trade_screenshots", kIdKey, row);
      if (!present) return fail(std::move(present.error()));
      if (*present) add_merge_count(counts, "screenshots", true);
      continue;
    }
    set_row_value(row, "row_index", written->second);
    auto taken = row_key_exists(live, "trade_screenshots", kIdKey, row);
    if (!taken) return fail(std::move(taken.error()));
    if (*taken) {
      auto id = new_uuid();
      if (!id) return fail(std::move(id.error()));
      set_row_value(row, "id", std::move(*id));
    }
    for (std::string_view column : {std::string_view("file_name"), std::string_view("thumb_name")}) {
      std::string name = row_text(row, column);
      if (auto ok = screenshots::check_screenshot_name(name); !ok) return fail(std::move(ok.error()));
      auto target = choose_screenshot_name(name, chosen, live_screenshots);
      if (!target) return fail(std::move(target.error()));
      if (regular_file(staged_screenshots / name))
        outcome.copies.push_back({staged_screenshots / name, live_screenshots / *target});
      set_row_value(row, column, std::move(*target));
    }
    if (auto s = upsert_row(live, "trade_screenshots", kIdKey, {}, row); !s) return s;
    add_merge_count(counts, "screenshots", false);
  }
  return {};
}

}  // namespace quillmark::core::backup
