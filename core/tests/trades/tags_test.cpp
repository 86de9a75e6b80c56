// Journal tag lists on a real workspace database: kinds, labels, uniqueness, renaming,
// archiving, merging, deleting, the shown list and the ids a trade may carry.
#include <gtest/gtest.h>


#include "core/trades/tags.h"
#include "core/model.h"
#include "testing/db_fixtures.h"

using namespace quillmark::core;
using namespace quillmark::core::journal;

namespace {

// Runs the tag functions against a workspace database opened afresh for each test, so that real
// SQL, triggers and rollbacks take part. The fixture holds the database and a fixed clock; create
// adds custom tags through both, and error_of turns a result into text that can be compared.
// Built-in tags are addressed by fixed ids, while custom ids are random and have to be taken from
// the record that create returns. TagMergeTest adds stored trades on top, because a merge rewrites
// the tag fields that trades carry.
class TagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = quillmark::fixtures::open_memory_workspace();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
    // database that did not open.
    ASSERT_TRUE(opened) << describe_error(opened.error());
    db = std::move(*opened);
  }

  // Returns an empty record when creation fails. The check is EXPECT because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  TagRecord create(TagKind kind, std::string_view label) {
    auto tag = create_custom_tag(db, kind, label, clock);
    EXPECT_TRUE(tag) << describe_error(tag.error());
    // Creation order is by time; keep every tag a moment apart.
    clock.set(clock.now() + std::chrono::seconds(1));
    return tag ? *tag : TagRecord{};
  }

  // Joins the ids in list order, each followed by a space and archived ones marked first, as in
  // "moved-stop(a) ". The trailing space is part of the expected strings.
  std::string ids_of(const std::vector<TagRecord>& tags) {
    std::string out;
    for (const auto& t : tags) out += t.id + (t.archived ? "(a) " : " ");
    return out;
  }

  Database db;
  // 20000 days after 1970-01-01 is 2024-10-04 at midnight UTC, the creation time that a test below
  // expects to find stored.
  FixedClock clock{TimePoint{} + std::chrono::hours(24 * 20000)};
};

// A success becomes "(ok)", so a call that should have been refused shows up as a plain text
// mismatch instead of reading an error that is not there.
std::string error_of(const auto& r) { return r ? std::string("(ok)") : describe_error(r.error()); }

// A missing or empty word falls back to Mistake, but a word that is present must match exactly:
// letter case and a leading space both count.
TEST_F(TagsTest, KindWords) {
  EXPECT_EQ(*tag_kind_from_name(std::nullopt), TagKind::Mistake);
  EXPECT_EQ(*tag_kind_from_name(""), TagKind::Mistake);
  EXPECT_EQ(*tag_kind_from_name("mistake"), TagKind::Mistake);
  EXPECT_EQ(*tag_kind_from_name("context"), TagKind::Context);
  EXPECT_EQ(*tag_kind_from_name("exit"), TagKind::Exit);
  for (const char* bad : {"Mistake", "exits", " context"})
    EXPECT_EQ(error_of(tag_kind_from_name(bad)), "Unknown tag list") << bad;
}

TEST_F(TagsTest, LabelsAreNormalisedAndBounded) {
  EXPECT_EQ(*normalize_tag_label("  Late   entry \t"), "Late entry");
  EXPECT_EQ(*normalize_tag_label(std::string(32, 'a')), std::string(32, 'a'));
  std::string accented;
  for (int i = 0; i < 32; ++i) accented += "é";  // 64 bytes, 32 characters
  EXPECT_EQ(*normalize_tag_label(accented), accented);
  // The lower bound applies after trimming, so blanks alone count as an empty name. The upper
  // bound lies between 32 and 33 characters.
  for (std::string bad : {std::string("   "), std::string(), std::string(33, 'a')})
    EXPECT_EQ(error_of(normalize_tag_label(bad)), "Tag names need 1 to 32 characters") << bad;
}

TEST_F(TagsTest, CreatesCustomTagsWithRandomIdsAndRefusesClashes) {
  TagRecord late = create(TagKind::Mistake, "  Late   entry ");
  EXPECT_EQ(late.label, "Late entry");
  // The prefix "c-" plus 12 lowercase hex digits makes 14 characters.
  EXPECT_EQ(late.id.size(), 14u);
  EXPECT_EQ(late.id.substr(0, 2), "c-");
  EXPECT_EQ(late.id.find_first_not_of("0123456789abcdef", 2), std::string::npos) << late.id;
  EXPECT_TRUE(late.custom);
  EXPECT_FALSE(late.archived);
  auto created = db.query_row("SELECT created FROM journal_tags WHERE id=?1",
                              [](const Statement& r) { return std::string(r.column_text(0)); }, late.id);
  EXPECT_EQ(*created, "2024-10-04T00:00:00+00:00");

  // The built-in tag is removed first to show that its name stays reserved even when the tag is no
  // longer listed.
  ASSERT_TRUE(delete_tag(db, TagKind::Mistake, "entered-early"));
  EXPECT_EQ(error_of(create_custom_tag(db, TagKind::Mistake, "entered EARLY")), "That name matches a built-in tag");
  // Names are compared without regard to letter case, and the message quotes the stored spelling,
  // not the one just typed.
  EXPECT_EQ(error_of(create_custom_tag(db, TagKind::Mistake, "LATE entry")), "A tag called \"Late entry\" already exists");
  // An archived tag still holds its name; only the message differs, pointing to restoring it.
  ASSERT_TRUE(archive_tag(db, TagKind::Mistake, late.id, true));
  EXPECT_EQ(error_of(create_custom_tag(db, TagKind::Mistake, "late ENTRY")),
            "An archived tag is already called \"Late entry\". Restore it instead");
  // A built-in label of another kind is free.
  EXPECT_TRUE(create_custom_tag(db, TagKind::Context, "Stop hit"));
  // Renaming a tag to its own label in other letters passes over its own row.
  EXPECT_TRUE(check_tag_label_unique(db, TagKind::Mistake, "LATE ENTRY", late.id));
}

// Contrasts the ids a trade may carry with the list that is shown: removing a built-in tag takes
// it off the shown list but leaves its id valid, and archiving a tag keeps it in both.
TEST_F(TagsTest, ListsValidIdsAndLabels) {
  TagRecord a = create(TagKind::Mistake, "Late entry");
  TagRecord b = create(TagKind::Mistake, "No stop");
  ASSERT_TRUE(archive_tag(db, TagKind::Mistake, b.id, true));
  ASSERT_TRUE(delete_tag(db, TagKind::Mistake, "oversized"));
  ASSERT_TRUE(archive_tag(db, TagKind::Mistake, "moved-stop", true));

  auto ids = *valid_tag_ids(db, TagKind::Mistake);
  // Eight built-in tags plus two custom ones; the archived and the removed are counted too.
  ASSERT_EQ(ids.size(), 10u);
  const std::vector<std::string> builtins{"entered-early", "chased-entry", "moved-stop",    "oversized",
                                          "exited-early",  "held-too-long", "revenge-fomo", "outside-session"};
  EXPECT_EQ(std::vector(ids.begin(), ids.begin() + 8), builtins);
  // Custom ids are random, so both sides are sorted and the test does not depend on which of the
  // two comes first.
  std::sort(ids.begin() + 8, ids.end());
  auto customs = std::vector{a.id, b.id};
  std::sort(customs.begin(), customs.end());
  EXPECT_EQ(std::vector(ids.begin() + 8, ids.end()), customs);

  EXPECT_EQ(ids_of(*list_tags(db, TagKind::Mistake)),
            "entered-early chased-entry moved-stop(a) exited-early held-too-long revenge-fomo outside-session " + a.id +
                " " + b.id + "(a) ");
  // Archiving or restoring a removed built-in brings it back.
  ASSERT_TRUE(archive_tag(db, TagKind::Mistake, "oversized", false));
  // The restored tag returns to its built-in place, fourth after entered-early, chased-entry and
  // moved-stop, and not to the end.
  EXPECT_EQ(list_tags(db, TagKind::Mistake)->at(3).id, "oversized");

  auto labels = *load_mistake_tag_labels(db);
  EXPECT_EQ(labels.at("oversized"), "Oversized");
  EXPECT_EQ(labels.at(b.id), "No stop");
  // Archived tags keep their labels here, so moved-stop and the second custom tag are among the
  // ten.
  EXPECT_EQ(labels.size(), 10u);

  // Removing the built-in exit tags leaves that list empty, while the context list checked next
  // keeps its own: removals are held per kind.
  for (const char* id : {"target", "stop", "trailing", "early-fear", "early-plan", "time"})
    ASSERT_TRUE(delete_tag(db, TagKind::Exit, id));
  EXPECT_TRUE(list_tags(db, TagKind::Exit)->empty());
  EXPECT_EQ(ids_of(*list_tags(db, TagKind::Context)), "trending ranging news-day high-volatility low-volume ");
}

TEST_F(TagsTest, DeletingAndArchivingCheckTheTradesAndTheTables) {
  TagRecord late = create(TagKind::Mistake, "Late entry");
  TagRecord news = create(TagKind::Exit, "News spike");
  Trade t;
  // The delete calls below name no account, so a trade under any account name has to count as a
  // use.
  t.account = "other-account";
  t.mistakes = {late.id, "oversized"};
  t.exit_reason = news.id;
  ASSERT_TRUE(insert_trade(db, t));
  const std::string used = "This tag is used on 1 trades. Archive or merge it instead";
  EXPECT_EQ(error_of(delete_tag(db, TagKind::Mistake, late.id)), used);
  EXPECT_EQ(error_of(delete_tag(db, TagKind::Mistake, "oversized")), used);
  EXPECT_EQ(error_of(delete_tag(db, TagKind::Exit, news.id)), used);
  EXPECT_TRUE(delete_tag(db, TagKind::Context, "trending"));
  EXPECT_EQ(error_of(delete_tag(db, TagKind::Mistake, "nope")), "Only custom tags can be deleted");
  EXPECT_EQ(error_of(archive_tag(db, TagKind::Mistake, "nope", false)), "Only custom tags can be archived");
  // A custom id of one kind is unknown to another.
  EXPECT_EQ(error_of(archive_tag(db, TagKind::Context, late.id, true)), "Only custom tags can be archived");

  // Emptying the lists directly in the table is enough to free the tag, so use is judged by what
  // the trades hold at the time of the call.
  ASSERT_TRUE(db.execute("UPDATE trades SET mistakes='[]'"));
  EXPECT_TRUE(delete_tag(db, TagKind::Mistake, late.id));
  EXPECT_EQ(load_custom_tags(db, TagKind::Mistake)->size(), 0u);
}

TEST_F(TagsTest, RenamingChecksTheLabelAndOnlyTouchesCustomTags) {
  TagRecord late = create(TagKind::Mistake, "Late entry");
  TagRecord news = create(TagKind::Exit, "News spike");
  // The new name differs from the old only in case and spacing. It does not clash with the tag's
  // own row and is stored in normalised form.
  EXPECT_TRUE(rename_tag(db, TagKind::Mistake, late.id, "  late   Entry "));
  EXPECT_EQ(load_custom_tags(db, TagKind::Mistake)->at(0).label, "late Entry");
  struct Case {
    TagKind kind;
    std::string id, label, error;
  };
  // The label is judged before the id: moved-stop is refused as not custom when the new name is
  // free, but as a name clash when the name is OVERSIZED.
  for (const auto& c : std::vector<Case>{
           {TagKind::Mistake, "moved-stop", "Moved too soon", "Only custom tags can be renamed"},
           {TagKind::Mistake, "moved-stop", "OVERSIZED", "That name matches a built-in tag"},
           {TagKind::Mistake, late.id, " \t ", "Tag names need 1 to 32 characters"},
           {TagKind::Mistake, "c-000000000000", "Anything", "Only custom tags can be renamed"},
           // An id of another kind's table is no custom tag of this kind.
           {TagKind::Context, late.id, "Anything", "Only custom tags can be renamed"},
           {TagKind::Exit, news.id, "target HIT", "That name matches a built-in tag"},
       })
    EXPECT_EQ(error_of(rename_tag(db, c.kind, c.id, c.label)), c.error) << c.id << " " << c.label;
  TagRecord other = create(TagKind::Mistake, "No stop");
  // The message shows the spelling from the first rename, so the refused renames in between left
  // the stored label alone.
  EXPECT_EQ(error_of(rename_tag(db, TagKind::Mistake, other.id, "LATE entry")),
            "A tag called \"late Entry\" already exists");
}

TEST_F(TagsTest, AnUpdateIsWholeOrNothing) {
  TagRecord late = create(TagKind::Mistake, "Late entry");
  // A refused label keeps the archive step from running.
  EXPECT_EQ(error_of(update_tag(db, TagKind::Mistake, late.id, "   ", true)), "Tag names need 1 to 32 characters");
  EXPECT_FALSE(load_custom_tags(db, TagKind::Mistake)->at(0).archived);
  // A rename whose archive step fails is undone with it.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER no_archive BEFORE UPDATE OF archived ON journal_tags BEGIN SELECT RAISE(ABORT,'locked'); END"));
  EXPECT_EQ(error_of(update_tag(db, TagKind::Mistake, late.id, "Early entry", true)), "Database error: locked");
  // In SQLite, RAISE(ABORT) undoes just the failing statement. The old label is back only because
  // the rename was rolled back with it.
  EXPECT_EQ(load_custom_tags(db, TagKind::Mistake)->at(0).label, "Late entry");
  ASSERT_TRUE(db.execute_batch("DROP TRIGGER no_archive"));
  EXPECT_TRUE(update_tag(db, TagKind::Mistake, late.id, "Early entry", true));
  EXPECT_EQ(load_custom_tags(db, TagKind::Mistake)->at(0), (TagRecord{late.id, "Early entry", true, true}));
  // With neither a label nor an archive flag there is nothing to do, and the call succeeds even
  // for an unknown id.
  EXPECT_TRUE(update_tag(db, TagKind::Mistake, "nope", std::nullopt, std::nullopt));
  // Leaving the label out skips the rename, which a built-in tag would refuse, so archiving it
  // this way works.
  EXPECT_TRUE(update_tag(db, TagKind::Mistake, "moved-stop", std::nullopt, true));
  EXPECT_TRUE(list_tags(db, TagKind::Mistake)->at(2).archived);
}

class TagMergeTest : public TagsTest {
 protected:
  // Stores a trade with the given tag fields. Symbol and notes are filled in so that a merge that
  // disturbed other fields would show in the JSON comparison.
  std::int64_t add(std::vector<std::string> mistakes, std::vector<std::string> context = {},
                   std::string exit_reason = "") {
    Trade t;
    t.symbol = "ES";
    t.notes = "kept as written";
    t.mistakes = std::move(mistakes);
    t.context = std::move(context);
    t.exit_reason = std::move(exit_reason);
    EXPECT_TRUE(insert_trade(db, t));
    return db.last_insert_rowid();
  }
  // The tests index this result by the order of their add calls, so they rely on rows being read
  // back in that order.
  std::vector<Trade> trades() { return *read_trade_rows(db); }
};

// The source id is replaced where it stands and later repeats are dropped: {s, chased-entry,
// moved-stop} becomes {moved-stop, chased-entry}. A list without the source is not rebuilt and
// keeps its repeats.
TEST_F(TagMergeTest, MergingRewritesEveryCarrierAndDeletesTheSource) {
  TagRecord s = create(TagKind::Mistake, "Late entry");
  add({s.id, "chased-entry", "moved-stop"});
  add({"chased-entry", s.id});
  add({"oversized", "oversized"}, {s.id});  // the same id in another list stays
  add({s.id, s.id, "held-too-long", "held-too-long"});
  auto before = trades();

  auto merged = merge_tags(db, TagKind::Mistake, s.id, "moved-stop");
  ASSERT_TRUE(merged) << describe_error(merged.error());
  // The result counts rewritten trades, not replaced ids: the fourth trade holds the source twice
  // but adds one, and the third adds none.
  EXPECT_EQ(*merged, 3);
  auto after = trades();
  using L = std::vector<std::string>;
  EXPECT_EQ(after[0].mistakes, (L{"moved-stop", "chased-entry"}));
  EXPECT_EQ(after[1].mistakes, (L{"chased-entry", "moved-stop"}));
  EXPECT_EQ(after[2].mistakes, (L{"oversized", "oversized"}));
  EXPECT_EQ(after[2].context, L{s.id});
  // Repeats of other ids go too once the list is rebuilt.
  EXPECT_EQ(after[3].mistakes, (L{"moved-stop", "held-too-long"}));
  // Nothing but the tag list changes.
  for (std::size_t i = 0; i < after.size(); ++i) {
    // The old list is put back into the new record, so the JSON texts can differ only if some
    // other field changed.
    after[i].mistakes = before[i].mistakes;
    EXPECT_EQ(trade_to_json_text(after[i]), trade_to_json_text(before[i]));
  }
  EXPECT_TRUE(load_custom_tags(db, TagKind::Mistake)->empty());
  EXPECT_EQ(error_of(delete_tag(db, TagKind::Mistake, s.id)), "Only custom tags can be deleted");
}

TEST_F(TagMergeTest, ContextAndExitMergesFollowTheirField) {
  TagRecord calm = create(TagKind::Context, "Calm open");
  TagRecord quiet = create(TagKind::Context, "Quiet");
  TagRecord news = create(TagKind::Exit, "News spike");
  ASSERT_TRUE(archive_tag(db, TagKind::Context, calm.id, true));  // archived sources merge too
  // The target is already in the list, so replacing calm with quiet would give quiet twice; one is
  // kept.
  add({}, {quiet.id, calm.id});
  add({}, {}, news.id);
  // An exit reason is a single string that must equal the id exactly. The trailing space makes
  // this another value, which the merge neither counts nor changes.
  add({}, {}, news.id + " ");
  add({}, {}, "stop");
  EXPECT_EQ(*merge_tags(db, TagKind::Context, calm.id, quiet.id), 1);
  EXPECT_EQ(trades()[0].context, std::vector<std::string>{quiet.id});
  EXPECT_EQ(*merge_tags(db, TagKind::Exit, news.id, "time"), 1);
  auto t = trades();
  EXPECT_EQ(t[1].exit_reason, "time");
  EXPECT_EQ(t[2].exit_reason, news.id + " ");
  EXPECT_EQ(t[3].exit_reason, "stop");
  // A source no trade carries is deleted all the same.
  TagRecord unused = create(TagKind::Exit, "Unused");
  EXPECT_EQ(*merge_tags(db, TagKind::Exit, unused.id, "stop"), 0);
  EXPECT_TRUE(load_custom_tags(db, TagKind::Exit)->empty());
}

TEST_F(TagMergeTest, RefusedMergesChangeNothing) {
  TagRecord s = create(TagKind::Mistake, "Late entry");
  TagRecord exit_tag = create(TagKind::Exit, "News spike");
  add({s.id, "oversized"});
  // This works because the trade carries only the custom tag and oversized. It sets up the last
  // check, where the removed tag is the merge target.
  ASSERT_TRUE(delete_tag(db, TagKind::Mistake, "entered-early"));
  auto before = trades();
  struct Case {
    TagKind kind;
    std::string source, target, error;
  };
  for (const auto& c : std::vector<Case>{
           {TagKind::Mistake, s.id, s.id, "Choose a different tag to merge into"},
           {TagKind::Mistake, "oversized", "moved-stop", "Only custom tags can be merged into another tag"},
           {TagKind::Mistake, exit_tag.id, "moved-stop", "Only custom tags can be merged into another tag"},
           {TagKind::Mistake, s.id, "nope", "Unknown tag to merge into"},
           {TagKind::Mistake, s.id, exit_tag.id, "Unknown tag to merge into"},
       })
    EXPECT_EQ(error_of(merge_tags(db, c.kind, c.source, c.target)), c.error) << c.source << " " << c.target;
  // Refused merges must not leave a transaction open, or later calls on this connection would run
  // inside it.
  EXPECT_FALSE(db.in_transaction());
  // A write that fails halfway is rolled back with the rest.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER no_delete BEFORE DELETE ON journal_tags BEGIN SELECT RAISE(ABORT,'locked'); END"));
  // The trigger blocks the deletion of the source tag, so the merge cannot complete. The checks
  // below need both halves intact: the trade as it was and the tag still in its table.
  EXPECT_EQ(error_of(merge_tags(db, TagKind::Mistake, s.id, "moved-stop")), "Database error: locked");
  auto after = trades();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(trade_to_json_text(after[0]), trade_to_json_text(before[0]));
  EXPECT_EQ(load_custom_tags(db, TagKind::Mistake)->size(), 1u);
  // A removed built-in is still a target: trades may carry it.
  ASSERT_TRUE(db.execute_batch("DROP TRIGGER no_delete"));
  EXPECT_EQ(*merge_tags(db, TagKind::Mistake, s.id, "entered-early"), 1);
  EXPECT_EQ(trades()[0].mistakes, (std::vector<std::string>{"entered-early", "oversized"}));
}

}  // namespace
