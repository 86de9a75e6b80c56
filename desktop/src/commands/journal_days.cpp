// Commands of the journal's trading days: the session of one day as the journal card walks
// it (with the day's effect on the 30-day scores), saving a trade's journal answers, the
// card's live grade with similar earlier trades, a day's notes, and the list of journal
// days.
#include <boost/json.hpp>

#include "core/clock.h"
#include "core/journal/daily_notes.h"
#include "core/journal/day.h"
#include "core/journal/preview.h"
#include "core/json.h"
#include "core/metrics/day_scores.h"
#include "core/model.h"
#include "core/recaps/journal_days.h"
#include "core/rules/contexts.h"
#include "core/trades/edit.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

// Trades and rule contexts are loaded first, then the day is built and its scores are attached.
// The first step that fails ends the command with its own error, so a day without scores is never
// sent.
Answer journal_session(Call& call) {
  const std::string& account = call.text("accountId");
  const std::string& date = call.text("date");
  const bool mindset_on = call.flag("mindsetOn");
  core::Database& db = call.state().db();
  auto trades = core::load_trades(db);
  if (!trades) return Answer::error(trades.error());
  auto contexts = core::load_rule_contexts(db);
  if (!contexts) return Answer::error(contexts.error());
  // The trader's local date and time, taken once the lock is held.
  const core::WallClock now = core::local_wall_clock(core::default_clock().now());
  // build_journal_day gives a plain value and not a result to test, so this step has no error
  // branch. The scores below are worked out from the same loaded trades, which keeps both halves
  // of the reply on one reading of the list.
  auto day = core::journal::build_journal_day(*trades, account, date, *contexts, now, mindset_on);
  auto scores = core::metrics::day_scores(db, *trades, date);
  if (!scores) return Answer::error(scores.error());
  day["scores"] = std::move(*scores);
  return Answer::value(day);
}

Answer save_trade_journal(Call& call) {
  const std::int64_t row = call.integer("rowIndex");
  // The patch takes a span of rows, and here it covers the single local `row`: rowIndex 7 becomes
  // a one-element span holding 7. The variable has to outlive the call, because the span points at
  // it.
  auto done = core::patch_trades(call.state().db(), std::span(&row, 1), call.json("data"), core::kJournalFields);
  if (!done) return Answer::error(done.error());
  return Answer::success();
}

Answer read_journal(Call& call) {
  auto days = core::journal::load_journal_days(call.state().db());
  if (!days) return Answer::error(days.error());
  std::string text;
  // A starting size and not a limit: 100 days reserve 6,400 characters, and longer notes make the
  // string grow.
  text.reserve(days->size() * 64);
  // The writer fills `text` directly, so the string may be moved into the answer only after
  // end_array has closed the list. With no days the loop is skipped and an empty array is sent.
  core::json::Writer out(text);
  out.begin_array();
  for (const core::JournalEntry& day : *days) {
    out.begin_object();
    out.key("date").string(day.date);
    out.key("dailyNotes").string(day.daily_notes);
    out.key("emotionalState").string(day.emotional_state);
    out.end_object();
  }
  out.end_array();
  return Answer::json_text(std::move(text));
}

Answer journal_preview(Call& call) {
  // The answers come from the request and not from the saved trade, so the card can be graded
  // before they are stored. Of the mistakes just the count is kept: two labels give 2, and their
  // wording goes no further.
  core::journal::PreviewAnswers answers{.account_id = call.text("accountId"),
                                        .row_index = call.integer("rowIndex"),
                                        .setup = call.text("setup"),
                                        .plan = call.text("plan"),
                                        .mindset = call.text("mindset"),
                                        .mistakes = call.texts("mistakes").size(),
                                        .mindset_on = call.flag("mindsetOn")};
  auto trades = core::load_trades(call.state().db());
  if (!trades) return Answer::error(trades.error());
  return Answer::value(core::journal::build_journal_preview(*trades, answers));
}

Answer save_daily_journal(Call& call) {
  auto saved = core::journal::save_daily_notes(call.state().db(), call.text("dateKey"), call.text("dailyNotes"),
                                               call.text("emotionalState"), core::default_clock());
  if (!saved) return Answer::error(saved.error());
  return Answer::success();
}

CommandRow day_row(std::string name, std::vector<ArgSpec> args, Body body) {
  return locked_row(Owner::Journal, std::move(name), std::move(args), std::move(body));
}

}  // namespace

// The bodies fetch their arguments by the names and kinds declared here, for example mistakes as a
// TextList through texts() and mindsetOn as a Flag through flag(). A name or kind has to change in
// both places together.
void register_journal_days(CommandTable& table) {
  table.add(day_row("journal_session",
                    {{"accountId", ArgKind::Text}, {"date", ArgKind::Text}, {"mindsetOn", ArgKind::Flag}},
                    journal_session));
  table.add(day_row("save_trade_journal", {{"rowIndex", ArgKind::Integer}, {"data", ArgKind::Json}},
                    save_trade_journal));
  table.add(day_row("read_journal", {}, read_journal));
  table.add(day_row("journal_preview",
                    {{"accountId", ArgKind::Text},
                     {"rowIndex", ArgKind::Integer},
                     {"setup", ArgKind::Text},
                     {"plan", ArgKind::Text},
                     {"mindset", ArgKind::Text},
                     {"mistakes", ArgKind::TextList},
                     {"mindsetOn", ArgKind::Flag}},
                    journal_preview));
  table.add(day_row("save_daily_journal",
                    {{"dateKey", ArgKind::Text}, {"dailyNotes", ArgKind::Text}, {"emotionalState", ArgKind::Text}},
                    save_daily_journal));
}

}  // namespace quillmark::desktop::commands
