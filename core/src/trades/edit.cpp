/*
 * Lays an edit object over the JSON form of each listed trade, rebuilds the trade and writes its
 * row, all inside one transaction. patch_trades opens the transaction and runs patch_one per row,
 * which sends each value through check_field to a rule in kFieldRules or to plain. The rules share
 * one FieldContext, so a tag list read for the first trade serves the later ones. trade_from_json
 * then catches wrong types the rules let through, and after_edit settles the fields that depend on
 * each other before update_trade writes. A failure at any step returns before the commit.
 */
#include "core/trades/edit.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/trades/tags.h"
#include "core/journal_rows.h"
#include "core/model.h"
#include "core/pnl.h"
#include "core/sql.h"
#include "core/text.h"
#include "core/trade_journal.h"
#include "core/trades/store.h"

namespace quillmark::core {

namespace bj = boost::json;

namespace {

// What a field rule may look at besides the value: the tag lists (each read at most once
// per call) and the trade's value of the key before the edit.
class FieldContext {
 public:
  explicit FieldContext(Database& db) : db_(db) {}

  // The kind's numeric value is the slot index, so a new TagKind needs the array of three to grow
  // with it. A failed read leaves the slot empty and is not remembered. The returned pointer
  // refers into this object and must not outlive it.
  Result<const std::vector<std::string>*> valid_ids(journal::TagKind kind) {
    auto& slot = ids_[static_cast<std::size_t>(kind)];
    if (!slot) {
      auto ids = journal::valid_tag_ids(db_, kind);
      if (!ids) return fail(ids.error());
      slot = std::move(*ids);
    }
    return &*slot;
  }

  // Null when the trade's JSON has no such key. It points into the object being edited, so
  // patch_one sets it afresh before each check, and it is stale once that object changes.
  const bj::value* current = nullptr;

 private:
  Database& db_;
  std::array<std::optional<std::vector<std::string>>, 3> ids_;
};

using Checked = Result<bj::value>;

// JSON keeps 5, a large unsigned value and 5.0 as three different kinds; all become a double here.
// Nothing is parsed from text, so the string "5" gives nullopt, as do booleans and null.
std::optional<double> number_of(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::int64: return static_cast<double>(v.get_int64());
    case bj::kind::uint64: return static_cast<double>(v.get_uint64());
    case bj::kind::double_: return v.get_double();
    default: return std::nullopt;
  }
}

constexpr std::string_view kNotNumbers = "Prices, quantity, multiplier and fees must be numbers";

// Null clears the field and zero is refused, so a stored 0 can't stand for "not known". The finite
// check comes first because NaN would pass the `<= 0` test.
Checked positive_number(const bj::value& v, FieldContext&) {
  if (v.is_null()) return bj::value(nullptr);
  auto n = number_of(v);
  if (!n || !std::isfinite(*n)) return invalid(std::string(kNotNumbers));
  if (*n <= 0) return invalid("Prices, quantity and multiplier must be above zero");
  return bj::value(*n);
}

// Unlike positive_number, this lets 0 through: a trade without fees is valid, and it stays
// distinct from null.
Checked fees(const bj::value& v, FieldContext&) {
  if (v.is_null()) return bj::value(nullptr);
  auto n = number_of(v);
  if (!n || !std::isfinite(*n)) return invalid(std::string(kNotNumbers));
  if (*n < 0) return invalid("Fees cannot be negative");
  return bj::value(*n);
}

// An empty string clears the field just as null does; any other string is refused, even one that
// spells a number.
Checked stop_or_target(const bj::value& v, FieldContext&) {
  if (v.is_null() || (v.is_string() && v.get_string().empty())) return bj::value(nullptr);
  auto n = number_of(v);
  if (!n || !std::isfinite(*n) || *n <= 0) return invalid("Stop and target must be prices above zero");
  return bj::value(*n);
}

Checked quality(const bj::value& v, FieldContext&) {
  if (v.is_null() || (v.is_string() && v.get_string().empty())) return bj::value(0.0);
  auto n = number_of(v);
  if (!n) return invalid("Quality must be numeric");
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // 3 passes; 3.5 fails because its floor is 3; 6 fails the range.
  if (!(*n >= 0 && *n <= 5) || std::floor(*n) != *n) return invalid("Quality must be an integer from 0 to 5");
  return bj::value(*n);
}

// Never refuses a value: anything that is not a string becomes the empty side, and normalize_side
// decides the rest.
Checked side(const bj::value& v, FieldContext&) {
  if (!v.is_string()) return bj::value("");
  return bj::value(normalize_side(v.get_string()));
}

// Three states are kept apart: true, false and null for unanswered. Booleans go through as they
// are, while the words yes and no are turned into booleans, so the trade never holds the text.
Checked risk(const bj::value& v, FieldContext&) {
  if (v.is_null() || v.is_bool()) return v;
  if (v.is_string()) {
    std::string word = text::ascii_lower(v.get_string());
    if (word == "yes") return bj::value(true);
    if (word == "no") return bj::value(false);
    if (word.empty()) return bj::value(nullptr);
  }
  return invalid("Risk must be Yes, No, or unanswered");
}

// A text that is trimmed, lower-cased and must be one of `words` or empty.
Checked choice(const bj::value& v, std::initializer_list<std::string_view> words, std::string_view message) {
  std::string word = v.is_string() ? text::ascii_lower(text::trim(v.get_string())) : std::string();
  if (word.empty() || std::find(words.begin(), words.end(), word) != words.end()) return bj::value(word);
  return invalid(std::string(message));
}

Checked plan(const bj::value& v, FieldContext&) {
  return choice(v, {"yes", "partly", "no"}, "Plan must be Yes, Partly, No, or unanswered");
}

Checked mindset(const bj::value& v, FieldContext&) {
  return choice(v, {"calm", "hesitant", "impulsive", "tilted"},
                "Mindset must be Calm, Hesitant, Impulsive, Tilted, or unanswered");
}

Checked outcome_override(const bj::value& v, FieldContext&) {
  if (v.is_null()) return bj::value(nullptr);
  if (v.is_string()) {
    std::string_view word = text::trim(v.get_string());
    if (word.empty() || word == "auto") return bj::value(nullptr);
    if (word == "breakeven" || word == "not_breakeven") return bj::value(word);
  }
  return invalid("Outcome must be Auto, Breakeven or Not breakeven");
}

// A blank id returns before the tag list is read, so clearing the reason needs no database access.
Checked exit_reason(const bj::value& v, FieldContext& ctx) {
  std::string_view id = v.is_string() ? text::trim(v.get_string()) : std::string_view();
  if (id.empty()) return bj::value("");
  auto valid = ctx.valid_ids(journal::TagKind::Exit);
  if (!valid) return fail(valid.error());
  if (std::find((*valid)->begin(), (*valid)->end(), id) == (*valid)->end()) return invalid("Unknown exit reason");
  return bj::value(id);
}

// A list of tag ids of one kind: each must be valid, repeats are dropped, at most 20 stay.
Checked tag_list(const bj::value& v, FieldContext& ctx, journal::TagKind kind, std::string_view word) {
  if (v.is_null()) return bj::value(bj::array());
  if (!v.is_array()) return fail(tags_not_list_error(word));
  const auto& items = v.get_array();
  for (const auto& item : items)
    if (!item.is_string()) return invalid(capitalize_first(word) + " tags must be tag IDs");
  // Read only after every item has proved to be a string, so a malformed list is refused without
  // touching the database and the get_string calls below can't fail.
  auto valid = ctx.valid_ids(kind);
  if (!valid) return fail(valid.error());
  bj::array kept;
  // Holds views into the strings of `v`, which outlives this call.
  std::unordered_set<std::string_view> seen;
  for (const auto& item : items) {
    std::string_view id = item.get_string();
    if (std::find((*valid)->begin(), (*valid)->end(), id) == (*valid)->end())
      return invalid("Unknown " + std::string(word) + " tag");
    // The first occurrence keeps its place, so the trader's order survives: a, b, a is stored as
    // a, b.
    if (seen.insert(id).second) kept.emplace_back(id);
  }
  // Counted after repeats are dropped: 22 ids with two repeats leave 20 and pass.
  if (kept.size() > 20) return invalid("Use up to 20 " + std::string(word) + " tags per trade");
  return bj::value(std::move(kept));
}

Checked mistakes(const bj::value& v, FieldContext& ctx) { return tag_list(v, ctx, journal::TagKind::Mistake, "mistake"); }
Checked context(const bj::value& v, FieldContext& ctx) {
  return tag_list(v, ctx, journal::TagKind::Context, "market condition");
}

Checked confluences(const bj::value& v, FieldContext&) {
  if (v.is_null()) return bj::value(bj::array());
  return v;  // a list of texts, checked when the trade is rebuilt
}

// Any other field: null clears it (a text becomes "", anything else null); other values go
// through as given and are type-checked when the trade is rebuilt.
Checked plain(const bj::value& v, FieldContext& ctx) {
  // The old value decides the cleared form, because a text field needs "" where an optional one
  // needs null. A key the trade's JSON lacks counts as not text and gets null.
  if (v.is_null()) return ctx.current && ctx.current->is_string() ? bj::value("") : bj::value(nullptr);
  return v;
}

struct FieldRule {
  std::string_view key;
  Checked (*check)(const bj::value&, FieldContext&);
};

// Keys are the trade's JSON names. A key missing here is not refused but falls through to plain,
// so a field that needs a range or word check must be listed.
constexpr FieldRule kFieldRules[] = {
    {"qty", positive_number},       {"entry", positive_number},      {"exit", positive_number},
    {"multiplier", positive_number}, {"fees", fees},                  {"initialStop", stop_or_target},
    {"target", stop_or_target},     {"entryQuality", quality},       {"exitQuality", quality},
    {"side", side},                 {"riskFollowed", risk},          {"planFollowed", plan},
    {"mindset", mindset},           {"outcomeOverride", outcome_override}, {"exitReason", exit_reason},
    {"mistakes", mistakes},         {"context", context},            {"confluences", confluences},
};

Checked check_field(std::string_view key, const bj::value& v, FieldContext& ctx) {
  for (const auto& rule : kFieldRules)
    if (rule.key == key) return rule.check(v, ctx);
  return plain(v, ctx);
}

// Strategy name (trimmed, lower-cased) -> its confluences; a later strategy of the same
// name wins.
using ConfluenceMap = std::unordered_map<std::string, std::vector<std::string>>;

// Filled in place: g++ 12 in a release build mistakes the error text of an inlined
// Result<ConfluenceMap> for memory that was never allocated.
Status read_confluence_map(Database& db, std::optional<ConfluenceMap>& out) {
  auto strategies = load_strategies(db);
  if (!strategies) return fail(std::move(strategies.error()));
  // Set even when there are no strategies, since after_edit takes a filled optional as the order
  // to grade again.
  out.emplace();
  for (auto& s : *strategies) out->insert_or_assign(text::to_lower(text::trim(s.name)), std::move(s.confluences));
  return {};
}

// Looks the setup up under the same trimmed, lower-cased form that read_confluence_map stores. No
// ticks, an unknown setup or a strategy without confluences all give no grade.
std::string setup_grade(const Trade& t, const ConfluenceMap& strategies) {
  if (t.confluences.empty()) return "";
  auto found = strategies.find(text::to_lower(text::trim(t.setup)));
  if (found == strategies.end() || found->second.empty()) return "";
  // Counts the strategy's confluences found on the trade, so extra ones on the trade neither help
  // nor hurt. With three in the strategy, three ticked give "A+", one or two give "B", none gives
  // "".
  std::size_t ticked = std::count_if(found->second.begin(), found->second.end(), [&](const std::string& c) {
    return std::find(t.confluences.begin(), t.confluences.end(), c) != t.confluences.end();
  });
  if (ticked == 0) return "";
  return ticked == found->second.size() ? "A+" : "B";
}

// The rules that keep a trade consistent after any edit, in their order.
Status after_edit(Trade& t, const bj::object& edit, const std::optional<ConfluenceMap>& strategies) {
  // Tests the rebuilt trade and not the edit, so setting the plan to "yes" alone is refused while
  // older mistake tags remain.
  if (t.plan_followed == "yes" && !t.mistakes.empty())
    return invalid("Mistake tags apply when the plan was followed partly or not at all");
  std::erase_if(t.flags, [&](const std::string& flag) { return !keep_flag_after_edit(edit, flag); });
  if (text::trim(t.symbol).empty()) t.flags.emplace_back("missing-symbol");
  // The key's presence counts, not a change of value: sending the same net P&L again still marks
  // it as manual.
  if (edit.contains("netPnl")) t.pnl_source = t.net_pnl ? "manual-net" : "";
  // Runs after the edit is laid over, so an edited date lasts only on a trade whose entry time is
  // empty.
  if (!t.entry_time.empty()) t.date = t.entry_time;
  if (strategies) t.setup_grade = setup_grade(t, *strategies);
  return {};
}

// Works on a JSON copy, so a refused key or value leaves the row unwritten. An empty edit object
// still passes through after_edit and rewrites the row.
Status patch_one(Database& db, std::int64_t row_index, const bj::object& edit,
                 std::span<const std::string_view> editable, FieldContext& ctx,
                 const std::optional<ConfluenceMap>& strategies) {
  auto stored = read_trade_row(db, row_index);
  if (!stored) return fail(stored.error());
  if (!*stored) return invalid("Trade no longer exists");
  bj::object object = trade_to_json(**stored);
  for (const auto& member : edit) {
    std::string_view key = member.key();
    if (std::find(editable.begin(), editable.end(), key) == editable.end())
      return invalid("Field not editable: " + std::string(key));
    ctx.current = object.if_contains(key);
    auto value = check_field(key, member.value(), ctx);
    if (!value) return fail(value.error());
    object[key] = std::move(*value);
  }
  auto trade = trade_from_json(object);
  if (!trade) return fail(trade.error());
  if (auto ok = after_edit(*trade, edit, strategies); !ok) return ok;
  return update_trade(db, *trade);
}

}  // namespace

Result<std::int64_t> patch_trades(Database& db, std::span<const std::int64_t> row_indices, const bj::value& edit,
                                  std::span<const std::string_view> editable) {
  if (row_indices.empty()) return invalid("Select at least one trade");
  if (!edit.is_object()) return invalid("Expected a journal object");
  const bj::object& changes = edit.get_object();

  // Stays empty unless the edit touches an input of the grade; after_edit then leaves the stored
  // grade alone. Read once here for all rows.
  std::optional<ConfluenceMap> strategies;
  if (changes.contains("setup") || changes.contains("confluences")) {
    if (auto s = read_confluence_map(db, strategies); !s) return fail(std::move(s.error()));
  }

  // Every early return below drops `tx` uncommitted, which undoes the rows already updated in this
  // call.
  auto tx = Transaction::begin(db);
  if (!tx) return fail(tx.error());
  FieldContext ctx(db);
  std::unordered_set<std::int64_t> taken;
  for (std::int64_t row_index : row_indices) {
    // A trade leaves the working set once edited, so a row listed twice is gone the second time.
    if (!taken.insert(row_index).second) return invalid("Trade no longer exists");
    if (auto ok = patch_one(db, row_index, changes, editable, ctx, strategies); !ok) return fail(ok.error());
  }
  if (auto done = tx->commit(); !done) return fail(done.error());
  return static_cast<std::int64_t>(row_indices.size());
}

}  // namespace quillmark::core
