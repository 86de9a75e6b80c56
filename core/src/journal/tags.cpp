/*
 * Keeps three separate tag lists, each made of built-in tags compiled into the program and custom
 * tags in a table of its own. Built-in tags have no row in those tables; their archived and
 * removed flags live in builtin_tag_state, and list_tags lays these over the constants. Changes
 * therefore branch on is_builtin: a built-in gets its state row written, a custom tag has its own
 * row changed. Creating a tag runs through label normalising and the uniqueness check before
 * anything is inserted.
 */
#include "core/journal/tags.h"

#include <algorithm>
#include <array>

#include "core/ids.h"
#include "core/model.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::journal {

namespace {

// The id is what trades and builtin_tag_state store, and the label is only shown. Changing an id
// would cut existing trades and saved states off from the tag; changing a label would not.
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
  // All three tables take the same parameters: id, label and creation time for insert, id and flag
  // for archive, id for remove. The insert names no columns, so it relies on the table order id,
  // label, archived, created, and a new tag starts unarchived.
  std::string_view insert;
  std::string_view archive;
  std::string_view remove;
  std::string_view list;
  std::string_view ids;
};

// The statements are static, so the returned reference stays valid after the call. Mistake leaves
// the switch and shares the final return.
const KindSql& sql_of(TagKind kind) {
  static const KindSql mistake{
      "INSERT INTO journal_tags VALUES (?1,?2,0,?3)",
      "UPDATE journal_tags SET archived=?2 WHERE id=?1",
      "DELETE FROM journal_tags WHERE id=?1",
      "SELECT id,label,archived FROM journal_tags ORDER BY created,id",
      "SELECT id FROM journal_tags",
  };
  static const KindSql context{
      "INSERT INTO context_tags VALUES (?1,?2,0,?3)",
      "UPDATE context_tags SET archived=?2 WHERE id=?1",
      "DELETE FROM context_tags WHERE id=?1",
      "SELECT id,label,archived FROM context_tags ORDER BY created,id",
      "SELECT id FROM context_tags",
  };
  static const KindSql exit{
      "INSERT INTO exit_reason_tags VALUES (?1,?2,0,?3)",
      "UPDATE exit_reason_tags SET archived=?2 WHERE id=?1",
      "DELETE FROM exit_reason_tags WHERE id=?1",
      "SELECT id,label,archived FROM exit_reason_tags ORDER BY created,id",
      "SELECT id FROM exit_reason_tags",
  };
  switch (kind) {
    case TagKind::Context: return context;
    case TagKind::Exit: return exit;
    case TagKind::Mistake: break;
  }
  return mistake;
}

bool is_builtin(TagKind kind, std::string_view id) {
  auto tags = builtin_tags(kind);
  // Looks only at the constants, so a built-in tag that was archived or removed still counts as
  // built-in.
  return std::any_of(tags.begin(), tags.end(), [&](const BuiltinTag& t) { return t.id == id; });
}

// Whether the trade carries the tag in the kind's field.
bool carries(const Trade& t, TagKind kind, std::string_view id) {
  // Mistakes and context hold lists of ids, while the exit reason is a single id compared
  // directly.
  switch (kind) {
    case TagKind::Mistake: return std::find(t.mistakes.begin(), t.mistakes.end(), id) != t.mistakes.end();
    case TagKind::Context: return std::find(t.context.begin(), t.context.end(), id) != t.context.end();
    case TagKind::Exit: return t.exit_reason == id;
  }
  return false;
}

}  // namespace

// These words are also the stored kind in builtin_tag_state, so changing one would lose the states
// saved under it. tag_kind_from_name must accept the same words.
std::string_view tag_kind_word(TagKind kind) {
  switch (kind) {
    case TagKind::Context: return "context";
    case TagKind::Exit: return "exit";
    case TagKind::Mistake: break;
  }
  return "mistake";
}

// The span points at constant arrays that live as long as the program, so callers may keep it.
std::span<const BuiltinTag> builtin_tags(TagKind kind) {
  switch (kind) {
    case TagKind::Context: return kContext;
    case TagKind::Exit: return kExitReasons;
    case TagKind::Mistake: break;
  }
  return kMistakes;
}

Result<TagKind> tag_kind_from_name(std::optional<std::string_view> word) {
  // A missing or empty word means the mistake list; only a non-empty unknown word is an error.
  if (!word || word->empty() || *word == "mistake") return TagKind::Mistake;
  if (*word == "context") return TagKind::Context;
  if (*word == "exit") return TagKind::Exit;
  return invalid("Unknown tag list");
}

Result<std::string> normalize_tag_label(std::string_view label) {
  std::string out = text::collapse_white_space(label);
  // The length is checked after white space is collapsed, so extra spaces do not use up the limit,
  // and a label of nothing but spaces is refused.
  std::size_t n = text::char_count(out);
  if (n == 0 || n > 32) return invalid("Tag names need 1 to 32 characters");
  return out;
}

// Compares in lower case within one kind, so the same name may exist in two different lists.
// Built-in names stay reserved even when archived or removed, because the constants are checked
// and not their states.
Status check_tag_label_unique(Database& db, TagKind kind, std::string_view label,
                              std::optional<std::string_view> skip_id) {
  const std::string wanted = text::to_lower(label);
  for (const auto& t : builtin_tags(kind))
    if (text::to_lower(t.label) == wanted) return invalid("That name matches a built-in tag");
  auto customs = load_custom_tags(db, kind);
  if (!customs) return fail(customs.error());
  for (const auto& t : *customs) {
    // Leaves out the tag named by skip_id, so a tag does not clash with its own label.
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
  std::string hex;
  // Takes the first 12 characters of the UUID that are not dashes: 123e4567-e89b-... becomes
  // "c-123e4567e89b". No built-in id starts with "c-", so a custom id cannot be mistaken for one.
  for (char c : *uuid)
    if (c != '-' && hex.size() < 12) hex += c;
  TagRecord tag{"c-" + hex, std::move(*normal), true, false};
  auto inserted = db.execute(sql_of(kind).insert, tag.id, tag.label, rfc3339_utc(clock.now()));
  if (!inserted) return fail(inserted.error());
  return tag;
}

// Writes both flags each time, creating the row on first use. A caller that means to change one
// flag also sets the other.
Status upsert_builtin_tag_state(Database& db, TagKind kind, std::string_view id, bool archived, bool removed) {
  auto done = db.execute(
      "INSERT INTO builtin_tag_state(kind,id,archived,removed) VALUES (?1,?2,?3,?4) "
      "ON CONFLICT(kind,id) DO UPDATE SET archived=?3, removed=?4",
      tag_kind_word(kind), id, archived ? 1 : 0, removed ? 1 : 0);
  if (!done) return fail(done.error());
  return {};
}

Status archive_tag(Database& db, TagKind kind, std::string_view id, bool archived) {
  // Passing removed as false means that archiving or restoring a deleted built-in tag also brings
  // it back into list_tags.
  if (is_builtin(kind, id)) return upsert_builtin_tag_state(db, kind, id, archived, false);
  auto changed = db.execute(sql_of(kind).archive, id, archived ? 1 : 0);
  if (!changed) return fail(changed.error());
  // No changed row means the id is neither built-in nor in this kind's table.
  if (*changed == 0) return invalid("Only custom tags can be archived");
  return {};
}

Status delete_tag(Database& db, TagKind kind, std::string_view id) {
  auto trades = read_trade_rows(db);
  if (!trades) return fail(trades.error());
  // Usage is counted before the branch, so a built-in tag in use cannot be removed either. Each
  // trade counts once, and only the field belonging to this kind is searched.
  auto used = std::count_if(trades->begin(), trades->end(), [&](const Trade& t) { return carries(t, kind, id); });
  if (used > 0)
    return invalid("This tag is used on " + std::to_string(used) + " trades. Archive or merge it instead");
  // A built-in tag has no row to delete, so it is marked removed and list_tags then leaves it out.
  if (is_builtin(kind, id)) return upsert_builtin_tag_state(db, kind, id, false, true);
  auto deleted = db.execute(sql_of(kind).remove, id);
  if (!deleted) return fail(deleted.error());
  if (*deleted == 0) return invalid("Only custom tags can be deleted");
  return {};
}

Result<std::vector<TagRecord>> load_custom_tags(Database& db, TagKind kind) {
  return db.query_list(sql_of(kind).list, [](const Statement& row) {
    return TagRecord{std::string(row.column_text(0)), std::string(row.column_text(1)), true, row.column_int64(2) != 0};
  });
}

// Returns built-in tags in the order they are declared, then custom tags by creation time.
// Archived tags are included with their flag set; removed built-in tags are left out.
Result<std::vector<TagRecord>> list_tags(Database& db, TagKind kind) {
  struct State {
    std::string id;
    bool archived;
    bool removed;
  };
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
    // Without a state row, a built-in tag counts as neither archived nor removed.
    out.push_back({std::string(t.id), std::string(t.label), false, s != states->end() && s->archived});
  }
  auto customs = load_custom_tags(db, kind);
  if (!customs) return fail(customs.error());
  out.insert(out.end(), std::make_move_iterator(customs->begin()), std::make_move_iterator(customs->end()));
  return out;
}

// Reads no archived or removed state, so the ids of archived tags and removed built-in tags remain
// in the result.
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
  // On an equal id the custom label replaces the built-in one. Archived tags are included, so
  // their ids still resolve to a label.
  for (auto& [id, label] : *customs) out.insert_or_assign(std::move(id), std::move(label));
  return out;
}

}  // namespace quillmark::core::journal
