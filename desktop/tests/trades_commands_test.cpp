// Commands of the saved trades through the dispatcher on a real workspace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/base64.h"

#include "core/json.h"
#include "core/sql.h"
#include "desktop_testing/workspace.h"

namespace quillmark::desktop {
namespace {

class TradesCommandsTest : public testing::WorkspaceTest {};

// The stored stop of 90 differs from the typed 95 on purpose. With 95 the risk is 100 - 95 = 5, so
// the exit at 110 gives 10 / 5 = 2.0 and the target at 115 gives 15 / 5 = 3.0. The stored stop
// would have given a realized R of 1.0.
TEST_F(TradesCommandsTest, TradeRiskUsesTheTypedStopAndTarget) {
  core::Trade t;
  t.symbol = "ES";
  t.side = "Long";
  t.entry = 100;
  t.exit = 110;
  t.initial_stop = 90;
  t.target = 130;
  const std::string row = std::to_string(insert(t));
  const std::string nulls = R"(ok:{"realizedR":null,"plannedRR":null,"stopWarning":null})";
  struct Case {
    std::string args;
    std::string reply;
  };
  // A missing target clears the planned ratio alone, and a stop on the wrong side of the entry
  // clears both ratios and adds the warning. A stop of zero or below counts as no stop: all three
  // fields are null and no warning appears.
  const Case cases[] = {
      {R"("stop":95,"target":115)", R"(ok:{"realizedR":2.0,"plannedRR":3.0,"stopWarning":null})"},
      {R"("stop":95.0,"target":null)", R"(ok:{"realizedR":2.0,"plannedRR":null,"stopWarning":null})"},
      {R"("stop":105,"target":115)",
       R"(ok:{"realizedR":null,"plannedRR":null,"stopWarning":"Stop is above entry for a long. If this is a trailed stop, enter your initial stop for an accurate R."})"},
      {"", nulls},  // the stored stop and target are not used
      {R"("stop":0,"target":115)", nulls},
      {R"("stop":-5,"target":115)", nulls},
  };
  for (const auto& c : cases) {
    // The comma is added only when there are more arguments, so the empty case still forms valid
    // JSON.
    std::string args = R"({"rowIndex":)" + row + (c.args.empty() ? "" : "," + c.args) + "}";
    EXPECT_EQ(run("trade_risk", args), c.reply) << args;
  }

  // A match at position 0 tests the start of the reply, which leaves the rest of the message free
  // to change.
  EXPECT_EQ(run("trade_risk", R"({"rowIndex":)" + row + R"(,"stop":"95"})")
                .rfind("error:invalid args `stop` for command `trade_risk`: invalid type: string", 0),
            0u);
  // The same row index and a valid stop now fail, because the command looks the trade up before it
  // can answer.
  execute("DELETE FROM trades");
  EXPECT_EQ(run("trade_risk", R"({"rowIndex":)" + row + R"(,"stop":95})"), "error:Trade no longer exists");
}

}  // namespace
}  // namespace quillmark::desktop

namespace quillmark::desktop {
namespace {

namespace bj = boost::json;

class TradeRowsTest : public testing::WorkspaceTest {
 protected:
  // The row indices of a read_trades reply.
  std::string rows_of(const std::string& args) {
    // An error reply is returned unchanged, so one table can hold both expected row lists and
    // expected errors. On success each index is followed by a space, for example "1 2 ", and an
    // empty list gives an empty string.
    std::string reply = run("read_trades", args);
    if (reply.rfind("ok:", 0) != 0) return reply;
    std::string out;
    const bj::value rows = bj::parse(reply.substr(3));
    for (const auto& row : rows.as_array())
      out += std::to_string(row.at("rowIndex").as_int64()) + " ";
    return out;
  }
  // One field of the only row of read_trades.
  std::string row_field(const std::string& key) {
    // The reply is cut after "ok:" without a check, so this helper is for calls that succeed. The
    // value comes back as JSON text, which means strings keep their quotes. A wrong row count
    // fails the test but does not stop it, hence the guard for an empty list.
    auto rows = bj::parse(run("read_trades").substr(3)).as_array();
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? "" : core::json::to_string(rows[0].at(key));
  }
  // The stored flags of the first trade.
  std::string stored_flags() {
    // Reads the column straight from the database, past the resolution that read_trades applies.
    // The lock on the application state is held until the function returns.
    auto guard = app_.values().find<AppState>()->lock();
    auto flags = guard->db().query_row("SELECT flags FROM trades ORDER BY row_index",
                                       [](const core::Statement& r) { return std::string(r.column_text(0)); });
    return flags ? *flags : core::describe_error(flags.error());
  }
};

TEST_F(TradeRowsTest, RowsCarryTheResolvedPnlFlagsAndTime) {
  EXPECT_EQ(run("read_trades"), "ok:[]");
  core::Trade t;
  t.trade_id = "t-1";
  t.symbol = "ES";
  t.side = "Short";
  t.qty = 2;
  t.entry = 100;
  t.exit = 98;
  t.multiplier = 50;
  t.entry_time = "2024-02-05 09:30:00";
  const std::int64_t row = insert(t);
  // The whole reply is compared, so field order and number format are part of the contract. The
  // stored net is null, yet pnl is 200.0: the short gains (100 - 98) * 2 * 50. The date repeats
  // the entry time, and the outcome follows from the resolved pnl.
  EXPECT_EQ(run("read_trades"),
            "ok:[{\"rowIndex\":" + std::to_string(row) + R"(,"tradeId":"t-1","date":"2024-02-05 09:30:00","symbol":"ES","side":"Short",)"
            R"("qty":2.0,"entry":100.0,"exit":98.0,"fees":null,"netPnl":null,"setup":"","notes":"",)"
            R"("emotionalState":"","thesis":"","entryThesis":"","exitThesis":"","execution":"","entryQuality":0.0,)"
            R"("exitQuality":0.0,"riskFollowed":null,"confluences":[],"importBatch":"","account":"",)"
            R"("entryTime":"2024-02-05 09:30:00","exitTime":"","symbolRaw":"","multiplier":50.0,"currency":"",)"
            R"("grossPnl":null,"commission":null,"swap":null,"ticket":"","session":"","flags":[],"pnlSource":"",)"
            R"("fills":null,"screenshot":"","planFollowed":"","mistakes":[],"mindset":"","initialStop":null,)"
            R"("target":null,"exitReason":"","context":[],"outcomeOverride":null,"setupGrade":"","outcome":"win",)"
            R"("day":"","pnl":200.0,"hasTime":true}])");

  struct Case {
    std::string side;
    std::vector<std::string> stored_flags;
    std::optional<double> net;
    std::string entry_time;
    std::string source;
    std::string flags, pnl, has_time;
  };
  // "BUY" is accepted as a side, while an empty side adds unknown-side behind the stored flags.
  // Without a net or prices the trade asks for a P&L review, unless invalid-broker-net already
  // marks it. Midnight counts as a real time except when the source is manual-net, and a bare date
  // has no time.
  const Case cases[] = {
      {"BUY", {}, 5, "", "", "[]", "5.0", "false"},
      {"", {"invalid-date"}, 5, "", "", R"(["invalid-date","unknown-side"])", "5.0", "false"},
      {"Long", {"invalid-broker-net"}, std::nullopt, "", "", R"(["invalid-broker-net"])", "null", "false"},
      {"Long", {}, std::nullopt, "", "", R"(["pnl-review-required"])", "null", "false"},
      {"Long", {}, 5, "2024-02-05 00:00:00", "manual-net", "[]", "5.0", "false"},
      {"Long", {}, 5, "2024-02-05 00:00:00", "", "[]", "5.0", "true"},
      {"Long", {}, 5, "2024-02-05", "", "[]", "5.0", "false"},
  };
  for (const auto& c : cases) {
    // row_field expects exactly one row, so each case starts from an empty table.
    execute("DELETE FROM trades");
    core::Trade r;
    r.symbol = "ES";
    r.side = c.side;
    r.flags = c.stored_flags;
    r.net_pnl = c.net;
    r.entry_time = c.entry_time;
    r.pnl_source = c.source;
    insert(r);
    EXPECT_EQ(row_field("flags"), c.flags) << c.side << c.entry_time;
    EXPECT_EQ(row_field("pnl"), c.pnl) << c.side << c.entry_time;
    EXPECT_EQ(row_field("hasTime"), c.has_time) << c.side << c.entry_time;
    // The side is shown as stored: "BUY" is not rewritten to "Long" in the reply.
    EXPECT_EQ(row_field("side"), core::json::to_string(bj::value(c.side)));
  }
  // The flags the resolution adds are shown, never stored.
  execute("DELETE FROM trades");
  // With neither side nor P&L, two flags are added after the stored one. Reading the column
  // afterwards shows that read_trades did not write them back.
  core::Trade sideless;
  sideless.flags = {"invalid-date"};
  insert(sideless);
  EXPECT_EQ(row_field("flags"), R"(["invalid-date","unknown-side","pnl-review-required"])");
  EXPECT_EQ(stored_flags(), R"(["invalid-date"])");
}

TEST_F(TradeRowsTest, AccountFilterIsExact) {
  std::vector<std::string> row;
  // These names lie close to the reserved word "all", so a filter that trimmed or ignored case
  // would return extra rows. The position in this list is the index into row below.
  for (const char* account : {"acc", "ALL", "", " all"}) {
    core::Trade t;
    t.account = account;
    row.push_back(std::to_string(insert(t)) + " ");
  }
  const std::string every = row[0] + row[1] + row[2] + row[3];
  struct Case {
    std::string args;
    std::string rows;
  };
  // No filter, null and lowercase "all" select every trade. Other text must equal the account
  // exactly: an empty string finds the trades without an account, not all of them, and an unknown
  // name gives an empty list rather than an error.
  const Case cases[] = {
      {"{}", every},
      {R"({"accountId":null})", every},
      {R"({"accountId":"all"})", every},
      {R"({"accountId":"ALL"})", row[1]},
      {R"({"accountId":" all"})", row[3]},
      {R"({"accountId":""})", row[2]},
      {R"({"accountId":"nope"})", ""},
      {R"({"accountId":5})", "error:invalid args `accountId` for command `read_trades`: invalid type: integer `5`, "
                             "expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows_of(c.args), c.rows) << c.args;
}

}  // namespace
}  // namespace quillmark::desktop

namespace quillmark::desktop {
namespace {

class BreakevenCommandTest : public testing::WorkspaceTest {
 protected:
  // The outcome of the only stored trade as read_trades shows it.
  std::string outcome() {
    auto rows = boost::json::parse(run("read_trades").substr(3)).as_array();
    return rows.size() == 1 ? core::json::to_string(rows[0].at("outcome")) : "rows: " + std::to_string(rows.size());
  }
};

TEST_F(BreakevenCommandTest, SavesRulesAndTheyDecideOutcomes) {
  struct Case {
    std::string args;
    std::string reply;
  };
  const std::string fallback = R"({"mode":"dollar","amount":0.0,"r":0.1})";
  const std::string frame = "error:invalid args `rule` for command `save_breakeven_rule`: ";
  // The cases share one workspace and must stay in this order, since each accepted rule shows up
  // in later replies. The default saved first is still 0.5 after the run of refusals, so a refused
  // rule changes nothing. A rule may also be an array read by position: ["r",5] sets mode and
  // amount, and r keeps its fallback of 0.1.
  const Case cases[] = {
      {R"({"rule":{"mode":"dollar","amount":0.5}})",
       R"(ok:{"success":true,"breakeven":{"default":{"mode":"dollar","amount":0.5,"r":0.1},"accounts":{}}})"},
      {R"({"rule":{"amount":1000000.01}})", "error:The breakeven amount must be zero or more"},
      {R"({"rule":{"amount":-1,"r":5}})", "error:The breakeven amount must be zero or more"},
      {R"({"rule":{"r":1.5}})", "error:The breakeven R must be between 0 and 1"},
      {R"({"rule":["r",5,0.1,1]})", frame + "invalid length 4, expected fewer elements in array"},
      {R"({"rule":{"mode":"percent"}})", frame + "unknown variant `percent`, expected `dollar` or `r`"},
      {R"({"rule":{"amount":"5"}})", frame + "invalid type: string \"5\", expected f64"},
      {R"({"rule":{"amount":1,"amount":2}})", frame + "duplicate field `amount`"},
      {R"({"accountId":" acc ","rule":["r",5]})",
       R"(ok:{"success":true,"breakeven":{"default":{"mode":"dollar","amount":0.5,"r":0.1},)"
       R"("accounts":{"acc":{"mode":"r","amount":5.0,"r":0.1}}}})"},
      {R"({"accountId":"ALL","rule":{"amount":1000000,"r":1}})",
       R"(ok:{"success":true,"breakeven":{"default":{"mode":"dollar","amount":0.5,"r":0.1},)"
       R"("accounts":{"ALL":{"mode":"dollar","amount":1000000.0,"r":1.0},"acc":{"mode":"r","amount":5.0,"r":0.1}}}})"},
      {R"({"accountId":"ALL","rule":null})",
       R"(ok:{"success":true,"breakeven":{"default":{"mode":"dollar","amount":0.5,"r":0.1},)"
       R"("accounts":{"acc":{"mode":"r","amount":5.0,"r":0.1}}}})"},
      {R"({"accountId":"nobody"})",
       R"(ok:{"success":true,"breakeven":{"default":{"mode":"dollar","amount":0.5,"r":0.1},)"
       R"("accounts":{"acc":{"mode":"r","amount":5.0,"r":0.1}}}})"},
  };
  // The limits are inclusive: an amount of 1000000 and an r of 1 are saved, 1000000.01 and 1.5 are
  // refused. Account names are trimmed, so " acc " is stored as "acc", while "ALL" is an ordinary
  // account here. A null or absent rule removes the account's entry and succeeds even when there
  // was none.
  for (const auto& c : cases) EXPECT_EQ(run("save_breakeven_rule", c.args), c.reply) << c.args;

  // The trade has no account, so the default rule of 0.5 dollars decides. The band includes its
  // edge and works on losses too: -0.50 is breakeven and -0.51 is a loss.
  core::Trade t;
  t.side = "Long";
  t.net_pnl = -0.50;
  insert(t);
  EXPECT_EQ(outcome(), "\"breakeven\"");
  execute("UPDATE trades SET net_pnl=-0.51");
  EXPECT_EQ(outcome(), "\"loss\"");

  // Resetting the default with no rule keeps the account rules.
  EXPECT_EQ(run("save_breakeven_rule", R"({"accountId":"  "})"),
            R"(ok:{"success":true,"breakeven":{"default":)" + fallback +
                R"(,"accounts":{"acc":{"mode":"r","amount":5.0,"r":0.1}}}})");
}

TEST_F(BreakevenCommandTest, StoredFormsAndTheRiskBand) {
  // An account rule out of bounds reads as the fallback and is written back so.
  setting("breakeven", R"([["r",2],{"a":{"mode":"r","r":2}}])");
  EXPECT_EQ(run("save_breakeven_rule", R"({"accountId":"b","rule":{"mode":"r","r":0.1}})"),
            R"(ok:{"success":true,"breakeven":{"default":{"mode":"r","amount":2.0,"r":0.1},)"
            R"("accounts":{"a":{"mode":"dollar","amount":0.0,"r":0.1},"b":{"mode":"r","amount":0.0,"r":0.1}}}})");

  // Account "b" uses the R mode. The risk is (100 - 99) * 2 * 50 = 100, and 0.1 of that is a band
  // of 10. A net of 10.00 lies on the edge and is breakeven, 10.01 is a win.
  core::Trade t;
  t.account = "b";
  t.side = "Long";
  t.qty = 2;
  t.entry = 100;
  t.initial_stop = 99;
  t.multiplier = 50;
  t.net_pnl = 10.00;
  insert(t);
  EXPECT_EQ(outcome(), "\"breakeven\"");
  execute("UPDATE trades SET net_pnl=10.01");
  EXPECT_EQ(outcome(), "\"win\"");
}

class TradeEditCommandsTest : public testing::WorkspaceTest {
 protected:
  // Stores a complete long trade whose prices give (101 - 100) * 1 * 50 = 50, so a P&L can be
  // calculated without a stored net.
  std::int64_t add(std::string symbol = "ES") {
    core::Trade t;
    t.symbol = std::move(symbol);
    t.side = "Long";
    t.qty = 1;
    t.entry = 100;
    t.exit = 101;
    t.multiplier = 50;
    return insert(t);
  }
  // Returns the full row as JSON text, which lets a test compare a trade before and after a
  // command. An absent row gives "(none)".
  std::string row_json(std::int64_t row) {
    const boost::json::value rows = boost::json::parse(run("read_trades").substr(3));
    for (const auto& r : rows.as_array())
      if (r.at("rowIndex").as_int64() == row) return core::json::to_string(r);
    return "(none)";
  }
  // Needs an existing row, because "(none)" is not JSON and the parser throws on it. Strings keep
  // their quotes in the result.
  std::string field(std::int64_t row, const char* key) {
    return core::json::to_string(boost::json::parse(row_json(row)).at(key));
  }
};

TEST_F(TradeEditCommandsTest, EachCommandLetsItsOwnFieldsThrough) {
  std::int64_t a = add();
  // Puts the trade in the state that a review is meant to resolve. Saving a net then clears both
  // flags, marks the source as manual-net and makes pnl 12.5 instead of the 50 that the prices
  // give.
  execute("UPDATE trades SET flags='[\"invalid-broker-net\",\"pnl-review-required\"]'");
  const std::string row = std::to_string(a);
  EXPECT_EQ(run("review_trade", R"({"rowIndex":)" + row + R"(,"data":{"netPnl":12.5}})"), R"(ok:{"success":true})");
  EXPECT_EQ(field(a, "pnlSource"), R"("manual-net")");
  EXPECT_EQ(field(a, "flags"), "[]");
  EXPECT_EQ(field(a, "pnl"), "12.5");

  // Each command has its own list of editable fields: fees is refused by review_trade and accepted
  // by edit_trade, which in turn refuses mistakes.
  EXPECT_EQ(run("review_trade", R"({"rowIndex":)" + row + R"(,"data":{"fees":1}})"), "error:Field not editable: fees");
  EXPECT_EQ(run("review_trade", R"({"rowIndex":)" + row + R"(,"data":{"notes":"x"}})"), "error:Field not editable: notes");
  EXPECT_EQ(run("edit_trade", R"({"rowIndex":)" + row + R"(,"data":{"fees":1}})"), R"(ok:{"success":true})");
  EXPECT_EQ(field(a, "fees"), "1.0");
  EXPECT_EQ(run("edit_trade", R"({"rowIndex":)" + row + R"(,"data":{"mistakes":[]}})"),
            "error:Field not editable: mistakes");
  // Text and an explicit null reach the command, which asks for an object. A missing key fails
  // earlier, while the arguments are read, and so has a different message.
  EXPECT_EQ(run("edit_trade", R"({"rowIndex":)" + row + R"(,"data":"x"})"), "error:Expected a journal object");
  EXPECT_EQ(run("edit_trade", R"({"rowIndex":)" + row + R"(,"data":null})"), "error:Expected a journal object");
  EXPECT_EQ(run("edit_trade", R"({"rowIndex":)" + row + "}"), "error:invalid args `data` for command `edit_trade`: command edit_trade missing required key data");
  EXPECT_EQ(run("edit_trade", R"({"rowIndex":999,"data":{}})"), "error:Trade no longer exists");
}

TEST_F(TradeEditCommandsTest, BulkEditIsAllOrNothing) {
  std::int64_t a = add(), b = add(), c = add();
  // Three whole rows are joined as a snapshot, so a change to any field of any of them is caught
  // after the refusals.
  const std::string before = row_json(a) + row_json(b) + row_json(c);
  // Builds a JSON array; the output is longer than the opening bracket from the second item on,
  // and that is when a comma is needed.
  auto ids = [](std::vector<std::int64_t> rows) {
    std::string out = "[";
    for (auto r : rows) out += (out.size() > 1 ? "," : "") + std::to_string(r);
    return out + "]";
  };
  EXPECT_EQ(run("bulk_edit_trades", R"({"rowIndices":)" + ids({a, b, c}) + R"(,"data":{"multiplier":0}})"),
            "error:Prices, quantity and multiplier must be above zero");
  // Naming a row twice is refused as if the trade were gone, and the first mention leaves no edit
  // behind.
  EXPECT_EQ(run("bulk_edit_trades", R"({"rowIndices":)" + ids({a, a}) + R"(,"data":{"side":"Short"}})"),
            "error:Trade no longer exists");
  EXPECT_EQ(run("bulk_edit_trades", R"({"rowIndices":[],"data":{"side":"Short"}})"), "error:Select at least one trade");
  // Both arguments are wrong here, which pins the order of the checks: the empty selection is
  // reported before the data that is not an object.
  EXPECT_EQ(run("bulk_edit_trades", R"({"rowIndices":[],"data":"x"})"), "error:Select at least one trade");
  EXPECT_EQ(run("bulk_edit_trades", R"({"rowIndices":)" + ids({a}) + R"(,"data":"x"})"),
            "error:Expected a journal object");
  EXPECT_EQ(run("bulk_edit_trades", R"({"rowIndices":)" + ids({a}) + R"(,"data":{"symbol":"NQ"}})"),
            "error:Field not editable: symbol");
  EXPECT_EQ(row_json(a) + row_json(b) + row_json(c), before);

  // The middle trade is left out of the selection, so its unchanged side shows that the update
  // touches just the named rows.
  EXPECT_EQ(run("bulk_edit_trades", R"({"rowIndices":)" + ids({a, c}) + R"(,"data":{"side":"Short"}})"),
            R"(ok:{"success":true,"updated":2})");
  EXPECT_EQ(field(a, "side") + field(b, "side") + field(c, "side"), R"("Short""Long""Short")");
}

TEST_F(TradeEditCommandsTest, PlanYesWithMistakesRefusesLaterEdits) {
  std::int64_t a = add();
  // Written by SQL to get a row that breaks the rule about mistakes. The rule is checked on the
  // stored trade as a whole: an edit to the same symbol is refused, and so is a review with no
  // fields at all.
  execute("UPDATE trades SET plan_followed='yes', mistakes='[\"oversized\"]'");
  EXPECT_EQ(run("edit_trade", R"({"rowIndex":)" + std::to_string(a) + R"(,"data":{"symbol":"ES"}})"),
            "error:Mistake tags apply when the plan was followed partly or not at all");
  EXPECT_EQ(run("review_trade", R"({"rowIndex":)" + std::to_string(a) + R"(,"data":{}})"),
            "error:Mistake tags apply when the plan was followed partly or not at all");
}

}  // namespace
}  // namespace quillmark::desktop

// ---- manual trades ------------------------------------------------------------------------

namespace quillmark::desktop {
namespace {

class ManualTradeCommandTest : public testing::WorkspaceTest {};

// The typed form is untidy on purpose: the symbol has spaces and lowercase letters, and the side
// is "buy". The net is (101.5 - 100) * 2 * 20 = 60, less 4.2 in fees, which gives 55.8.
TEST_F(ManualTradeCommandTest, StoresTheTypedTradeAndRepliesFromIt) {
  const std::string trade =
      R"({"date":"2024-02-05","time":"09:30","symbol":" nq ","side":"buy","qty":2,"entry":100,"exit":101.5,"multiplier":20,"fees":4.2})";
  const std::string reply = run("add_manual_trade", R"({"trade":)" + trade + "}");
  ASSERT_EQ(reply.rfind("ok:", 0), 0u) << reply;
  const boost::json::object r = boost::json::parse(reply.substr(3)).as_object();
  // Collected in reply order, so the comparison fails on an extra, missing or moved key.
  std::vector<std::string> keys;
  for (const auto& kv : r) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"rowIndex", "batchId", "netPnl", "account"}));
  EXPECT_TRUE(std::string(r.at("batchId").as_string()).starts_with("manual-"));
  EXPECT_EQ(r.at("netPnl").as_double(), 55.8);
  EXPECT_EQ(r.at("account"), "");

  // Reads the trade back to show that the reply and the stored row agree. The cleaned symbol is
  // stored in symbolRaw as well, and date and time are joined with the seconds filled in.
  auto rows = boost::json::parse(run("read_trades").substr(3)).as_array();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0].as_object();
  EXPECT_EQ(row.at("rowIndex"), r.at("rowIndex"));
  EXPECT_EQ(row.at("symbol"), "NQ");
  EXPECT_EQ(row.at("symbolRaw"), "NQ");
  EXPECT_EQ(row.at("date"), "2024-02-05 09:30:00");
  EXPECT_EQ(row.at("entryTime"), "2024-02-05 09:30:00");
  EXPECT_EQ(row.at("pnlSource"), "manual-calculated");
}

TEST_F(ManualTradeCommandTest, RefusesBadFormsWithTheirTexts) {
  struct Case { std::string args, reply; };
  // The first two forms are well typed and fail on their content: 2024 is a leap year, but
  // February still ends on the 29th. The others fail while the arguments are read, where a wrong
  // type, a repeated field or a missing key stops the command.
  const Case cases[] = {
      {R"({"trade":{"date":"2024-02-30","symbol":"ES","side":"Long","netPnl":5}})", "error:Enter a valid date"},
      {R"({"trade":{"date":"2024-02-05","symbol":"ES","side":"Long"}})",
       "error:Enter Net P&L, or entry, exit and quantity to calculate it"},
      {R"({"trade":"x"})",
       "error:invalid args `trade` for command `add_manual_trade`: invalid type: string \"x\", expected struct ManualTrade"},
      {R"({"trade":{"symbol":5}})",
       "error:invalid args `trade` for command `add_manual_trade`: invalid type: integer `5`, expected a string"},
      {R"({"trade":{"qty":"2"}})",
       "error:invalid args `trade` for command `add_manual_trade`: invalid type: string \"2\", expected f64"},
      {R"({"trade":{"symbol":"ES","symbol":"NQ"}})",
       "error:invalid args `trade` for command `add_manual_trade`: duplicate field `symbol`"},
      {"{}", "error:invalid args `trade` for command `add_manual_trade`: command add_manual_trade missing required key trade"},
  };
  for (const auto& c : cases) EXPECT_EQ(run("add_manual_trade", c.args), c.reply) << c.args;
  // Checked once after all cases, since a single stored trade from any of them would show here.
  EXPECT_EQ(run("read_trades"), "ok:[]");
}

}  // namespace
}  // namespace quillmark::desktop

// ---- exports ------------------------------------------------------------------------------

namespace quillmark::desktop {
namespace {

class ExportCommandsTest : public testing::WorkspaceTest {
 protected:
  std::filesystem::path downloads() const { return dir_.path() / "Downloads"; }
  // The override replaces the base set-up, so it has to call it, and then adds the folder that
  // most export tests write to.
  void SetUp() override {
    WorkspaceTest::SetUp();
    std::filesystem::create_directories(downloads());
  }
  // Binary mode keeps line ends and marks as they are on disk. A file that cannot be opened reads
  // as an empty string.
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The extra text goes between success and path and must bring its own trailing comma, as in
  // "count":0, for the trades export. The path is inserted without JSON escaping.
  std::string saved_reply(const std::string& name, const std::string& extra = "") {
    return R"(ok:{"success":true,)" + extra + R"("path":")" + (downloads() / name).string() + R"("})";
  }
};

TEST_F(ExportCommandsTest, TradesCsvSavesEveryTradeUnderAFreeName) {
  // An export without trades still saves a file with the header row, and it starts with the UTF-8
  // byte order mark.
  EXPECT_EQ(run("export_trades_csv", R"({"fileName":"empty"})"), saved_reply("empty.csv", R"("count":0,)"));
  EXPECT_TRUE(slurp(downloads() / "empty.csv").starts_with("\xEF\xBB\xBFTrade ID,Date,"));

  core::Trade t;
  t.symbol = "ES";
  // A spreadsheet would run a cell that starts with an equals sign as a formula. The export puts
  // an apostrophe in front, which the last check of this test looks for.
  t.notes = "=SUM(A1)";
  t.qty = 0.5;
  insert(t);
  insert(t);
  const std::string args = R"({"fileName":"Trades 2024-01-05.csv"})";
  // The name already ends in .csv, so no second extension is added. The repeated call must not
  // overwrite the first file and saves under a name with " (2)".
  EXPECT_EQ(run("export_trades_csv", args), saved_reply("Trades 2024-01-05.csv", R"("count":2,)"));
  EXPECT_EQ(run("export_trades_csv", args), saved_reply("Trades 2024-01-05 (2).csv", R"("count":2,)"));
  const std::string file = slurp(downloads() / "Trades 2024-01-05.csv");
  EXPECT_NE(file.find(",ES,,0.5,"), std::string::npos) << file;
  EXPECT_NE(file.find(",'=SUM(A1),"), std::string::npos) << file;
}

TEST_F(ExportCommandsTest, ExportsMakeAMissingDownloadsFolder) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "card";
  struct Case { std::string command, args, reply; };
  const Case cases[] = {
      {"export_trades_csv", R"({"fileName":"trades"})", saved_reply("trades.csv", R"("count":0,)")},
      {"export_trades", R"({"fileName":"report","contents":"a,b\n"})", saved_reply("report.csv")},
      {"export_image", R"({"fileName":"card","dataUrl":"data:image/png;base64,)" + core::base64_encode(png) + "\"}",
       saved_reply("card.png")},
  };
  for (const auto& c : cases) {
    // Removed before each case, because the previous export has created the folder again and would
    // hide a command that cannot do so itself.
    std::filesystem::remove_all(downloads());
    EXPECT_EQ(run(c.command, c.args), c.reply) << c.command;
    EXPECT_TRUE(std::filesystem::is_directory(downloads())) << c.command;
  }
}

TEST_F(ExportCommandsTest, PageMadeFilesAndImages) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "card";
  // The literal is split because "c" and "a" are hex digits and would otherwise be read as part of
  // the \xe0 escape.
  const std::string jpeg = "\xff\xd8\xff\xe0" "card";
  struct Case { std::string command, args, reply; };
  const std::string name_error = "error:Use a file name with letters, numbers, spaces, dots, dashes or underscores";
  // The extension check is case-sensitive, so "report.CSV" gains a second ending. A slash, a
  // leading dot and a name of 81 characters are all refused. For images the bytes decide and not
  // the declared type: PNG data labelled as JPEG is saved, real JPEG data is refused.
  const Case cases[] = {
      {"export_trades", R"({"fileName":"report.CSV","contents":"a,b\n"})", saved_reply("report.CSV.csv")},
      {"export_trades", R"({"fileName":"a/b","contents":"x"})", name_error},
      {"export_trades", R"({"fileName":".x","contents":"x"})", name_error},
      {"export_trades", R"({"fileName":")" + std::string(81, 'n') + R"(","contents":"x"})", name_error},
      {"export_image", R"({"fileName":"card","dataUrl":"data:image/jpeg;base64,)" + core::base64_encode(png) + "\"}",
       saved_reply("card.png")},
      {"export_image", R"({"fileName":"card","dataUrl":"data:image/jpeg;base64,)" + core::base64_encode(jpeg) + "\"}",
       "error:Only PNG images can be saved"},
      {"export_image", R"({"fileName":"card","dataUrl":"iVBORw0K"})", "error:Only PNG images can be saved"},
      {"export_image", R"({"fileName":"card","dataUrl":"data:image/png;base64,@@"})",
       "error:The image data could not be read"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args), c.reply) << c.args;
  EXPECT_EQ(slurp(downloads() / "report.CSV.csv"), "a,b\n");  // no mark added
  EXPECT_EQ(slurp(downloads() / "card.png"), png);
  // Of all the cases two were accepted, so two files prove that no refused export left anything in
  // the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads()), std::filesystem::directory_iterator()), 2);
}

}  // namespace
}  // namespace quillmark::desktop

// ---- duplicates and deleting --------------------------------------------------------------

namespace quillmark::desktop {
namespace {

class RemovalCommandsTest : public testing::WorkspaceTest {
 protected:
  // Account and ticket are the parts that differ between trades here; the symbol is fixed and the
  // other fields keep their defaults.
  std::int64_t add(const std::string& account, const std::string& ticket, std::optional<std::string> override_text = {}) {
    core::Trade t;
    t.account = account;
    t.ticket = ticket;
    t.symbol = "ES";
    t.outcome_override = std::move(override_text);
    return insert(t);
  }
};

TEST_F(RemovalCommandsTest, GroupsThenDeletesKeepingTheOutcomeDecision) {
  // The first three share account and ticket and form one group, listed in order of insertion. The
  // fourth has the same ticket under another account and stays out of it.
  auto a = add("acc", "T1", "breakeven"), b = add("acc", "T1"), c = add("acc", "T1", "not_breakeven");
  add("other", "T1");
  const std::string group = "[" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "]";
  for (const char* args : {"{}", R"({"accountId":null})", R"({"accountId":"all"})", R"({"accountId":"acc"})"})
    EXPECT_EQ(run("duplicate_trades", args), "ok:[" + group + "]") << args;
  EXPECT_EQ(run("duplicate_trades", R"({"accountId":"other"})"), "ok:[]");
  EXPECT_EQ(run("duplicate_trades", R"({"accountId":5})").rfind("error:invalid args `accountId`", 0), 0u);

  // Deletes the copy marked breakeven. The decision passes to the next copy, which had none, while
  // the third keeps its own not_breakeven.
  EXPECT_EQ(run("delete_trades", R"({"rowIndices":[)" + std::to_string(a) + "]}"), R"(ok:{"success":true,"deleted":1})");
  auto rows = boost::json::parse(run("read_trades").substr(3)).as_array();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("outcomeOverride"), "breakeven");
  EXPECT_EQ(rows[1].at("outcomeOverride"), "not_breakeven");

  // Deleting is lenient where bulk editing is strict: an unknown row succeeds with a count of 0,
  // and a row named twice is counted once. An empty selection is still an error.
  EXPECT_EQ(run("delete_trades", R"({"rowIndices":[999]})"), R"(ok:{"success":true,"deleted":0})");
  EXPECT_EQ(run("delete_trades", R"({"rowIndices":[)" + std::to_string(b) + "," + std::to_string(b) + "]}"),
            R"(ok:{"success":true,"deleted":1})");
  EXPECT_EQ(run("delete_trades", R"({"rowIndices":[]})"), "error:Select at least one trade");
  EXPECT_EQ(run("delete_trades", R"({"rowIndices":["1"]})").rfind("error:invalid args `rowIndices`", 0), 0u);
}

}  // namespace
}  // namespace quillmark::desktop

// ---- rows an older release or a restore left odd --------------------------------------------

namespace quillmark::desktop {
namespace {

// One trade row with NULL in its text and JSON columns (the account among them) must not
// keep the trader from any trade: every command that reads trades answers, the row included.
TEST_F(ExportCommandsTest, ARowWithNullTextColumnsLocksNoCommandOut) {
  core::Trade t;
  t.symbol = "ES";
  t.side = "Long";
  t.entry = 100;
  t.exit = 110;
  t.qty = 1;
  t.net_pnl = 50;
  t.account = "A";
  insert(t);
  // The same trade is stored twice; the second copy gets the NULLs and the first stays intact for
  // comparison.
  const std::int64_t odd = insert(t);
  std::string nulls;
  {
    // Every text or JSON column that the schema lets hold NULL.
    auto guard = app_.values().find<AppState>()->lock();
    // Asking the schema keeps the test complete when a nullable text column is added. The quotes
    // around notnull are needed because SQLite also has it as a keyword.
    auto nullable = guard->db().query_list(
        "SELECT name FROM pragma_table_info('trades') WHERE \"notnull\"=0 AND type='TEXT'",
        [](const core::Statement& r) { return std::string(r.column_text(0)); });
    ASSERT_TRUE(nullable);
    for (const auto& column : *nullable) nulls += column + "=NULL,";
  }
  // Drops the last comma so the SET list is valid SQL; this needs at least one nullable column.
  nulls.pop_back();
  execute("UPDATE trades SET " + nulls + " WHERE row_index=" + std::to_string(odd));
  const std::string row = std::to_string(odd);

  const std::string rows = run("read_trades");
  ASSERT_EQ(rows.rfind("ok:", 0), 0u) << rows;
  const auto listed = boost::json::parse(rows.substr(3)).as_array();
  ASSERT_EQ(listed.size(), 2u);
  // The odd row was inserted second, so it is second in the list. Its NULL texts read as empty
  // strings, but the outcome override stays null.
  EXPECT_EQ(listed[1].at("rowIndex"), odd);
  EXPECT_EQ(listed[1].at("symbol"), "");
  EXPECT_EQ(listed[1].at("account"), "");
  EXPECT_TRUE(listed[1].at("outcomeOverride").is_null());
  // A NULL account is matched by the empty filter, so the trade can still be found by account.
  EXPECT_EQ(run("read_trades", R"({"accountId":""})").rfind(R"(ok:[{"rowIndex":)" + row + ",", 0), 0u);

  const std::string summary = run("trade_summary", R"({"rowIndices":[)" + row + "]}");
  EXPECT_EQ(summary.rfind("ok:", 0), 0u) << summary;
  // The side may be NULL now, so the check asks just for a successful reply and not for particular
  // ratios.
  EXPECT_EQ(run("trade_risk", R"({"rowIndex":)" + row + R"(,"stop":95})").rfind("ok:", 0), 0u);
  EXPECT_EQ(run("duplicate_trades"), "ok:[]");
  // The count of 2 shows that the export includes the odd row instead of skipping it.
  EXPECT_EQ(run("export_trades_csv", R"({"fileName":"odd"})"), saved_reply("odd.csv", R"("count":2,)"));
}

}  // namespace
}  // namespace quillmark::desktop
