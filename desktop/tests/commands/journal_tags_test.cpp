// The tag commands as the tag manager sends them: creating, renaming, archiving, merging
// and deleting tags of the three lists, with the replies the page reads.
#include <gtest/gtest.h>

#include "core/journal/tags.h"
#include "desktop_testing/workspace.h"

namespace quillmark::desktop {
namespace {

namespace journal = core::journal;

// The id in a created tag's reply: "c-" and 12 lower-case hexadecimal digits.
std::string created_id(const std::string& reply) {
  const std::string head = R"(ok:{"id":")";
  // After the head come 14 characters of id and the closing quote, hence 15; the size is checked
  // first so that the reads below stay inside the string.
  if (reply.rfind(head, 0) != 0 || reply.size() < head.size() + 15) return "";
  std::string id = reply.substr(head.size(), 14);
  // The digit search starts at position 2, since the hyphen of the prefix is not a hexadecimal
  // digit. Each failure returns an empty string, which the callers test for.
  if (id.rfind("c-", 0) != 0 || id.find_first_not_of("0123456789abcdef", 2) != std::string::npos) return "";
  if (reply[head.size() + 14] != '"') return "";
  return id;
}

// Changes tags through run() and then reads the database directly to see what was stored. tags()
// and trades() hold the state lock only for their own read; keeping it longer would get in the way
// of the next command, which needs the same lock. add() inserts trades that carry tag ids, so
// merges and deletions have something to act on.
class JournalTagCommandsTest : public testing::WorkspaceTest {
 protected:
  // Creates a tag and returns its id.
  std::string create(const std::string& label, const std::string& kind = "mistake") {
    std::string reply = run("create_journal_tag", R"({"label":")" + label + R"(","kind":")" + kind + R"("})");
    std::string id = created_id(reply);
    EXPECT_FALSE(id.empty()) << reply;
    return id;
  }
  std::vector<journal::TagRecord> tags(journal::TagKind kind = journal::TagKind::Mistake) {
    auto guard = app_.values().find<AppState>()->lock();
    return *journal::list_tags(guard->db(), kind);
  }
  std::int64_t add(std::vector<std::string> mistakes, std::string exit_reason = "") {
    core::Trade t;
    t.symbol = "ES";
    t.mistakes = std::move(mistakes);
    t.exit_reason = std::move(exit_reason);
    return insert(t);
  }
  std::vector<core::Trade> trades() {
    auto guard = app_.values().find<AppState>()->lock();
    return *core::read_trade_rows(guard->db());
  }
};

TEST_F(JournalTagCommandsTest, CreatesTagsInTheChosenList) {
  // With no kind the tag goes to the mistake list. Outer spaces are trimmed and inner runs shrink
  // to one, so the label is stored as "Late entry".
  const std::string reply = run("create_journal_tag", R"({"label":"  Late   entry "})");
  const std::string id = created_id(reply);
  ASSERT_FALSE(id.empty()) << reply;
  EXPECT_EQ(reply, R"(ok:{"id":")" + id + R"(","label":"Late entry","custom":true,"archived":false})");
  std::string wide;
  // Each é takes two bytes in UTF-8, so this name is 64 bytes long but 32 characters; it is
  // accepted because the limit counts characters.
  for (int i = 0; i < 32; ++i) wide += "é";
  struct Case {
    std::string args, reply;  // reply "" when created
  };
  // The cases share one workspace, and the tags they create add up for the counts below. An empty
  // or null kind falls back to the mistake list, while "Exit" is refused because kinds are matched
  // with their case. A name clashes only within its own list: "oversized" is refused among
  // mistakes and accepted as a context tag.
  for (const auto& c : std::vector<Case>{
           {R"({"label":"    "})", "error:Tag names need 1 to 32 characters"},
           {R"({"label":")" + std::string(33, 'x') + R"("})", "error:Tag names need 1 to 32 characters"},
           {R"({"label":")" + wide + R"("})", ""},
           {R"({"label":"Faded news","kind":"Exit"})", "error:Unknown tag list"},
           {R"({"label":"Faded news","kind":""})", ""},
           {R"({"label":"Faded","kind":null})", ""},
           {R"({"label":"oversized"})", "error:That name matches a built-in tag"},
           {R"({"label":"oversized","kind":"context"})", ""},
           {R"({"label":"Thin tape","kind":"exit"})", ""},
           {R"({"kind":"exit"})",
            "error:invalid args `label` for command `create_journal_tag`: command create_journal_tag missing required key label"},
       }) {
    std::string got = run("create_journal_tag", c.args);
    if (c.reply.empty()) {
      // The id differs between tags, so only its form can be checked.
      EXPECT_FALSE(created_id(got).empty()) << c.args << " " << got;
    } else {
      EXPECT_EQ(got, c.reply) << c.args;
    }
  }
  // Eight built-in mistakes plus four created ones: "Late entry", the 32-character name, "Faded
  // news" and "Faded".
  EXPECT_EQ(tags().size(), 8u + 4u);
  EXPECT_EQ(tags(journal::TagKind::Context).back().label, "oversized");
  EXPECT_EQ(tags(journal::TagKind::Exit).back().label, "Thin tape");
}

TEST_F(JournalTagCommandsTest, RenamesArchivesAndRestores) {
  const std::string late = create("Late entry");
  const std::string ok = R"(ok:{"success":true})";
  // Changing only the case of a tag's own name does not count as a clash with itself.
  EXPECT_EQ(run("update_journal_tag", R"({"id":")" + late + R"(","label":"late Entry"})"), ok);
  EXPECT_EQ(tags().back().label, "late Entry");
  EXPECT_EQ(run("update_journal_tag", R"({"id":"moved-stop","label":"Moved too soon"})"),
            "error:Only custom tags can be renamed");
  // The name is checked before the kind of tag: the same built-in tag now gets the clash message,
  // not the one about custom tags.
  EXPECT_EQ(run("update_journal_tag", R"({"id":"moved-stop","label":"Oversized"})"),
            "error:That name matches a built-in tag");
  // A bad label stops the whole edit, so the archived flag sent with it must not be applied
  // either.
  EXPECT_EQ(run("update_journal_tag", R"({"id":")" + late + R"(","label":"   ","archived":true})"),
            "error:Tag names need 1 to 32 characters");
  EXPECT_FALSE(tags().back().archived);
  // A null label means the name stays as it is, and the archived flag still takes effect.
  EXPECT_EQ(run("update_journal_tag", R"({"id":")" + late + R"(","label":null,"archived":true})"), ok);
  EXPECT_TRUE(tags().back().archived);

  // Built-in tags can't be renamed but can be archived, and they keep their place in the list.
  EXPECT_EQ(run("update_journal_tag", R"({"id":"moved-stop","archived":true})"), ok);
  EXPECT_TRUE(tags()[2].archived);
  // Deleting a built-in tag takes it out of the list, so the one after it moves up to index 3.
  // Setting its archived flag to false brings it back at its former place.
  EXPECT_EQ(run("delete_journal_tag", R"({"id":"oversized"})"), ok);
  EXPECT_EQ(tags()[3].id, "exited-early");
  EXPECT_EQ(run("update_journal_tag", R"({"id":"oversized","archived":false})"), ok);
  EXPECT_EQ(tags()[3].id, "oversized");
  EXPECT_FALSE(tags()[3].archived);

  // An edit without changes succeeds for an unknown id, but the list name is still checked. Once
  // there is a flag to set, the unknown id is refused.
  EXPECT_EQ(run("update_journal_tag", R"({"id":"anything"})"), ok);
  EXPECT_EQ(run("update_journal_tag", R"({"id":"anything","kind":"exits"})"), "error:Unknown tag list");
  EXPECT_EQ(run("update_journal_tag", R"({"id":"nope","archived":true})"), "error:Only custom tags can be archived");
  EXPECT_EQ(run("update_journal_tag", R"({"id":")" + late + R"(","archived":"yes"})").rfind("error:invalid args `archived`", 0),
            0u);
}

TEST_F(JournalTagCommandsTest, MergesAndDeletes) {
  const std::string s = create("Late entry");
  // The first trade holds both source and target, the second only the source, and the third
  // neither, so a merge should touch two trades.
  add({s, "chased-entry", "moved-stop"});
  add({"chased-entry", s});
  add({"oversized"});
  EXPECT_EQ(run("merge_journal_tags", R"({"source":")" + s + R"(","target":")" + s + R"("})"),
            "error:Choose a different tag to merge into");
  EXPECT_EQ(run("merge_journal_tags", R"({"source":"oversized","target":"moved-stop"})"),
            "error:Only custom tags can be merged into another tag");
  EXPECT_EQ(run("merge_journal_tags", R"({"source":")" + s + R"(","target":"nope"})"),
            "error:Unknown tag to merge into");
  // Three refused merges must leave the tags and their order untouched.
  EXPECT_EQ(trades()[0].mistakes, (std::vector<std::string>{s, "chased-entry", "moved-stop"}));

  EXPECT_EQ(run("merge_journal_tags", R"({"source":")" + s + R"(","target":"moved-stop"})"),
            R"(ok:{"success":true,"trades":2})");
  auto t = trades();
  // The source is replaced where it stands and the later duplicate is dropped: source,
  // chased-entry, moved-stop becomes moved-stop, chased-entry.
  EXPECT_EQ(t[0].mistakes, (std::vector<std::string>{"moved-stop", "chased-entry"}));
  EXPECT_EQ(t[1].mistakes, (std::vector<std::string>{"chased-entry", "moved-stop"}));
  // The merge removes the source tag itself, leaving the eight built-in ones; its old id then no
  // longer counts as custom.
  EXPECT_EQ(tags().size(), 8u);
  EXPECT_EQ(run("delete_journal_tag", R"({"id":")" + s + R"("})"), "error:Only custom tags can be deleted");

  // Exit reasons: only an exact match moves.
  const std::string news = create("News spike", "exit");
  // These two become trades 3 and 4, after the three with mistakes.
  add({}, news);
  add({}, "stop");
  EXPECT_EQ(run("merge_journal_tags", R"({"source":")" + news + R"(","target":"time","kind":"exit"})"),
            R"(ok:{"success":true,"trades":1})");
  EXPECT_EQ(trades()[3].exit_reason, "time");
  EXPECT_EQ(trades()[4].exit_reason, "stop");

  // Two trades got moved-stop from the merge and this is the third, which gives the count in the
  // refusal.
  add({"moved-stop"});
  EXPECT_EQ(run("delete_journal_tag", R"({"id":"moved-stop"})"),
            "error:This tag is used on 3 trades. Archive or merge it instead");
  // No trade uses this built-in tag, so it can go, and the next one becomes first.
  EXPECT_EQ(run("delete_journal_tag", R"({"id":"entered-early"})"), R"(ok:{"success":true})");
  EXPECT_EQ(tags().front().id, "chased-entry");
  EXPECT_EQ(run("delete_journal_tag", R"({"id":"trending","kind":"context"})"), R"(ok:{"success":true})");
  EXPECT_EQ(tags(journal::TagKind::Context).front().id, "ranging");
}

}  // namespace
}  // namespace quillmark::desktop
