// The one edit pipeline of saved trades: field rules, after-edit rules, tags, strategies and
// the all-or-nothing transaction, on a real workspace database.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/journal/tags.h"
#include "core/json.h"
#include "core/model.h"
#include "core/trades/edit.h"
#include "core/trades/store.h"
#include "testing/db_fixtures.h"

namespace bj = boost::json;
using namespace quillmark::core;

namespace {

// Every key a trade edit may name, for cases that are about the field rules alone.
constexpr std::string_view kAnyField[] = {
    "qty",         "entry",        "exit",         "multiplier", "fees",         "initialStop", "target",
    "entryQuality", "exitQuality", "side",         "riskFollowed", "planFollowed", "mindset",   "outcomeOverride",
    "exitReason",  "mistakes",     "context",      "confluences", "symbol",      "date",        "entryTime",
    "notes",       "netPnl",       "setup",        "currency",    "exitTime"};

// Each test gets its own fixture object and so its own empty workspace. The helpers store a trade,
// run one edit on it and read back either a whole record or one JSON value.
class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = quillmark::fixtures::open_memory_workspace();
    // A fatal failure here makes the test framework skip the test body, so no test runs on an
    // unopened database.
    ASSERT_TRUE(opened) << describe_error(opened.error());
    db = std::move(*opened);
  }

  std::int64_t insert(const Trade& t) {
    EXPECT_TRUE(insert_trade(db, t));
    // The id belongs to the latest insert on this connection, so it is read before anything else
    // is stored.
    return db.last_insert_rowid();
  }

  // Most fields are filled, so an edit that clears one is told apart from an edit that did
  // nothing: fees go from 2 to null. The plan is "no" because a plan of "yes" would make the
  // after-edit rules refuse mistake tags.
  static Trade base() {
    Trade t;
    t.symbol = "ES";
    t.side = "Long";
    t.qty = 1;
    t.entry = 100;
    t.exit = 101;
    t.multiplier = 50;
    t.fees = 2;
    t.initial_stop = 99;
    t.entry_quality = 3;
    t.risk_followed = true;
    t.plan_followed = "no";
    t.outcome_override = "breakeven";
    t.exit_reason = "target";
    t.notes = "kept";
    return t;
  }

  // There are two layers to check: the read itself can fail, and a successful read can find no
  // row.
  Trade stored(std::int64_t row) {
    auto t = read_trade_row(db, row);
    EXPECT_TRUE(t && *t);
    return t && *t ? **t : Trade{};
  }

  // "ok" or the error text of one patch.
  std::string patch(std::vector<std::int64_t> rows, std::string_view edit,
                    std::span<const std::string_view> fields = kAnyField) {
    // The edit must be valid JSON but need not be an object, so a test can also pass 5 or null and
    // check how patch_trades refuses it.
    auto v = json::parse(edit);
    EXPECT_TRUE(v) << edit;
    auto r = patch_trades(db, rows, *v, fields);
    return r ? "ok" : describe_error(r.error());
  }

  // The stored JSON value of one key.
  std::string field(std::int64_t row, std::string_view key) {
    // Going through trade_to_json lets a case name the same key for the edit and for the check.
    // Numbers come out as reals, so a fee of 0 reads "0.0", and an unset field reads "null".
    return json::to_string(trade_to_json(stored(row)).at(key));
  }

  Database db;
};

TEST_F(EditTest, FieldRules) {
  struct Case {
    std::string key;
    // Raw JSON text, so a string value needs its own quotes inside the C++ literal.
    std::string value;     // JSON
    std::string expected;  // stored JSON value, or the error text
  };
  // For prices, quantity and multiplier the wrong type and the wrong range have separate messages:
  // an exit of true gives this one, an entry of -5 the next. Fees share the type message but may
  // be 0 and have their own text for negative values.
  const std::string numbers = "Prices, quantity, multiplier and fees must be numbers";
  const std::string above = "Prices, quantity and multiplier must be above zero";
  // Stop and target use one message for both faults, and a price given as text is refused here
  // too. An empty string clears the stop.
  const std::string stop = "Stop and target must be prices above zero";
  // Covers numbers that are out of range or not whole: 4.5, 6 and -1. A boolean or a text gets
  // "Quality must be numeric" instead, and null or an empty string stores 0, not null.
  const std::string quality = "Quality must be an integer from 0 to 5";
  const std::string risk = "Risk must be Yes, No, or unanswered";
  const std::string outcome = "Outcome must be Auto, Breakeven or Not breakeven";
  // Text answers are not all cleaned alike. Risk ignores case but refuses a leading space; plan is
  // trimmed and lower-cased; an outcome is trimmed but its case counts, so "Breakeven" is refused.
  // A value of the wrong type may also become empty instead of an error, as with a plan of 5 or a
  // side of 7.
  const Case cases[] = {
      {"fees", "0", "0.0"},
      {"fees", "-1", "Fees cannot be negative"},
      {"fees", "\"12\"", numbers},
      {"fees", "null", "null"},
      {"qty", "0", above},
      {"qty", "2", "2.0"},
      {"entry", "-5", above},
      {"exit", "true", numbers},
      {"multiplier", "null", "null"},
      {"initialStop", "\"\"", "null"},
      {"initialStop", "\"4100\"", stop},
      {"initialStop", "0", stop},
      {"target", "4100.5", "4100.5"},
      {"target", "false", stop},
      {"entryQuality", "4.0", "4.0"},
      {"entryQuality", "4.5", quality},
      {"entryQuality", "6", quality},
      {"entryQuality", "-1", quality},
      {"entryQuality", "true", "Quality must be numeric"},
      {"exitQuality", "\"4\"", "Quality must be numeric"},
      {"entryQuality", "null", "0.0"},
      {"exitQuality", "\"\"", "0.0"},
      {"riskFollowed", "\"YES\"", "true"},
      {"riskFollowed", "\"No\"", "false"},
      {"riskFollowed", "\" yes\"", risk},
      {"riskFollowed", "\"\"", "null"},
      {"riskFollowed", "false", "false"},
      {"riskFollowed", "1", risk},
      {"planFollowed", "\" Partly \"", "\"partly\""},
      {"planFollowed", "5", "\"\""},
      {"planFollowed", "\"maybe\"", "Plan must be Yes, Partly, No, or unanswered"},
      {"mindset", "\"Calm\"", "\"calm\""},
      {"mindset", "\"angry\"", "Mindset must be Calm, Hesitant, Impulsive, Tilted, or unanswered"},
      {"outcomeOverride", "\"Breakeven\"", outcome},
      {"outcomeOverride", "\"auto\"", "null"},
      {"outcomeOverride", "\" not_breakeven \"", "\"not_breakeven\""},
      {"outcomeOverride", "3", outcome},
      {"side", "\"sell short\"", "\"Short\""},
      {"side", "\"flat\"", "\"\""},
      {"side", "7", "\"\""},
      {"exitReason", "\" stop \"", "\"stop\""},
      {"exitReason", "\"x\"", "Unknown exit reason"},
      {"exitReason", "null", "\"\""},
      {"confluences", "null", "[]"},
      {"confluences", "[1]", "Invalid data: invalid type: integer `1`, expected a string"},
      {"notes", "null", "\"\""},
      {"notes", "5", "Invalid data: invalid type: integer `5`, expected a string"},
      {"netPnl", "null", "null"},
      {"currency", "\"EUR\"", "\"EUR\""},
  };
  for (const auto& c : cases) {
    // A new trade for each case, so a value stored by an earlier case cannot make a later one
    // pass.
    std::int64_t row = insert(base());
    std::string result = patch({row}, "{\"" + c.key + "\":" + c.value + "}");
    // A refused edit yields its message and an accepted one the value read back from the database,
    // so one column of expectations serves both.
    std::string got = result == "ok" ? field(row, c.key) : result;
    EXPECT_EQ(got, c.expected) << c.key << " = " << c.value;
  }
}

TEST_F(EditTest, TagListsAreCheckedAgainstTheValidIds) {
  std::vector<std::string> customs;
  // Thirteen custom tags and the eight built-in ids below make 21, one more than a trade may
  // carry.
  for (int i = 0; i < 13; ++i) {
    auto tag = journal::create_custom_tag(db, journal::TagKind::Mistake, "Custom " + std::to_string(i));
    ASSERT_TRUE(tag);
    customs.push_back(tag->id);
  }
  // One tag is archived and a built-in one deleted before the edits. Both must still be accepted,
  // as the second case shows; otherwise a trade that already carries them could not be saved with
  // its own list.
  ASSERT_TRUE(journal::archive_tag(db, journal::TagKind::Mistake, customs[0], true));
  ASSERT_TRUE(journal::delete_tag(db, journal::TagKind::Mistake, "oversized"));
  auto list = [](const std::vector<std::string>& ids) {
    bj::array a;
    for (const auto& id : ids) a.emplace_back(id);
    return json::to_string(a);
  };
  std::vector<std::string> twenty_one = {"entered-early", "chased-entry", "moved-stop",   "oversized",
                                         "exited-early",  "held-too-long", "revenge-fomo", "outside-session"};
  twenty_one.insert(twenty_one.end(), customs.begin(), customs.end());
  // Dropping the last id leaves exactly 20, the longest list accepted.
  std::vector<std::string> twenty(twenty_one.begin(), twenty_one.end() - 1);

  struct Case {
    std::string edit;
    std::string expected;
  };
  // Repeated ids collapse into one. The type of the items is checked before the ids are looked up:
  // "nope" followed by 5 reports the wrong type, not the unknown tag. Each list has its own valid
  // ids, so a mistake tag is unknown as a market condition, and null clears the list.
  const Case cases[] = {
      {R"({"mistakes":["moved-stop","moved-stop","moved-stop"]})", R"(["moved-stop"])"},
      {R"({"mistakes":[")" + customs[0] + R"(","oversized"]})", R"([")" + customs[0] + R"(","oversized"])"},
      {R"({"mistakes":)" + list(twenty) + "}", list(twenty)},
      {R"({"mistakes":)" + list(twenty_one) + "}", "Use up to 20 mistake tags per trade"},
      {R"({"mistakes":[5]})", "Mistake tags must be tag IDs"},
      {R"({"mistakes":["nope",5]})", "Mistake tags must be tag IDs"},
      {R"({"mistakes":["moved-stop","nope"]})", "Unknown mistake tag"},
      {R"({"mistakes":"x"})", "Mistake tags must be a list"},
      {R"({"mistakes":null})", "[]"},
      {R"({"context":"x"})", "Market condition tags must be a list"},
      {R"({"context":["trending","moved-stop"]})", "Unknown market condition tag"},
      {R"({"context":["news-day"]})", R"(["news-day"])"},
  };
  for (const auto& c : cases) {
    std::int64_t row = insert(base());
    std::string result = patch({row}, c.edit);
    // The edit text tells which list to read back, since each case here names a single key.
    std::string key = c.edit.find("context") != std::string::npos ? "context" : "mistakes";
    EXPECT_EQ(result == "ok" ? field(row, key) : result, c.expected) << c.edit;
  }
}

TEST_F(EditTest, CallsAreRefusedWholeAndChangeNothing) {
  std::int64_t a = insert(base());
  std::int64_t b = insert(base());
  std::int64_t c = insert(base());
  // A narrower list than the default: notes is left out, so the last case can show a key being
  // refused.
  const std::string_view bulk[] = {"setup", "side", "multiplier"};
  struct Case {
    std::vector<std::int64_t> rows;
    std::string edit;
    std::string expected;
  };
  // The first case has two faults, no trades and an edit that is not an object, and the missing
  // selection is reported first. Naming one trade twice is refused with the same message as an id
  // that does not exist. In the last case an allowed side does not get through beside a refused
  // key.
  const Case cases[] = {
      {{}, "5", "Select at least one trade"},
      {{a}, "\"x\"", "Expected a journal object"},
      {{a}, "null", "Expected a journal object"},
      {{a, b, c}, R"({"multiplier":0})", "Prices, quantity and multiplier must be above zero"},
      {{a, a}, R"({"side":"Short"})", "Trade no longer exists"},
      {{a, 999}, R"({"side":"Short"})", "Trade no longer exists"},
      {{a}, R"({"side":"Short","notes":"x"})", "Field not editable: notes"},
  };
  for (const auto& k : cases) EXPECT_EQ(patch(k.rows, k.edit, bulk), k.expected) << k.edit;
  for (std::int64_t row : {a, b, c}) {
    // The expected record starts from base(); the row and the generated id are copied in because
    // they are known only after storing. Any other difference means that a refused call wrote
    // something.
    Trade expected = base();
    expected.row_index = row;
    expected.trade_id = stored(row).trade_id;
    EXPECT_EQ(stored(row), expected) << row;
  }
  // A failure on the third trade leaves the first two as they were.
  Trade bad = base();
  // insert_trade does not apply the edit rules, so this combination can be stored. The side edit
  // is valid for all three trades, and the call fails on the state of the third.
  bad.plan_followed = "yes";
  bad.mistakes = {"oversized"};
  std::int64_t d = insert(bad);
  EXPECT_EQ(patch({a, b, d}, R"({"side":"Short"})", bulk),
            "Mistake tags apply when the plan was followed partly or not at all");
  EXPECT_EQ(stored(a).side, "Long");
  // The same edit passes once the bad trade is left out, so the refusal above came from that trade
  // alone. b is not listed and stays Long.
  EXPECT_EQ(patch({a, c}, R"({"side":"Short"})", bulk), "ok");
  EXPECT_EQ(stored(a).side, "Short");
  EXPECT_EQ(stored(c).side, "Short");
  EXPECT_EQ(stored(b).side, "Long");
}

TEST_F(EditTest, AfterEditRules) {
  // Plan "yes" with a mistake refuses every edit until one of them changes.
  Trade planned = base();
  planned.plan_followed = "yes";
  planned.mistakes = {"oversized"};
  std::int64_t p = insert(planned);
  const std::string refused = "Mistake tags apply when the plan was followed partly or not at all";
  // The rule looks at the trade as it would be after the edit, not at the edited keys, so even
  // writing the same symbol again is refused.
  EXPECT_EQ(patch({p}, R"({"symbol":"ES"})"), refused);
  // Emptying the list passes because the result no longer breaks the rule, and this is how such a
  // trade becomes editable again.
  EXPECT_EQ(patch({p}, R"({"mistakes":[]})"), "ok");
  std::int64_t q = insert(base());
  // This trade starts with plan "no" and no tags, but one edit brings in both halves of the
  // conflict and is judged on the combined result.
  EXPECT_EQ(patch({q}, R"({"planFollowed":"yes","mistakes":["oversized"]})"), refused);

  Trade flagged = base();
  flagged.flags = {"invalid-date", "invalid-broker-net", "unknown-side", "pnl-review-required", "missing-symbol",
                   "from-broker"};
  flagged.pnl_source = "broker-net";
  std::int64_t f = insert(flagged);
  // Editing just the notes drops four of the flags. invalid-broker-net stays until the net result
  // itself is edited, and from-broker survives every edit here.
  EXPECT_EQ(patch({f}, R"({"notes":"n"})"), "ok");
  EXPECT_EQ(stored(f).flags, (std::vector<std::string>{"invalid-broker-net", "from-broker"}));
  EXPECT_EQ(stored(f).pnl_source, "broker-net");
  // A net result typed in replaces the broker's: the source turns into manual-net and the broker
  // flag goes. Clearing the amount, as done next, clears the source with it.
  EXPECT_EQ(patch({f}, R"({"netPnl":12.5})"), "ok");
  EXPECT_EQ(stored(f).flags, std::vector<std::string>{"from-broker"});
  EXPECT_EQ(stored(f).pnl_source, "manual-net");
  EXPECT_EQ(patch({f}, R"({"netPnl":null})"), "ok");
  EXPECT_EQ(stored(f).pnl_source, "");
  EXPECT_FALSE(stored(f).net_pnl);

  std::int64_t s = insert(base());
  // Spaces are stored as typed yet count as no symbol, so the flag is added even though the cell
  // is not empty.
  EXPECT_EQ(patch({s}, R"({"symbol":"  "})"), "ok");
  EXPECT_EQ(stored(s).symbol, "  ");
  EXPECT_EQ(stored(s).flags, std::vector<std::string>{"missing-symbol"});

  Trade timed = base();
  timed.entry_time = "2024-02-05 09:30:00";
  std::int64_t t = insert(timed);
  // The edit is accepted but has no lasting effect: while an entry time exists, the date is set
  // from it again.
  EXPECT_EQ(patch({t}, R"({"date":"2023-01-01"})"), "ok");
  EXPECT_EQ(stored(t).date, "2024-02-05 09:30:00");

  // An empty edit still settles the flags and the date.
  Trade untouched = base();
  untouched.flags = {"invalid-date"};
  std::int64_t u = insert(untouched);
  // Written with SQL because insert_trade would have aligned the date with the entry time, and the
  // edit would have had nothing left to settle.
  ASSERT_TRUE(db.execute("UPDATE trades SET entry_time='2024-03-01 10:00:00' WHERE row_index=?1", u));
  EXPECT_EQ(patch({u}, "{}"), "ok");
  EXPECT_TRUE(stored(u).flags.empty());
  EXPECT_EQ(stored(u).date, "2024-03-01 10:00:00");
}

TEST_F(EditTest, SetupIsGradedAgainstItsStrategy) {
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO strategies VALUES ('Breakout','breakout','','[\"Trend\",\"Volume\",\"Retest\"]','','x','[]');"
      "INSERT INTO strategies VALUES ('Empty','empty','','[]','','x','[]');"));
  struct Case {
    // Confluences on the trade before the edit; an edit may replace them.
    std::vector<std::string> confluences;
    std::string edit;
    std::string grade;
  };
  // The strategy lists three confluences: two of them give B, all three A+, and one it does not
  // list adds nothing. No match, an empty strategy or an unknown name leaves the grade empty. The
  // name matches without regard to case or outer spaces. When one edit sets setup and confluences
  // together, the new list is graded, not the stored one.
  const Case cases[] = {
      {{"Trend", "Volume"}, R"({"setup":"  BREAKOUT "})", "B"},
      {{"Trend", "Volume", "Retest", "Other"}, R"({"setup":"breakout"})", "A+"},
      {{}, R"({"setup":"Breakout"})", ""},
      {{"Other"}, R"({"setup":"Breakout"})", ""},
      {{"Trend"}, R"({"setup":"Empty"})", ""},
      {{"Trend"}, R"({"setup":"Unknown"})", ""},
      {{}, R"({"setup":"Breakout","confluences":["Trend","Volume","Retest"]})", "A+"},
      {{"Trend"}, R"({"notes":"x"})", "keep"},  // other fields leave the grade alone
  };
  for (const auto& c : cases) {
    Trade t = base();
    t.setup = "Breakout";
    t.confluences = c.confluences;
    // A marker that grading would never produce here, so the last case can prove the grade was not
    // touched, and an empty grade elsewhere was really written.
    t.setup_grade = "keep";
    std::int64_t row = insert(t);
    ASSERT_EQ(patch({row}, c.edit), "ok") << c.edit;
    EXPECT_EQ(stored(row).setup_grade, c.grade) << c.edit;
  }
}

TEST_F(EditTest, UpdateTradeRewritesEveryColumn) {
  std::int64_t row = insert(base());
  // Starting from the stored record keeps its row index, by which update_trade finds the row, and
  // its generated trade id.
  Trade changed = stored(row);
  changed.symbol = "NQ";
  // Clearing a field that held 2 checks that an unset value is written too, instead of leaving the
  // old one in place.
  changed.fees.reset();
  changed.mistakes = {"oversized"};
  changed.risk_followed = false;
  changed.fills = json::SharedValue(bj::array{bj::object{{"id", "F1"}}});
  changed.setup_grade = "B";
  ASSERT_TRUE(update_trade(db, changed));
  EXPECT_EQ(stored(row), changed);
  // A missing row is no error and changes nothing.
  changed.row_index = 999;
  EXPECT_TRUE(update_trade(db, changed));
  // The count belongs to the latest write, so 0 shows that the update ran and matched no row; the
  // update before it would have left a 1.
  EXPECT_EQ(db.changes(), 0);
}

}  // namespace
