// Journal tags: the three kinds a trade carries (mistakes, market context, the reason it was
// closed), each with a fixed list of built-in tags and a table of the trader's own. Owns the
// kind words, the built-in rows, the custom tables, the per-workspace state of built-ins
// (archived, removed) and every rule about creating, renaming checks, archiving and deleting
// tags, the tag lists shown, and the ids a trade may carry.
//
// Every operation takes the open connection and runs its statements in the caller's
// transaction, if any, except update_tag and merge_tags, which are whole changes and open
// their own; failures are validation errors with the trader's text, or the database
// error. Table names come only from the fixed kind table, never from input.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"

namespace quillmark::core {

class Database;

namespace journal {

enum class TagKind { Mistake = 0, Context = 1, Exit = 2 };

// "mistake", "context" or "exit": the kind word of commands and of builtin_tag_state.
std::string_view tag_kind_word(TagKind kind);

struct BuiltinTag {
  std::string_view id;
  std::string_view label;
};
// The kind's built-in tags in their fixed order.
std::span<const BuiltinTag> builtin_tags(TagKind kind);

// One tag as the lists hand it out.
struct TagRecord {
  std::string id;
  std::string label;
  bool custom = false;
  bool archived = false;
  bool operator==(const TagRecord&) const = default;
};

// The kind for a kind word: absent, "" and "mistake" give Mistake, "context" Context,
// "exit" Exit (exact case); anything else fails with "Unknown tag list".
Result<TagKind> tag_kind_from_name(std::optional<std::string_view> word);

// The label as stored: runs of white space become one space, none at the ends. Fails with
// "Tag names need 1 to 32 characters" when that leaves no character or more than 32.
Result<std::string> normalize_tag_label(std::string_view label);

// Refuses a normalised label that another tag of the kind already has, ignoring case:
// "That name matches a built-in tag" (built-ins count whatever their state), else
// "A tag called "{label}" already exists" or, for an archived custom tag, "An archived tag
// is already called "{label}". Restore it instead" (the stored label of the first custom
// row that matches). The custom tag `skip_id` (the one being renamed) is passed over.
Status check_tag_label_unique(Database& db, TagKind kind, std::string_view label,
                              std::optional<std::string_view> skip_id = std::nullopt);

// Creates an active custom tag with id "c-" and 12 random lower-case hex digits, created
// now (UTC, from `clock`). Fails with the label and uniqueness messages.
Result<TagRecord> create_custom_tag(Database& db, TagKind kind, std::string_view label,
                                    const Clock& clock = default_clock());

// Archives (true) or restores (false) a tag. A built-in is shown again even when it was
// removed. Fails with "Only custom tags can be archived" for an id of neither sort.
Status archive_tag(Database& db, TagKind kind, std::string_view id, bool archived);

// Deletes a tag no trade of any account carries: "This tag is used on {n} trades. Archive or
// merge it instead" otherwise. A built-in is only hidden from the list; a custom row is
// deleted ("Only custom tags can be deleted" when there is none).
Status delete_tag(Database& db, TagKind kind, std::string_view id);

// Gives a custom tag a new label: cleaned as normalize_tag_label does and checked against
// every other tag of the kind (its own row left out, so a change of case is allowed).
// Fails with the label and uniqueness messages, or "Only custom tags can be renamed" when
// no custom row has the id (built-ins keep their fixed labels).
Status rename_tag(Database& db, TagKind kind, std::string_view id, std::string_view label);

// One edit of a tag from the tag manager: the rename when a label is given, then the
// archive or restore when a state is given, both in one transaction, so a refused step
// leaves the tag as it was. With neither given it changes nothing and succeeds.
Status update_tag(Database& db, TagKind kind, std::string_view id, std::optional<std::string_view> label,
                  std::optional<bool> archived);

// Folds the custom tag `source` into `target` (a built-in or custom id of the kind) on
// every trade that carries it, then deletes the source's row, all in one transaction.
// A list that held the source gets the target in its place and loses repeats (the target
// stands where the first of the two stood); an exit reason changes only when it is the
// source exactly. Returns the number of trades rewritten (0 still deletes the source).
// Fails before anything opens with "Choose a different tag to merge into" when the two ids
// are the same; with "Only custom tags can be merged into another tag" when the source is
// no custom row, "Unknown tag to merge into" when the kind knows no such target; any
// failure leaves every trade and tag as it was.
Result<std::int64_t> merge_tags(Database& db, TagKind kind, std::string_view source, std::string_view target);

// Writes a built-in's state, both flags together.
Status upsert_builtin_tag_state(Database& db, TagKind kind, std::string_view id, bool archived, bool removed);

// The tag list of a kind: the built-ins not removed, in their order, then the custom tags
// in creation order; archived tags included, marked.
Result<std::vector<TagRecord>> list_tags(Database& db, TagKind kind);

// The custom tags of a kind in creation order.
Result<std::vector<TagRecord>> load_custom_tags(Database& db, TagKind kind);

// The ids a trade may carry for the kind: every built-in id in order, whatever its state,
// then every custom id (archived included), so no trade becomes invalid when a tag is
// archived or removed.
Result<std::vector<std::string>> valid_tag_ids(Database& db, TagKind kind);

// Mistake tag id -> label: the built-ins whatever their state, then every custom row.
Result<std::map<std::string, std::string>> load_mistake_tag_labels(Database& db);

}  // namespace journal
}  // namespace quillmark::core
