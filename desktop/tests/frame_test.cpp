// The frame around every command: argument texts, the state lock and its poisoning, the
// missing state, unknown names and asynchronous answers. Commands whose real body is
// not built yet are stood in by rows of the same shape with an echoing body.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <stdexcept>
#include <thread>

#include "core/json.h"
#include "desktop/shell/test_shell.h"
#include "desktop_testing/support.h"

namespace quillmark::desktop {
namespace {

namespace bj = boost::json;
using testing::call;
using testing::call_bytes;
using testing::show;

// The records of the stand-ins, as the echo shows them: `add_manual_trade`'s symbol (which
// is required), or the commission rates' default.
struct RecordStub {
  // The text the echo shows. It stays empty for commission rates given without a `default`.
  std::string symbol;
};
// Checks run from the outside in: an object at all, then the field's presence, then its type. The
// error text is the bare reason; the frame puts the argument and command names in front of it.
// Other fields are ignored, so a trade with just `side` fails on the missing `symbol`.
std::expected<RecordStub, std::string> decode_manual(const bj::value& v) {
  if (!v.is_object()) return std::unexpected(core::json::invalid_type(v, "struct ManualTrade"));
  auto* s = v.get_object().if_contains("symbol");
  if (!s) return std::unexpected(core::json::missing_field("symbol"));
  auto text = core::json::read_string(*s);
  if (!text) return std::unexpected(text.error());
  return RecordStub{*text};
}

// The commission rates of the stand-in `import_preview`, read as a record: `default` a
// number, `perRoot` a free-form mapping, other keys skipped.
std::expected<RecordStub, std::string> decode_rates(const bj::value& v, const core::json::RepeatedKeys* repeated) {
  // read_record drives this visitor: key() decides what happens to a member, and value() receives
  // those taken whole. A Verdict holds an error text, or nothing when all is well.
  class Rates final : public core::json::RecordVisitor {
   public:
    std::string summary;
    Verdict scalar(const bj::value& found) override { return core::json::invalid_type(found, "struct CommissionRates"); }
    std::expected<core::json::Take, std::string> key(std::string_view k) override {
      is_default_ = k == "default";
      // `perRoot` is taken whole, so the keys inside it are data and not fields, and `ES` may
      // appear there twice. Unknown keys are skipped, repeated or not.
      return k == "default" || k == "perRoot" ? core::json::Take::whole() : core::json::Take::skip();
    }
    Verdict value(const bj::value& found) override {
      // The contents of `perRoot` are accepted in any shape; the echo shows the default rate
      // alone.
      if (!is_default_) return std::nullopt;
      auto n = core::json::read_f64(found);
      if (!n) return n.error();
      // The number is written as a double, so a `default` of 1 reads "default 1.0".
      summary = "default " + core::json::display_double(*n);
      return std::nullopt;
    }
    // No field is required, so an empty object passes and leaves the summary empty.
    Verdict end(std::size_t) override { return std::nullopt; }

   private:
    // Carries the choice made in key() over to the value() call for the same member.
    bool is_default_ = false;
  } rates;
  // A parsed Boost object keeps just the last of two equal keys, so a field given twice can't be
  // seen in `v`. The `repeated` record brings that in from the reading of the text.
  if (auto e = core::json::read_record(v, rates, repeated)) return std::unexpected(*e);
  return RecordStub{rates.summary};
}

// A body that answers what it received, argument by argument: {"key": value or "absent"}.
Body echo(std::vector<ArgSpec> specs) {
  // The list is captured by copy, because the body lives on in the command table after this
  // function's argument is gone.
  return [specs](Call& c) {
    bj::object out;
    for (const auto& s : specs) {
      // Optional kinds overwrite this when they hold a value, so a missing key and a null both
      // show as "absent". A required Json argument is copied as it is, and its null shows as null.
      bj::value v = "absent";
      switch (s.kind) {
        case ArgKind::Text: v = bj::string(c.text(s.key)); break;
        case ArgKind::OptText: if (auto t = c.opt_text(s.key)) v = bj::string(*t); break;
        case ArgKind::Flag: v = c.flag(s.key); break;
        case ArgKind::OptFlag: if (auto f = c.opt_flag(s.key)) v = *f; break;
        case ArgKind::Integer: v = c.integer(s.key); break;
        case ArgKind::OptInteger: if (auto i = c.opt_integer(s.key)) v = *i; break;
        case ArgKind::OptCount: if (auto n = c.opt_count(s.key)) v = *n; break;
        case ArgKind::OptNumber: if (auto d = c.opt_number(s.key)) v = *d; break;
        case ArgKind::IntegerList: v = bj::value_from(c.integers(s.key)); break;
        case ArgKind::TextList: v = bj::value_from(c.texts(s.key)); break;
        case ArgKind::OptTextList: if (auto l = c.opt_texts(s.key)) v = bj::value_from(*l); break;
        case ArgKind::Json: v = c.json(s.key); break;
        case ArgKind::OptJson: if (auto* j = c.opt_json(s.key)) v = *j; break;
        case ArgKind::Record: v = bj::string(c.record<RecordStub>(s.key).symbol); break;
        case ArgKind::OptRecord: if (auto* r = c.opt_record<RecordStub>(s.key)) v = bj::string(r->symbol); break;
        case ArgKind::Bytes: v = c.bytes().size(); break;
      }
      // The raw payload has no key of its own and is shown under `body`. Boost objects keep
      // insertion order, so the answer follows the order of the specs and can be compared as fixed
      // text.
      out[s.key.empty() ? "body" : s.key] = std::move(v);
    }
    return Answer::value(out);
  };
}

// Echoes take the state lock unless told otherwise, which lets a plain `dashboard` call show
// whether the lock can still be taken.
void add_echo(CommandTable& t, std::string name, std::vector<ArgSpec> args, StateUse state = StateUse::Lock) {
  // Built before the row, because the row's initialisers run in order and `.args` moves the list
  // away. Calling echo() inside the braces would hand it an emptied list.
  auto body = echo(args);
  t.add({.name = std::move(name), .args = std::move(args), .runs = Runs::Main, .state = state,
         .owner = Owner::Trades, .body = std::move(body)});
}

// Stand-ins shaped like the real rows (same arguments and kinds).
CommandTable stand_ins() {
  CommandTable t;
  add_echo(t, "trade_risk", {{"rowIndex", ArgKind::Integer}, {"stop", ArgKind::OptNumber}, {"target", ArgKind::OptNumber}});
  add_echo(t, "read_trade_screenshot", {{"id", ArgKind::Text}, {"thumb", ArgKind::Flag}});
  add_echo(t, "add_trade_screenshot", {{"rowIndex", ArgKind::Integer}, {"image", ArgKind::Text}, {"thumb", ArgKind::Text},
                                       {"width", ArgKind::OptCount}, {"height", ArgKind::OptCount}, {"caption", ArgKind::OptText}});
  add_echo(t, "delete_trades", {{"rowIndices", ArgKind::IntegerList}});
  add_echo(t, "save_user_setting", {{"key", ArgKind::Text}, {"value", ArgKind::Json}});
  add_echo(t, "dashboard", {{"accountId", ArgKind::OptText}, {"filter", ArgKind::OptJson}});
  add_echo(t, "journal_preview", {{"accountId", ArgKind::Text}, {"rowIndex", ArgKind::Integer}, {"setup", ArgKind::Text},
                                  {"plan", ArgKind::Text}, {"mindset", ArgKind::Text}, {"mistakes", ArgKind::TextList},
                                  {"mindsetOn", ArgKind::Flag}});
  // The final `true` makes the record optional, so a null or missing `rule` reads as absent.
  // `trade` below goes without it and refuses null.
  add_echo(t, "save_account_rule", {{"accountId", ArgKind::Text}, {"kind", ArgKind::Text},
                                    ArgSpec::record<RecordStub>("rule", "Rule", decode_manual, true),
                                    {"applyAllHistory", ArgKind::Flag}});
  add_echo(t, "add_manual_trade", {ArgSpec::record<RecordStub>("trade", "ManualTrade", decode_manual)});
  // The decoder with the `repeated` parameter is used here, so a `default` given twice is refused,
  // while repeats inside `mapping` fall to the last one.
  add_echo(t, "import_preview", {{"csvText", ArgKind::Text}, {"mapping", ArgKind::OptJson},
                                 ArgSpec::record<RecordStub>("commissions", "CommissionRates", decode_rates, true)});
  add_echo(t, "save_strategy", {{"name", ArgKind::Text}, {"examples", ArgKind::OptTextList}, {"pinned", ArgKind::OptFlag},
                                {"weight", ArgKind::OptInteger}});
  add_echo(t, "stage_backup", {{"", ArgKind::Bytes}});
  t.add(*standard_commands().find("app_version"));
  t.add(*standard_commands().find("show_backup_folder"));
  // Throws while the frame holds the state lock, which is the case that poisons it.
  t.add({.name = "explode", .args = {}, .runs = Runs::Main, .state = StateUse::Lock, .owner = Owner::Trades,
         .body = [](Call&) -> Answer { throw std::runtime_error("disk vanished"); }});
  // The same kind of fault with no lock held, so the state stays usable.
  t.add({.name = "explode_unlocked", .args = {}, .runs = Runs::Main, .state = StateUse::None, .owner = Owner::Shell,
         .body = [](Call&) -> Answer { throw std::runtime_error("oops"); }});
  // Returns an error as its answer instead of throwing. It holds the lock, yet must leave it
  // healthy.
  t.add({.name = "fails_politely", .args = {}, .runs = Runs::Main, .state = StateUse::Lock, .owner = Owner::Trades,
         .body = [](Call&) { return Answer::error(core::CoreError::database("Query returned no rows")); }});
  return t;
}

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : shell_(dir_.path()), app_(shell_) {
    app_.values().emplace<AppState>(dir_.path(), core::Database());
  }
  testing::TempDir dir_;
  TestShell shell_;
  App app_;
  // Declared before the dispatcher, which takes it in its own initialiser.
  CommandTable table_ = stand_ins();
  Dispatcher d_{app_, table_};
};

// Each case compares the full reply. Whole numbers written as 5.0 or 1e2 count as floating point
// and are refused for an integer, while an optional number takes 12 and shows 12.0. The i64 limits
// are tried on both sides: -9223372036854775808 passes, 9223372036854775808 is one too many. For a
// count, 4294967295 passes, while 4294967296 and -1 fail. Unknown keys are ignored, and an array
// payload acts like an object with no keys.
TEST_F(FrameTest, ArgumentTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  } cases[] = {
      {"trade_risk", "{}", "error:invalid args `rowIndex` for command `trade_risk`: command trade_risk missing required key rowIndex"},
      {"trade_risk", R"({"rowIndex":5.0})", "error:invalid args `rowIndex` for command `trade_risk`: invalid type: floating point `5.0`, expected i64"},
      {"trade_risk", R"({"rowIndex":"5"})", "error:invalid args `rowIndex` for command `trade_risk`: invalid type: string \"5\", expected i64"},
      {"trade_risk", R"({"rowIndex":1e2})", "error:invalid args `rowIndex` for command `trade_risk`: invalid type: floating point `100.0`, expected i64"},
      {"trade_risk", R"({"rowIndex":9223372036854775808})", "error:invalid args `rowIndex` for command `trade_risk`: invalid value: integer `9223372036854775808`, expected i64"},
      {"trade_risk", R"({"rowIndex":-9223372036854775808,"stop":12})", R"(ok:{"rowIndex":-9223372036854775808,"stop":12.0,"target":"absent"})"},
      {"trade_risk", R"({"rowIndex":3,"stop":null,"target":1.5,"startingBalance":9})", R"(ok:{"rowIndex":3,"stop":"absent","target":1.5})"},
      {"trade_risk", "[1]", "error:invalid args `rowIndex` for command `trade_risk`: command trade_risk missing required key rowIndex"},
      {"read_trade_screenshot", R"({"id":"a","thumb":null})", "error:invalid args `thumb` for command `read_trade_screenshot`: invalid type: null, expected a boolean"},
      {"read_trade_screenshot", R"({"id":"a"})", "error:invalid args `thumb` for command `read_trade_screenshot`: command read_trade_screenshot missing required key thumb"},
      {"read_trade_screenshot", R"({"id":"","thumb":false})", R"(ok:{"id":"","thumb":false})"},
      {"add_trade_screenshot", R"({"rowIndex":1,"image":"i","thumb":"t","width":-1})", "error:invalid args `width` for command `add_trade_screenshot`: invalid value: integer `-1`, expected u32"},
      {"add_trade_screenshot", R"({"rowIndex":1,"image":"i","thumb":"t","width":4294967296})", "error:invalid args `width` for command `add_trade_screenshot`: invalid value: integer `4294967296`, expected u32"},
      {"add_trade_screenshot", R"({"rowIndex":1,"image":"i","thumb":"t","width":2.0})", "error:invalid args `width` for command `add_trade_screenshot`: invalid type: floating point `2.0`, expected u32"},
      {"add_trade_screenshot", R"({"rowIndex":1,"image":"i","thumb":"t","width":0,"height":4294967295})", R"(ok:{"rowIndex":1,"image":"i","thumb":"t","width":0,"height":4294967295,"caption":"absent"})"},
      {"delete_trades", R"({"rowIndices":[]})", R"(ok:{"rowIndices":[]})"},
      {"delete_trades", R"({"rowIndices":[1,2.5]})", "error:invalid args `rowIndices` for command `delete_trades`: invalid type: floating point `2.5`, expected i64"},
      {"delete_trades", R"({"rowIndices":null})", "error:invalid args `rowIndices` for command `delete_trades`: invalid type: null, expected a sequence"},
      {"save_user_setting", R"({"key":"k","value":null})", R"(ok:{"key":"k","value":null})"},
      {"save_user_setting", R"({"key":"k"})", "error:invalid args `value` for command `save_user_setting`: command save_user_setting missing required key value"},
      {"dashboard", R"({"accountId":null,"filter":null})", R"(ok:{"accountId":"absent","filter":"absent"})"},
      {"dashboard", R"({"filter":{"range":"all"}})", R"(ok:{"accountId":"absent","filter":{"range":"all"}})"},
      // The first of two bad arguments is the one reported.
      {"journal_preview", R"({"accountId":1,"rowIndex":2,"setup":3})", "error:invalid args `accountId` for command `journal_preview`: invalid type: integer `1`, expected a string"},
      {"journal_preview", R"({"accountId":"a","rowIndex":2,"setup":"s","plan":"p","mindset":"m","mistakes":["x",1],"mindsetOn":"no"})", "error:invalid args `mistakes` for command `journal_preview`: invalid type: integer `1`, expected a string"},
      {"save_account_rule", R"({"accountId":"a","kind":"daily","rule":null,"applyAllHistory":true})", R"(ok:{"accountId":"a","kind":"daily","rule":"absent","applyAllHistory":true})"},
      {"save_account_rule", R"({"accountId":"a","kind":"daily","applyAllHistory":true})", R"(ok:{"accountId":"a","kind":"daily","rule":"absent","applyAllHistory":true})"},
      {"add_manual_trade", R"({"trade":{"side":"Long"}})", "error:invalid args `trade` for command `add_manual_trade`: missing field `symbol`"},
      {"add_manual_trade", R"({"trade":null})", "error:invalid args `trade` for command `add_manual_trade`: invalid type: null, expected struct ManualTrade"},
      {"add_manual_trade", R"({"trade":{"symbol":"ES"}})", R"(ok:{"trade":"ES"})"},
      // A record's field given twice is refused; repeated keys of a mapping, of a record's
      // free-form member and of a key the record skips are not fields.
      {"import_preview", R"({"csvText":"","commissions":{"default":1,"default":2}})", "error:invalid args `commissions` for command `import_preview`: duplicate field `default`"},
      {"import_preview", R"({"csvText":"","mapping":{"a":1,"a":2},"commissions":{"default":1,"perRoot":{"ES":1,"ES":2},"x":0,"x":1}})", R"(ok:{"csvText":"","mapping":{"a":2},"commissions":"default 1.0"})"},
      {"save_strategy", R"({"name":"n","examples":null,"pinned":null,"weight":null})", R"(ok:{"name":"n","examples":"absent","pinned":"absent","weight":"absent"})"},
      {"save_strategy", R"({"name":"n","examples":["a"],"pinned":true,"weight":-2})", R"(ok:{"name":"n","examples":["a"],"pinned":true,"weight":-2})"},
      {"stage_backup", R"({"file":"x"})", "error:Choose a backup file"},
  };
  // show() turns a reply into one line that starts with its kind, so a wrong kind fails as plainly
  // as a wrong text.
  for (const auto& c : cases) EXPECT_EQ(show(call(d_, c.command, c.args)), c.answer) << c.command << " " << c.args;
}

// A string member of many kilobytes is read apart from the rest of the payload; what the
// command receives, and every failure, is what reading the whole text gives.
TEST_F(FrameTest, LongTextsReadAsTheWholeTextReadsThem) {
  // The backslashes in the raw literals are JSON escapes for the reader to decode, while the \x
  // pieces are real UTF-8 bytes. Whole rows are appended until 80,000 bytes are reached, so the
  // text does not end inside an escape or a character.
  const std::string rows = [] {
    std::string r;
    while (r.size() < 80'000)
      r += R"(2024-03-04 09:30,\"ES\"\t,Buy,1,\\5012.25,caf)" "\xC3\xA9 \xF0\x9F\x93\x88" R"(,a\/b\b\f\r\n)";
    return r;
  }();
  // The counterpart with nothing to decode: no escapes, one byte per character.
  const std::string plain(70'000, 'Q');
  // What the echo answers, from Boost's own reading of the same text.
  auto echoed = [](const std::string& args, std::initializer_list<std::string_view> keys) {
    bj::object given = bj::parse(args).as_object();
    bj::object out;
    // A null is shown as absent, as the echo does for an optional argument.
    for (auto k : keys) out[k] = given.contains(k) && !given.at(k).is_null() ? given.at(k) : bj::value("absent");
    return "ok:" + core::json::to_string(out);
  };
  const std::string ok_cases[] = {
      R"({"csvText":")" + rows + R"(","mapping":{"a":1},"commissions":{"default":1}})",
      R"( { "mapping" : [ "x", {"y":"}"} ] , "csvText" : ")" + plain + R"(" } )",
      // A \u escape is left to the whole reading.
      R"({"csvText":")" + plain + R"(\u00e9\ud83d\udcc8"})",
      // A long text nested in another argument stays in the payload.
      R"({"csvText":"x","mapping":{"big":")" + rows + R"("}})",
  };
  for (const auto& args : ok_cases) {
    auto got = show(call(d_, "import_preview", args));
    std::string want = echoed(args, {"csvText", "mapping"});
    // The commissions can't come from echoed(), because the command shows the decoded record and
    // not the JSON given. They are inserted in front of the closing brace.
    want.insert(want.size() - 1, R"(,"commissions":"absent")");
    // The search includes the brace, so it finds the last member and not an absent mapping. Eight
    // characters are replaced, "absent" with its two quotes, and the brace stays.
    if (args.find("commissions") != std::string::npos) want.replace(want.find(R"("absent"})"), 8, R"("default 1.0")");
    EXPECT_EQ(got, want) << args.substr(0, 60);
  }
  // A long text for an argument that is no text is put back into the payload first.
  std::string setting = R"({"key":"k","value":")" + rows + R"("})";
  // This argument takes any JSON, so the long string has to arrive as an ordinary JSON value.
  EXPECT_EQ(show(call(d_, "save_user_setting", setting)), echoed(setting, {"key", "value"}));
  // The last of a repeated key wins, as the reader has it.
  EXPECT_EQ(show(call(d_, "import_preview", R"({"csvText":")" + plain + R"(","csvText":"b"})")),
            R"(ok:{"csvText":"b","mapping":"absent","commissions":"absent"})");

  // Each fault sits after the 70,000 plain characters, so a reader that takes the long text apart
  // still has to notice it.
  const std::string bad_cases[] = {
      R"({"csvText":")" + plain + "\x01" + R"("})",        // a control character
      R"({"csvText":")" + plain + "\xC3(" + R"("})",       // broken UTF-8
      R"({"csvText":")" + plain + R"(\x"})",               // an unknown escape
      R"({"csvText":")" + plain + R"("} x)",                // text after the object
      R"({"csvText":")" + plain + R"(","mapping":{"a":}})", // a fault in another member
      R"({"csvText":")" + plain,                            // no end
  };
  for (const auto& args : bad_cases) {
    std::string got;
    auto r = Request::from_json_text("import_preview", args, [&](ReplyMessage m) { got = show(m); });
    // No request comes back, so there is nothing to dispatch: the sink has already had its answer.
    EXPECT_EQ(r, nullptr);
    // The expected text comes from parsing the whole payload, so any position named in it must
    // count the long text too. The failure message prints the last 20 characters, where the fault
    // is.
    EXPECT_EQ(got, "error:Invalid data: " + core::json::parse_text(args).error().text()) << args.substr(args.size() - 20);
  }
}

TEST_F(FrameTest, RawBytesPayloads) {
  // Three bytes in, and the echo gives their count.
  EXPECT_EQ(show(call_bytes(d_, "stage_backup", Bytes{1, 2, 3})), R"(ok:{"body":3})");
  // A bytes payload is refused for every keyed argument, optional ones included.
  EXPECT_EQ(show(call_bytes(d_, "dashboard", Bytes{1})),
            "error:invalid args `accountId` for command `dashboard`: command dashboard expected a value for key "
            "accountId but the IPC call used a bytes payload");
  // A command without arguments does not look at the payload.
  EXPECT_EQ(show(call_bytes(d_, "app_version", Bytes{1})), R"(ok:"0.9.8")");
}

TEST_F(FrameTest, UnknownNamesAreNotFound) {
  // Names must match exactly: letter case, a trailing space and a missing last letter each make a
  // different name.
  for (const char* name : {"Dashboard", "dashboard ", "", "app_versio", "APP_VERSION"}) {
    auto [request, future] = testing::make_request(name, "{}");
    // The move merely offers the request. For an unknown name dispatch() returns false and leaves
    // it with the caller, still unanswered, which is why the next line may use it.
    EXPECT_FALSE(d_.dispatch(std::move(request))) << name;
    EXPECT_FALSE(request.reply().answered());
  }
  // Sent through call(), the same refusal becomes an answer, so the page is not left waiting.
  EXPECT_EQ(show(call(d_, "Dashboard")), "error:Command Dashboard not found");
  // Arguments a command does not declare are no error.
  EXPECT_EQ(show(call(d_, "app_version", R"({"extra":1})")), R"(ok:"0.9.8")");
}

TEST_F(FrameTest, AFaultUnderTheLockPoisonsItForLockTakingCommandsOnly) {
  EXPECT_EQ(show(call(d_, "fails_politely")), "error:Database error: Query returned no rows");
  // The exception is turned into an answer here too, so it does not leave the dispatcher.
  EXPECT_EQ(show(call(d_, "explode_unlocked")), "error:Internal error: oops");
  EXPECT_EQ(show(call(d_, "dashboard")), R"(ok:{"accountId":"absent","filter":"absent"})");  // neither poisons

  // The answer to the faulty call itself still carries the exception's text; later calls that take
  // the lock see the poisoning.
  EXPECT_EQ(show(call(d_, "explode")), "error:Internal error: disk vanished");
  EXPECT_TRUE(app_.values().find<AppState>()->poisoned());
  EXPECT_EQ(show(call(d_, "dashboard")), "error:Database is busy");
  // The body is not run again: the reply is the lock's error and no longer "disk vanished".
  EXPECT_EQ(show(call(d_, "explode")), "error:Database is busy");
  // Arguments are still checked first.
  EXPECT_EQ(show(call(d_, "trade_risk")),
            "error:invalid args `rowIndex` for command `trade_risk`: command trade_risk missing required key rowIndex");
  // Commands that take no lock go on working after the poisoning.
  EXPECT_EQ(show(call(d_, "app_version")), R"(ok:"0.9.8")");
  EXPECT_EQ(show(call(d_, "show_backup_folder")), "ok:null");
}

// No AppState is put into the app here. Together with the poisoning test this fixes the order of
// the frame: state looked up, arguments read, lock taken, body run.
TEST(FrameWithoutState, StateCommandsAnswerTheMissingStateError) {
  testing::TempDir dir;
  TestShell shell(dir.path());
  App app(shell);
  CommandTable table = stand_ins();
  Dispatcher d(app, table);
  EXPECT_EQ(show(call(d, "dashboard")), "error:The application state is not available for command dashboard");
  // The state is looked up before the arguments are read.
  EXPECT_EQ(show(call(d, "trade_risk")), "error:The application state is not available for command trade_risk");
  EXPECT_EQ(show(call(d, "app_version")), R"(ok:"0.9.8")");
  EXPECT_EQ(show(call(d, "show_backup_folder")), "ok:null");
}

TEST(ShowBackupFolder, CreatesAndOpensTheBackupsFolder) {
  testing::TempDir dir;
  // Neither `deep` nor `data` exists yet, so the command has to create the whole chain of folders.
  TestShell shell(dir.path() / "deep" / "data");
  App app(shell);
  Dispatcher d(app);
  EXPECT_EQ(show(call(d, "show_backup_folder")), "ok:null");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "deep" / "data" / "backups"));
  EXPECT_EQ(shell.opened(), std::vector<std::string>{(dir.path() / "deep" / "data" / "backups").string()});

  // From here the shell refuses to open folders, and its text becomes the reply unchanged.
  shell.set_open_result(std::unexpected(std::string("xdg-open: not found")));
  EXPECT_EQ(show(call(d, "show_backup_folder")), "error:xdg-open: not found");

  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // shell is pointed at it.
  std::ofstream(dir.path() / "file") << "x";
  shell.set_data_dir(dir.path() / "file");  // a plain file where the folder should be
  // Error 20 is ENOTDIR on Linux. Just the start is compared, as more text may follow it.
  EXPECT_THAT(show(call(d, "show_backup_folder")), ::testing::StartsWith("error:Not a directory (os error 20)"));

  // A shell that knows no data folder gets its own message, and no path is tried.
  shell.set_data_dir(std::nullopt);
  EXPECT_EQ(show(call(d, "show_backup_folder")), "error:The data folder could not be found");
}

TEST(Tasks, RunOffTheMainThreadAndAnswerFromThere) {
  testing::TempDir dir;
  TestShell shell(dir.path());
  App app(shell);
  // Holds the body back until the test has seen dispatch() return. Without it the task could
  // finish first, and the timeout check below would depend on timing.
  std::latch release(1);
  // Written by the task and read after future.get(), which orders the two accesses, so it needs no
  // lock.
  std::thread::id body_thread;
  CommandTable table;
  table.add({.name = "send_feedback", .args = {{"email", ArgKind::Text}, {"message", ArgKind::Text}},
             .runs = Runs::Task, .state = StateUse::Read, .owner = Owner::Shell,
             .body = [&](Call& c) {
               // Once counted down the latch stays open, so a later run would pass straight
               // through.
               release.wait();
               body_thread = std::this_thread::get_id();
               // The body reads the folder's name through the unlocked accessor, in line with the
               // row's StateUse::Read. For `data` the answer ends in "|data".
               return Answer::string(c.text("email") + "|" + c.app_state().data_dir_unlocked().filename().string());
             }});
  app.values().emplace<AppState>(dir.path() / "data", core::Database());
  Dispatcher d(app, table);

  auto [request, future] = testing::make_request("send_feedback", R"({"email":"a@b.c","message":"hi"})");
  EXPECT_TRUE(d.dispatch(std::move(request)));  // returns before the body has run
  // A wait of zero just polls: the answer can't be there while the latch is closed.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.count_down();
  EXPECT_EQ(show(future.get()), R"(ok:"a@b.c|data")");
  EXPECT_NE(body_thread, std::this_thread::get_id());

  // Arguments are checked in the task too.
  EXPECT_EQ(show(call(d, "send_feedback", R"({"email":"a@b.c"})")),
            "error:invalid args `message` for command `send_feedback`: command send_feedback missing required key message");
}

// The inner blocks matter: a channel that ends unanswered sends its error from the destructor, so
// the replies are counted after the blocks close.
TEST(ReplyChannel, AnswersOnceAndNeverLeavesACallWaiting) {
  std::vector<ReplyMessage> got;
  {
    ReplyChannel channel("x_command", [&](ReplyMessage m) { got.push_back(std::move(m)); });
    EXPECT_TRUE(channel.json("1"));
    // The second answer is turned down and does not reach the sink, whatever its kind.
    EXPECT_FALSE(channel.error("late"));
  }
  {
    // Goes out of scope without an answer, which yields the second reply checked below.
    ReplyChannel dropped("y_command", [&](ReplyMessage m) { got.push_back(std::move(m)); });
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(show(got[0]), "ok:1");
  EXPECT_EQ(show(got[1]), "error:Command y_command ended without an answer");

  // Pieces of a reply reach only a sink that takes them, and only before the answer.
  got.clear();
  {
    ReplyChannel whole("z_command", [&](ReplyMessage m) { got.push_back(std::move(m)); });
    // This channel has not called take_parts(), so the piece is refused. The refusal does not use
    // up the answer, and the full text still goes through.
    EXPECT_FALSE(whole.part("[1,"));
    EXPECT_TRUE(whole.json("[1,2]"));
    ReplyChannel pieces("w_command", [&](ReplyMessage m) { got.push_back(std::move(m)); });
    pieces.take_parts();
    EXPECT_TRUE(pieces.part("[1,"));
    // The closing answer carries the rest: "[1," and "2]" together make [1,2].
    EXPECT_TRUE(pieces.json("2]"));
    EXPECT_FALSE(pieces.part(",3"));
  }
  // Three replies, not five: the two refused pieces did not reach the sink.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(show(got[0]), "ok:[1,2]");
  EXPECT_EQ(show(got[1]), "part:[1,");
  EXPECT_EQ(show(got[2]), "ok:2]");

  std::string bad;
  // An unreadable payload is answered through the sink before any command lookup, and no request
  // is returned.
  auto r = Request::from_json_text("dashboard", "{", [&](ReplyMessage m) { bad = show(m); });
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(bad, "error:Invalid data: EOF while parsing an object at line 1 column 1");
}

}  // namespace
}  // namespace quillmark::desktop
