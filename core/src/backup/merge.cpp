/*
 * Merges a staged backup into the live workspace inside one transaction. Accounts, tags and goals
 * go in before the rows that refer to them, because those steps fill maps from backup ids to live
 * ids and later steps translate their references through them. Counts of added and existing rows
 * gather on the way, so a dry run does the same database work and then lets the transaction roll
 * back. In a real run the image files are copied before the commit and deleted if it fails, while
 * files no longer used are removed only after it.
 */
#include "core/backup/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "core/atomic_file.h"
#include "core/backup/merge_trades.h"
#include "core/backup/rows.h"
#include "core/goals/records.h"
#include "core/ids.h"
#include "core/journal/tags.h"
#include "core/json.h"
#include "core/screenshots/files.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::backup {

namespace fs = std::filesystem;

namespace {

using Keys = std::span<const std::string_view>;

// The kinds a result reports, in the order of its keys. merge_counts_json looks up only these, so
// a count under a name missing here would be gathered and then left out of the result.
constexpr std::array<std::string_view, 11> kKinds = {"trades",     "screenshots", "journalDays", "recaps",
                                                     "goals",      "goalChecks",  "strategies",  "accounts",
                                                     "tags",       "settings",    "showcaseCards"};

constexpr std::string_view kAccountKey[] = {"account_id"};
constexpr std::string_view kIdKey[] = {"id"};
constexpr std::string_view kCreated[] = {"created"};
constexpr std::string_view kPositionCreated[] = {"position", "created"};

// Shared by the whole process and without a lock, so it has to be set while no merge is copying
// files.
MergeCopyFault& copy_fault() {
  static MergeCopyFault fault;
  return fault;
}

// Step 1: an account is the live one of the same id, else the first live one whose name is
// the same in any letter case; a backup account that matches neither is inserted.
Status merge_accounts(Database& live, Database& backup, bool overwrite, MergeCounts& counts, IdMap& accounts) {
  struct LiveAccount {
    std::string id, name;
  };
  auto text_at = [](const Statement& row, int i) {
    return row.column_type(i) == ColumnType::Text ? std::string(row.column_text(i)) : std::string();
  };
  // Read once, before the first write: backup accounts are matched only against accounts that were
  // live before the merge, so two backup accounts of the same name don't fold into each other when
  // neither matches a live one.
  auto live_accounts = live.query_list("SELECT account_id,name FROM accounts", [&](const Statement& row) {
    return LiveAccount{text_at(row, 0), text::to_lower(text_at(row, 1))};
  });
  if (!live_accounts) return fail(std::move(live_accounts.error()));
  auto rows = read_table_rows(backup, "accounts");
  if (!rows) return fail(std::move(rows.error()));
  for (TableRow& row : *rows) {
    const std::string id = row_text(row, "account_id");
    const std::string name = text::to_lower(row_text(row, "name"));
    auto match = std::find_if(live_accounts->begin(), live_accounts->end(),
                              [&](const LiveAccount& a) { return a.id == id; });
    // An id match wins even when another account has the same name. The name is tried only when it
    // isn't empty, or nameless accounts would be taken for one another.
    if (match == live_accounts->end() && !name.empty())
      match = std::find_if(live_accounts->begin(), live_accounts->end(),
                           [&](const LiveAccount& a) { return a.name == name; });
    if (match != live_accounts->end()) {
      // With live account "a1" named "MAIN" and backup account "b7" named "Main", both names
      // become "main" and the map sends b7 to a1, so the balances and fills of b7 go to a1 later.
      // Accounts inserted under their own id need no entry, since translate returns an unknown id
      // unchanged.
      accounts[id] = match->id;
      if (overwrite) {
        // The row must carry the live id before it is written: account_id is the key of the
        // upsert, and the backup's own id would add a second account.
        set_row_value(row, "account_id", match->id);
        if (auto s = upsert_row(live, "accounts", kAccountKey, kCreated, row); !s) return s;
      }
      add_merge_count(counts, "accounts", true);
    } else {
      if (auto s = upsert_row(live, "accounts", kAccountKey, {}, row); !s) return s;
      add_merge_count(counts, "accounts", false);
    }
  }
  return {};
}

// A table keyed by its own columns: kept or overwritten when present, inserted when not.
// `skip` drops a row before anything is asked of it.
Status merge_keyed_table(Database& live, Database& backup, std::string_view table, Keys keys, bool overwrite,
                         MergeCounts& counts, std::optional<std::string_view> kind,
                         bool (*skip)(const TableRow&) = nullptr) {
  auto rows = read_table_rows(backup, table);
  if (!rows) return fail(std::move(rows.error()));
  for (const TableRow& row : *rows) {
    if (skip && skip(row)) continue;
    auto existed = keep_or_upsert_row(live, table, keys, overwrite, row);
    if (!existed) return fail(std::move(existed.error()));
    if (kind) add_merge_count(counts, *kind, *existed);
  }
  return {};
}

// A table whose rows belong to an account or a goal: the reference is translated to the
// live id first, then the row goes in as for a keyed table.
Status merge_remapped_table(Database& live, Database& backup, std::string_view table, std::string_view reference,
                            Keys keys, bool overwrite, const IdMap& map, MergeCounts& counts,
                            std::optional<std::string_view> kind) {
  auto rows = read_table_rows(backup, table);
  if (!rows) return fail(std::move(rows.error()));
  for (TableRow& row : *rows) {
    // Translated before the write because the reference is part of the key. For pending_fills the
    // key is account_id and symbol, so once b7 stands for a1, a row of b7 with symbol "ES" has to
    // be looked up as a1 with "ES".
    set_row_value(row, reference, translate(map, row_text(row, reference)));
    auto existed = keep_or_upsert_row(live, table, keys, overwrite, row);
    if (!existed) return fail(std::move(existed.error()));
    if (kind) add_merge_count(counts, *kind, *existed);
  }
  return {};
}

// A settings value every later read parses as JSON; one that isn't would break them all.
bool setting_not_json(const TableRow& row) {
  // A missing value column, a value that is NULL or not text, and text that fails the JSON check
  // all drop the row.
  const CellValue* value = row_value(row, "value");
  const auto* text_value = value ? std::get_if<std::string>(value) : nullptr;
  return !text_value || !json::check_text(*text_value);
}

// Steps 7 to 9: a tag is the built-in or live tag of the same id, else the first of them
// whose label is the same in any letter case (the backup's id then stands for that tag);
// otherwise it is inserted. Built-in tags are never written.
Status merge_tags(Database& live, Database& backup, journal::TagKind kind, std::string_view table, bool overwrite,
                  MergeCounts& counts, IdMap& map) {
  struct Candidate {
    std::string id, label;
    bool builtin;
  };
  // Built-in tags go in first and find_if takes the first hit, so a label shared by a built-in and
  // a live tag resolves to the built-in one. Tags inserted during the loop below aren't added
  // here, so two new backup tags with the same label stay separate.
  std::vector<Candidate> candidates;
  for (const auto& tag : journal::builtin_tags(kind))
    candidates.push_back({std::string(tag.id), text::to_lower(tag.label), true});
  {
    std::string sql = "SELECT id,label FROM ";
    sql += table;
    auto text_at = [](const Statement& row, int i) {
      return row.column_type(i) == ColumnType::Text ? std::string(row.column_text(i)) : std::string();
    };
    auto live_tags = live.query_list(sql, [&](const Statement& row) {
      return Candidate{text_at(row, 0), text::to_lower(text_at(row, 1)), false};
    });
    if (!live_tags) return fail(std::move(live_tags.error()));
    for (auto& c : *live_tags) candidates.push_back(std::move(c));
  }

  auto rows = read_table_rows(backup, table);
  if (!rows) return fail(std::move(rows.error()));
  for (const TableRow& row : *rows) {
    const std::string id = row_text(row, "id");
    const std::string label = text::to_lower(row_text(row, "label"));
    auto same_id = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.id == id; });
    if (same_id != candidates.end()) {
      const bool builtin_id = std::any_of(candidates.begin(), candidates.end(),
                                          [&](const Candidate& c) { return c.builtin && c.id == id; });
      if (overwrite && !builtin_id) {
        if (auto s = upsert_row(live, table, kIdKey, kCreated, row); !s) return s;
      }
      add_merge_count(counts, "tags", true);
      continue;
    }
    auto same_label =
        std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.label == label; });
    if (same_label != candidates.end()) {
      // Only the id is redirected; the matched tag is not written even when overwriting. A backup
      // tag "x9" labelled "Late Entry" beside a live "t3" labelled "late entry" maps x9 to t3, and
      // the trades step is given that map.
      map[id] = same_label->id;
      add_merge_count(counts, "tags", true);
      continue;
    }
    if (auto s = upsert_row(live, table, kIdKey, {}, row); !s) return s;
    add_merge_count(counts, "tags", false);
  }
  return {};
}

// Step 14: a goal is the live goal of the same id, else (a custom goal not deleted) the
// first live custom goal of the same period and label in any letter case, whose id it then
// stands for; otherwise it is appended to its period. Deleted backup goals are not counted.
Status merge_goals(Database& live, Database& backup, bool overwrite, MergeCounts& counts, IdMap& goals) {
  struct LiveGoal {
    std::string id, kind, period, label;
    bool deleted;
  };
  auto text_at = [](const Statement& row, int i) {
    return row.column_type(i) == ColumnType::Text ? std::string(row.column_text(i)) : std::string();
  };
  auto snapshot = live.query_list("SELECT id,kind,period,label,deleted FROM personal_goals", [&](const Statement& row) {
    return LiveGoal{text_at(row, 0), text_at(row, 1), text_at(row, 2), text::to_lower(text_at(row, 3)),
                    !row.column_is_null(4)};
  });
  if (!snapshot) return fail(std::move(snapshot.error()));
  std::unordered_map<std::string, std::size_t> by_id;
  for (std::size_t i = 0; i < snapshot->size(); ++i) by_id.try_emplace((*snapshot)[i].id, i);

  auto rows = read_table_rows(backup, "personal_goals");
  if (!rows) return fail(std::move(rows.error()));
  for (TableRow& row : *rows) {
    const std::string id = row_text(row, "id");
    const CellValue* deleted_cell = row_value(row, "deleted");
    // Any value but NULL means deleted, a 0 included, as for the live goals above; a missing
    // column means not deleted.
    const bool deleted = deleted_cell && !std::holds_alternative<std::monostate>(*deleted_cell);
    // The live goals listed here include deleted ones, so without overwrite a goal deleted in the
    // live workspace is not brought back by its id. It still counts as existing when the backup's
    // copy is not deleted.
    if (by_id.contains(id)) {
      if (overwrite) {
        if (auto s = upsert_row(live, "personal_goals", kIdKey, kPositionCreated, row); !s) return s;
      }
      if (!deleted) add_merge_count(counts, "goals", true);
      continue;
    }
    const std::string period = row_text(row, "period");
    if (!deleted && row_text(row, "kind") == "custom") {
      const std::string label = text::to_lower(row_text(row, "label"));
      // Period and label must both agree, so the same label in another period stays a separate
      // goal, and a deleted live goal never takes in a backup goal by its label.
      auto match = std::find_if(snapshot->begin(), snapshot->end(), [&](const LiveGoal& g) {
        return g.kind == "custom" && g.period == period && !g.deleted && g.label == label;
      });
      if (match != snapshot->end()) {
        // The live goal stays as it is even when overwriting; the map only sends the backup goal's
        // versions and checks to it.
        goals[id] = match->id;
        add_merge_count(counts, "goals", true);
        continue;
      }
    }
    // Asked again for each inserted row, because goals added earlier in this loop are already in
    // the live table: with one answer taken before the loop, two new goals of the same period
    // would share a position.
    auto position = core::goals::next_goal_position(live, period);
    if (!position) return fail(std::move(position.error()));
    set_row_value(row, "position", *position);
    if (auto s = upsert_row(live, "personal_goals", kIdKey, {}, row); !s) return s;
    if (!deleted) add_merge_count(counts, "goals", false);
  }
  return {};
}

// ---- screenshot files -------------------------------------------------------------------

// Copies one file to a private temporary name beside the target and renames it over the
// target, so the live name never holds half an image. Not flushed: the caller flushes all
// copies at once. Returns the errno of the failure, 0 on success.
int copy_through_temporary(const fs::path& source, const fs::path& target, std::size_t index) {
  auto uuid = new_uuid();
  if (!uuid) return EIO;
  const fs::path temp = target.parent_path() / ("." + *uuid + ".partial");
  // O_NOFOLLOW refuses a link among the staged files, whose target could be any file outside the
  // staged folder.
  int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  int e = copy_all(in, out);
  ::close(in);
  // A failed close can be the first news of a lost write, so it counts, but it must not replace an
  // earlier error. The steps after it run only while e is 0, and the one unlink at the end serves
  // each of these failures.
  if (::close(out) != 0 && e == 0) e = errno;
  if (e == 0 && copy_fault()) e = copy_fault()(index, target);
  if (e == 0 && ::rename(temp.c_str(), target.c_str()) != 0) e = errno;
  if (e != 0) ::unlink(temp.c_str());
  return e;
}

// Copies every queued file, then flushes the file system once. On failure the copies made
// are deleted again (and the folder, when it was made here) and the error returned.
Status copy_screenshot_files(const std::vector<FileCopy>& copies, const fs::path& live_screenshots) {
  if (copies.empty()) return {};
  struct stat st;
  // Asked before the folder is created, since afterwards nothing tells whether this merge made it.
  const bool folder_existed = ::lstat(live_screenshots.c_str(), &st) == 0;
  if (auto made = create_private_folder(live_screenshots); !made) return made;

  // Counts the finished copies. If copies 0 and 1 succeed and copy 2 fails, done is 2 and those
  // two are deleted; copy 2 has already removed its own temporary file.
  std::size_t done = 0;
  int e = 0;
  for (; done < copies.size(); ++done) {
    e = copy_through_temporary(copies[done].source, copies[done].target, done);
    if (e != 0) break;
  }
  if (e == 0) {
    int dir = ::open(live_screenshots.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      e = errno;
    } else {
      // One call covers the data and the new names of all copies, where a flush per file would
      // cost far more for a large backup. It has to succeed before the caller commits the rows.
      if (::syncfs(dir) != 0) e = errno;
      ::close(dir);
    }
    if (e == 0) return {};
  }
  for (std::size_t i = 0; i < done; ++i) ::unlink(copies[i].target.c_str());
  if (!folder_existed) ::rmdir(live_screenshots.c_str());
  return fail(CoreError::os(e));
}

void delete_copies(const std::vector<FileCopy>& copies) {
  for (const auto& c : copies) ::unlink(c.target.c_str());
}

// The removed screenshots' names that no screenshot row names any more; a name still in
// use (or that can't be asked about) stays on the disk.
std::vector<std::string> unused_files(Database& live, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    auto used = live.query_row(
        "SELECT EXISTS(SELECT 1 FROM trade_screenshots WHERE file_name=?1 OR thumb_name=?1)",
        [](const Statement& row) { return row.column_int64(0) != 0; }, name);
    if (used && !*used) out.push_back(name);
  }
  return out;
}

}  // namespace

void add_merge_count(MergeCounts& counts, std::string_view kind, bool existing) {
  auto it = counts.find(kind);
  if (it == counts.end()) it = counts.emplace(std::string(kind), MergeCount{}).first;
  if (existing) ++it->second.existing;
  else ++it->second.added;
}

boost::json::object merge_counts_json(const MergeCounts& counts) {
  boost::json::object out;
  for (std::string_view kind : kKinds) {
    // Starts at zero, so a kind with no rows still appears as added 0 and existing 0 and the
    // result has the same keys for each merge.
    MergeCount c;
    if (auto it = counts.find(kind); it != counts.end()) c = it->second;
    boost::json::object pair;
    pair["added"] = static_cast<std::int64_t>(c.added);
    pair["existing"] = static_cast<std::int64_t>(c.existing);
    out[kind] = std::move(pair);
  }
  return out;
}

// Returns a reference to the map's value or to `id` itself, so the result must not outlive either;
// with a temporary `id` it is good only within the same expression. An id that isn't in the map
// stands for itself.
const std::string& translate(const IdMap& map, const std::string& id) {
  auto it = map.find(id);
  return it == map.end() ? id : it->second;
}

void set_merge_copy_fault(MergeCopyFault fault) { copy_fault() = std::move(fault); }

Result<MergeOutcome> merge_database(Database& live, Database& backup, const fs::path& staged_screenshots,
                                    const fs::path& live_screenshots, bool overwrite, MergeCounts& counts) {
  static constexpr std::string_view kAccountRuleVersionKeys[] = {"account_id", "rule_type", "effective_from"};
  static constexpr std::string_view kPendingFillKeys[] = {"account_id", "symbol"};
  static constexpr std::string_view kFillIdKeys[] = {"account_id", "fill_id"};
  static constexpr std::string_view kStrategyKey[] = {"lookup_name"};
  static constexpr std::string_view kJournalKey[] = {"date"};
  static constexpr std::string_view kRecapKeys[] = {"period", "period_key"};
  static constexpr std::string_view kSettingKey[] = {"key"};
  static constexpr std::string_view kGoalVersionKeys[] = {"goal_id", "effective_from"};
  static constexpr std::string_view kGoalCheckKeys[] = {"goal_id", "period_key"};
  static constexpr std::string_view kXpKey[] = {"key"};

  IdMap accounts;
  if (auto s = merge_accounts(live, backup, overwrite, counts, accounts); !s) return fail(std::move(s.error()));
  struct AccountTable {
    std::string_view table;
    Keys keys;
  };
  const AccountTable account_tables[] = {
      {"account_balances", kAccountKey},
      {"account_rule_settings", kAccountKey},
      {"account_rule_versions", kAccountRuleVersionKeys},
      {"pending_fills", kPendingFillKeys},
      {"import_fill_ids", kFillIdKeys},
  };
  for (const auto& t : account_tables) {
    if (auto s = merge_remapped_table(live, backup, t.table, "account_id", t.keys, overwrite, accounts, counts,
                                      std::nullopt);
        !s)
      return fail(std::move(s.error()));
  }

  // One map for each tag table, since the same id may stand for different tags in different
  // tables.
  TagMaps tags;
  if (auto s = merge_tags(live, backup, journal::TagKind::Mistake, "journal_tags", overwrite, counts, tags.mistakes); !s)
    return fail(std::move(s.error()));
  if (auto s = merge_tags(live, backup, journal::TagKind::Context, "context_tags", overwrite, counts, tags.context); !s)
    return fail(std::move(s.error()));
  if (auto s = merge_tags(live, backup, journal::TagKind::Exit, "exit_reason_tags", overwrite, counts,
                          tags.exit_reasons);
      !s)
    return fail(std::move(s.error()));

  if (auto s = merge_keyed_table(live, backup, "strategies", kStrategyKey, overwrite, counts, "strategies"); !s)
    return fail(std::move(s.error()));
  if (auto s = merge_keyed_table(live, backup, "journal", kJournalKey, overwrite, counts, "journalDays"); !s)
    return fail(std::move(s.error()));
  if (auto s = merge_keyed_table(live, backup, "recaps", kRecapKeys, overwrite, counts, "recaps"); !s)
    return fail(std::move(s.error()));
  if (auto s = merge_keyed_table(live, backup, "settings", kSettingKey, overwrite, counts, "settings",
                                 setting_not_json);
      !s)
    return fail(std::move(s.error()));

  // Versions and checks come after the goals and go through this map, so the history of a backup
  // goal that matched by label ends up under the live goal's id.
  IdMap goals;
  if (auto s = merge_goals(live, backup, overwrite, counts, goals); !s) return fail(std::move(s.error()));
  if (auto s = merge_remapped_table(live, backup, "goal_versions", "goal_id", kGoalVersionKeys, overwrite, goals,
                                    counts, std::nullopt);
      !s)
    return fail(std::move(s.error()));
  if (auto s = merge_remapped_table(live, backup, "goal_checks", "goal_id", kGoalCheckKeys, overwrite, goals, counts,
                                    "goalChecks");
      !s)
    return fail(std::move(s.error()));

  // Trades need the account and tag maps filled above, and the cards and screenshots below are
  // given the maps of this step, so the order is fixed.
  TradeMaps trades;
  if (auto s = merge_trades(live, backup, overwrite, counts, accounts, tags, trades); !s)
    return fail(std::move(s.error()));
  if (auto s = merge_showcase_cards(live, backup, overwrite, counts, trades); !s) return fail(std::move(s.error()));
  if (auto s = merge_keyed_table(live, backup, "showcase_achievements", kIdKey, overwrite, counts, std::nullopt); !s)
    return fail(std::move(s.error()));
  if (auto s = merge_keyed_table(live, backup, "xp_events", kXpKey, overwrite, counts, std::nullopt); !s)
    return fail(std::move(s.error()));

  MergeOutcome outcome;
  if (auto s = merge_screenshots(live, backup, overwrite, counts, trades, staged_screenshots, live_screenshots,
                                 outcome);
      !s)
    return fail(std::move(s.error()));
  return outcome;
}

Result<boost::json::object> merge_backup_database(Database& live, const fs::path& staged_database,
                                                  const fs::path& staged_screenshots,
                                                  const fs::path& live_screenshots, bool overwrite, bool dry_run) {
  auto backup = open_untrusted_readonly(staged_database);
  if (!backup) return fail(std::move(backup.error()));
  auto tx = Transaction::begin(live);
  if (!tx) return fail(std::move(tx.error()));

  MergeCounts counts;
  auto outcome = merge_database(live, *backup, staged_screenshots, live_screenshots, overwrite, counts);
  if (!outcome) return fail(std::move(outcome.error()));  // the transaction rolls back as it goes
  // Returning without a commit drops the transaction, so the live data stays as it was, while the
  // counts come from the same statements as in a real merge.
  if (dry_run) return merge_counts_json(counts);

  // Rows that name image files must never commit without the files on the disk.
  if (auto copied = copy_screenshot_files(outcome->copies, live_screenshots); !copied)
    return fail(std::move(copied.error()));
  if (auto committed = tx->commit(); !committed) {
    delete_copies(outcome->copies);
    return fail(std::move(committed.error()));
  }
  // Only after the commit: if the files were deleted earlier, a failed commit would bring back
  // rows whose images are gone. The check in unused_files also has to see the final rows, so that
  // an image another row still names is kept.
  screenshots::remove_screenshot_files(live_screenshots, unused_files(live, outcome->removed_files));
  return merge_counts_json(counts);
}

}  // namespace quillmark::core::backup
