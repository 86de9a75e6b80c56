/*
 * Joins fixed arrays of built-in tags with one custom table per kind. A kind picks its array
 * through builtin_tags and its statements through sql_of, so most operations have one body for all
 * three. Archiving or deleting a built-in writes a row in builtin_tag_state, which list_tags lays
 * over the array; a custom tag is changed in its own table. Trades refer to tags by id, so a
 * rename touches only the tag's row, while merge_tags has to rewrite the trades before it deletes
 * the source.
 */
#include "core/trades/tags.h"

#include <algorithm>
#include <array>

#include "core/ids.h"
#include "core/json.h"
#include "core/model.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::journal {

namespace {

// Trades and builtin_tag_state store the ids, so changing one here would cut saved rows off from
// their tag. Labels are read from the array each time and are not stored with the trade.
constexpr std::array<BuiltinTag, 8> kMistakes{{
    {"entered-early", "Entered early"},
    {"chased-entry", "Chased entry"},
    {"moved-stop", "Moved stop"},
    {"oversized", "Oversized"},
    {"exited-early", "Exited early"},
    {"held-too-long", "Held too long"},
    {"revenge-fomo", "Revenge / FOMO"},
    {"outside-session", "Outside session"},
}};

constexpr std::array<BuiltinTag, 5> kContext{{
    {"trending", "Trending"},
    {"ranging", "Ranging"},
    {"news-day", "News day"},
    {"high-volatility", "High volatility"},
    {"low-volume", "Low volume"},
}};

constexpr std::array<BuiltinTag, 6> kExitReasons{{
    {"target", "Target hit"},
    {"stop", "Stop hit"},
    {"trailing", "Trailing stop"},
    {"early-fear", "Closed early (fear)"},
    {"early-plan", "Closed early (plan)"},
    {"time", "Time exit"},
}};

// The statements of each kind's custom table, written out so that no table name is ever
// put together at run time.
struct KindSql {
  // Takes the id, the label and the creation time; the literal 0 stores the tag as not archived.
  // No column names are given, so the values depend on the table's column order.
  std::string_view insert;
  std::string_view archive;
  std::string_view rename;
  std::string_view remove;
  std::string_view list;
  std::string_view ids;
  // Gives a row only when the id has a custom row of this kind, which is how merge_tags turns away
  // a built-in as source.
  std::string_view find;
  std::string_view set_on_trade;  // the kind's trade column, one row at a time
};

// The statement sets are static, so the returned reference outlives the call and merge_tags can
// hold it through its whole run.
const KindSql& sql_of(TagKind kind) {
  static const KindSql mistake{
      "INSERT INTO journal_tags VALUES (?1,?2,0,?3)",
      "UPDATE journal_tags SET archived=?2 WHERE id=?1",
      "UPDATE journal_tags SET label=?2 WHERE id=?1",
      "DELETE FROM journal_tags WHERE id=?1",
      "SELECT id,label,archived FROM journal_tags ORDER BY created,id",
      "SELECT id FROM journal_tags",
      "SELECT id FROM journal_tags WHERE id=?1",
      "UPDATE trades SET mistakes=?2 WHERE row_index=?1",
  };
  static const KindSql context{
      "INSERT INTO context_tags VALUES (?1,?2,0,?3)",
      "UPDATE context_tags SET archived=?2 WHERE id=?1",
      "UPDATE context_tags SET label=?2 WHERE id=?1",
      "DELETE FROM context_tags WHERE id=?1",
      "SELECT id,label,archived FROM context_tags ORDER BY created,id",
      "SELECT id FROM context_tags",
      "SELECT id FROM context_tags WHERE id=?1",
      "UPDATE trades SET context=?2 WHERE row_index=?1",
  };
  static const KindSql exit{
      "INSERT INTO exit_reason_tags VALUES (?1,?2,0,?3)",
      "UPDATE exit_reason_tags SET archived=?2 WHERE id=?1",
      "UPDATE exit_reason_tags SET label=?2 WHERE id=?1",
      "DELETE FROM exit_reason_tags WHERE id=?1",
      "SELECT id,label,archived FROM exit_reason_tags ORDER BY created,id",
      "SELECT id FROM exit_reason_tags",
      "SELECT id FROM exit_reason_tags WHERE id=?1",
      "UPDATE trades SET exit_reason=?2 WHERE row_index=?1",
  };
  // Mistake breaks out to the return after the switch, so there is a result on every path;
  // tag_kind_word and builtin_tags are laid out the same way.
  switch (kind) {
    case TagKind::Context: return context;
    case TagKind::Exit: return exit;
    case TagKind::Mistake: break;
  }
  return mistake;
}

bool is_builtin(TagKind kind, std::string_view id) {
  auto tags = builtin_tags(kind);
  return std::any_of(tags.begin(), tags.end(), [&](const BuiltinTag& t) { return t.id == id; });
}

// Whether the trade carries the tag in the kind's field.
bool carries(const Trade& t, TagKind kind, std::string_view id) {
  // Mistakes and context are lists searched for the id, while a trade has a single exit reason,
  // compared whole.
  switch (kind) {
    case TagKind::Mistake: return std::find(t.mistakes.begin(), t.mistakes.end(), id) != t.mistakes.end();
    case TagKind::Context: return std::find(t.context.begin(), t.context.end(), id) != t.context.end();
    case TagKind::Exit: return t.exit_reason == id;
  }
  return false;
}

// The list with the source replaced by the target and every repeat dropped, first place kept.
std::vector<std::string> merged_list(const std::vector<std::string>& list, std::string_view source,
                                     std::string_view target) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& id : list) {
    // With source b and target a, the list b, c, a becomes a, c: b turns into a, c is kept, and
    // the last a is dropped because the output already holds it.
    std::string_view kept = id == source ? target : std::string_view(id);
    if (std::find(out.begin(), out.end(), kept) == out.end()) out.emplace_back(kept);
  }
  return out;
}

// Gives the JSON array text that merge_tags stores in the mistakes and context columns; an empty
// list gives []. The exit reason column takes the bare id instead and does not pass through here.
std::string list_text(const std::vector<std::string>& list) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& id : list) w.string(id);
  w.end_array();
  return out;
}

}  // namespace

// These words are also the keys under which built-in states are written and looked up, so changing
// one would leave the saved states of that kind unread.
std::string_view tag_kind_word(TagKind kind) {
  switch (kind) {
    case TagKind::Context: return "context";
    case TagKind::Exit: return "exit";
    case TagKind::Mistake: break;
  }
  return "mistake";
}

std::span<const BuiltinTag> builtin_tags(TagKind kind) {
  switch (kind) {
    case TagKind::Context: return kContext;
    case TagKind::Exit: return kExitReasons;
    case TagKind::Mistake: break;
  }
  return kMistakes;
}

Result<TagKind> tag_kind_from_name(std::optional<std::string_view> word) {
  if (!word || word->empty() || *word == "mistake") return TagKind::Mistake;
  if (*word == "context") return TagKind::Context;
  if (*word == "exit") return TagKind::Exit;
  return invalid("Unknown tag list");
}

Result<std::string> normalize_tag_label(std::string_view label) {
  std::string out = text::collapse_white_space(label);
  // Counted after the collapse, so surplus blanks do not use up the limit: "  Late   entry "
  // becomes "Late entry" and counts 10, while a label of blanks alone counts 0 and is refused.
  std::size_t n = text::char_count(out);
  if (n == 0 || n > 32) return invalid("Tag names need 1 to 32 characters");
  return out;
}

Status check_tag_label_unique(Database& db, TagKind kind, std::string_view label,
                              std::optional<std::string_view> skip_id) {
  // Both sides of each comparison are lower-cased, so "TRENDING" clashes with the built-in context
  // tag "Trending". Only tags of the same kind are compared; two kinds may share a label.
  const std::string wanted = text::to_lower(label);
  for (const auto& t : builtin_tags(kind))
    if (text::to_lower(t.label) == wanted) return invalid("That name matches a built-in tag");
  auto customs = load_custom_tags(db, kind);
  if (!customs) return fail(customs.error());
  for (const auto& t : *customs) {
    // The skip applies to custom rows only. The built-in labels were checked before this loop, so
    // a rename cannot take one of them either.
    if (skip_id && t.id == *skip_id) continue;
    if (text::to_lower(t.label) != wanted) continue;
    if (t.archived) return invalid("An archived tag is already called \"" + t.label + "\". Restore it instead");
    return invalid("A tag called \"" + t.label + "\" already exists");
  }
  return {};
}

Result<TagRecord> create_custom_tag(Database& db, TagKind kind, std::string_view label, const Clock& clock) {
  auto normal = normalize_tag_label(label);
  if (!normal) return fail(normal.error());
  if (auto unique = check_tag_label_unique(db, kind, *normal); !unique) return fail(unique.error());
  auto uuid = new_uuid();
  if (!uuid) return fail(uuid.error());
  // Keeps the first 12 characters of the UUID that are not hyphens: 01234567-89ab-... gives
  // 0123456789ab, and the id becomes c-0123456789ab.
  std::string hex;
  for (char c : *uuid)
    if (c != '-' && hex.size() < 12) hex += c;
  // The label is moved into the record here, so the insert has to read it from tag and no longer
  // from normal.
  TagRecord tag{"c-" + hex, std::move(*normal), true, false};
  auto inserted = db.execute(sql_of(kind).insert, tag.id, tag.label, rfc3339_utc(clock.now()));
  if (!inserted) return fail(inserted.error());
  return tag;
}

Status upsert_builtin_tag_state(Database& db, TagKind kind, std::string_view id, bool archived, bool removed) {
  // A built-in without a row counts as neither archived nor removed. The first change therefore
  // inserts a row, and later ones overwrite it through the conflict on kind and id.
  auto done = db.execute(
      "INSERT INTO builtin_tag_state(kind,id,archived,removed) VALUES (?1,?2,?3,?4) "
      "ON CONFLICT(kind,id) DO UPDATE SET archived=?3, removed=?4",
      tag_kind_word(kind), id, archived ? 1 : 0, removed ? 1 : 0);
  if (!done) return fail(done.error());
  return {};
}

Status archive_tag(Database& db, TagKind kind, std::string_view id, bool archived) {
  // Built-ins have to be told apart first: their state lives in another table, and the custom
  // table's UPDATE would find no row for them.
  if (is_builtin(kind, id)) return upsert_builtin_tag_state(db, kind, id, archived, false);
  auto changed = db.execute(sql_of(kind).archive, id, archived ? 1 : 0);
  if (!changed) return fail(changed.error());
  if (*changed == 0) return invalid("Only custom tags can be archived");
  return {};
}

Status rename_tag(Database& db, TagKind kind, std::string_view id, std::string_view label) {
  auto normal = normalize_tag_label(label);
  if (!normal) return fail(normal.error());
  if (auto unique = check_tag_label_unique(db, kind, *normal, id); !unique) return unique;
  auto changed = db.execute(sql_of(kind).rename, id, *normal);
  if (!changed) return fail(changed.error());
  // No changed row means that the id is not in the kind's custom table, which is also how a
  // built-in id ends up refused here.
  if (*changed == 0) return invalid("Only custom tags can be renamed");
  return {};
}

Status update_tag(Database& db, TagKind kind, std::string_view id, std::optional<std::string_view> label,
                  std::optional<bool> archived) {
  if (!label && !archived) return {};
  // rename_tag and archive_tag open no transaction of their own, so both run inside this one. A
  // return before the commit is what leaves a finished rename without effect when the archive step
  // fails.
  auto tx = Transaction::begin(db);
  if (!tx) return fail(tx.error());
  // The rename goes first, so a label given for a built-in fails in rename_tag and the archive
  // step is not reached.
  if (label)
    if (auto renamed = rename_tag(db, kind, id, *label); !renamed) return renamed;
  if (archived)
    if (auto stored = archive_tag(db, kind, id, *archived); !stored) return stored;
  return tx->commit();
}

Result<std::int64_t> merge_tags(Database& db, TagKind kind, std::string_view source, std::string_view target) {
  if (source == target) return invalid("Choose a different tag to merge into");
  const KindSql& sql = sql_of(kind);
  auto tx = Transaction::begin(db);
  if (!tx) return fail(tx.error());
  // The source and target checks run inside the transaction, together with the writes that rely on
  // them. Only whether a row was found matters, so each row is reduced to true.
  auto found = db.query_list(sql.find, [](const Statement&) { return true; }, source);
  if (!found) return fail(found.error());
  if (found->empty()) return invalid("Only custom tags can be merged into another tag");
  // This list ignores archived and removed marks, so a merge into a hidden tag is accepted; the
  // target's own state is left alone.
  auto ids = valid_tag_ids(db, kind);
  if (!ids) return fail(ids.error());
  if (std::find(ids->begin(), ids->end(), target) == ids->end()) return invalid("Unknown tag to merge into");

  // The trades are read into memory in full before the first update, so the loop does not walk a
  // query over the table it is changing.
  auto trades = read_trade_rows(db);
  if (!trades) return fail(trades.error());
  std::int64_t rewritten = 0;
  for (const Trade& t : *trades) {
    if (!carries(t, kind, source)) continue;
    // Only the kind's column changes; the rest of the row is written back as it was read,
    // so one column is all there is to store.
    std::string value;
    // Mistakes and context need the whole list written anew, since the column holds it as one
    // text. An exit reason that got past carries equals the source, so the target simply replaces
    // it.
    switch (kind) {
      case TagKind::Mistake: value = list_text(merged_list(t.mistakes, source, target)); break;
      case TagKind::Context: value = list_text(merged_list(t.context, source, target)); break;
      case TagKind::Exit: value = std::string(target); break;
    }
    auto updated = db.execute(sql.set_on_trade, t.row_index, value);
    if (!updated) return fail(updated.error());
    ++rewritten;
  }
  // The source's row goes last, when no trade read above still names it. The count is returned
  // only after the commit succeeds, so it never reports rewrites that were not kept.
  if (auto deleted = db.execute(sql.remove, source); !deleted) return fail(deleted.error());
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return rewritten;
}

Status delete_tag(Database& db, TagKind kind, std::string_view id) {
  // The use count comes before the split between built-in and custom, so both sorts are refused
  // while a trade carries them. It reads every trade again on each call.
  auto trades = read_trade_rows(db);
  if (!trades) return fail(trades.error());
  auto used = std::count_if(trades->begin(), trades->end(), [&](const Trade& t) { return carries(t, kind, id); });
  if (used > 0)
    return invalid("This tag is used on " + std::to_string(used) + " trades. Archive or merge it instead");
  // Both flags are written, so removing an archived built-in also clears its archived mark.
  if (is_builtin(kind, id)) return upsert_builtin_tag_state(db, kind, id, false, true);
  auto deleted = db.execute(sql_of(kind).remove, id);
  if (!deleted) return fail(deleted.error());
  if (*deleted == 0) return invalid("Only custom tags can be deleted");
  return {};
}

Result<std::vector<TagRecord>> load_custom_tags(Database& db, TagKind kind) {
  // The query sorts by creation time and then by id, so tags created at the same moment still come
  // out in a fixed order. The custom flag is not stored; it is set to true because the row came
  // from a custom table.
  return db.query_list(sql_of(kind).list, [](const Statement& row) {
    return TagRecord{std::string(row.column_text(0)), std::string(row.column_text(1)), true, row.column_int64(2) != 0};
  });
}

Result<std::vector<TagRecord>> list_tags(Database& db, TagKind kind) {
  struct State {
    std::string id;
    bool archived;
    bool removed;
  };
  // The kind's states are fetched in one query and matched to the built-ins in memory. A state row
  // whose id is not in the array has no effect.
  auto states = db.query_list(
      "SELECT id,archived,removed FROM builtin_tag_state WHERE kind=?1",
      [](const Statement& row) {
        return State{std::string(row.column_text(0)), row.column_int64(1) != 0, row.column_int64(2) != 0};
      },
      tag_kind_word(kind));
  if (!states) return fail(states.error());
  std::vector<TagRecord> out;
  for (const auto& t : builtin_tags(kind)) {
    // A later row for the same id cannot exist (the key is kind and id).
    auto s = std::find_if(states->begin(), states->end(), [&](const State& st) { return st.id == t.id; });
    if (s != states->end() && s->removed) continue;
    out.push_back({std::string(t.id), std::string(t.label), false, s != states->end() && s->archived});
  }
  auto customs = load_custom_tags(db, kind);
  if (!customs) return fail(customs.error());
  out.insert(out.end(), std::make_move_iterator(customs->begin()), std::make_move_iterator(customs->end()));
  return out;
}

Result<std::vector<std::string>> valid_tag_ids(Database& db, TagKind kind) {
  std::vector<std::string> out;
  for (const auto& t : builtin_tags(kind)) out.emplace_back(t.id);
  auto customs = db.query_list(sql_of(kind).ids, [](const Statement& row) { return std::string(row.column_text(0)); });
  if (!customs) return fail(customs.error());
  out.insert(out.end(), std::make_move_iterator(customs->begin()), std::make_move_iterator(customs->end()));
  return out;
}

Result<std::map<std::string, std::string>> load_mistake_tag_labels(Database& db) {
  std::map<std::string, std::string> out;
  for (const auto& t : kMistakes) out.emplace(t.id, t.label);
  auto customs = db.query_list("SELECT id,label FROM journal_tags", [](const Statement& row) {
    return std::pair(std::string(row.column_text(0)), std::string(row.column_text(1)));
  });
  if (!customs) return fail(customs.error());
  // Custom rows come second and overwrite, so if one had a built-in's id, its label would win. The
  // emplace above would have kept the first entry instead.
  for (auto& [id, label] : *customs) out.insert_or_assign(std::move(id), std::move(label));
  return out;
}

}  // namespace quillmark::core::journal
