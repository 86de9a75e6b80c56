// Commands of the import: the field catalogue, what the importer needs to know before a
// file (the first account and the workspace settings), and reading an uploaded file.
#include <boost/json.hpp>

#include <cstring>

#include "core/accounts/account.h"
#include "core/base64.h"
#include "core/import/commit.h"
#include "core/import/costs.h"
#include "core/import/fields.h"
#include "core/import/readers/source.h"
#include "core/import/preview.h"
#include "core/import/undo.h"
#include "core/screenshots/files.h"
#include "core/sql.h"
#include "core/json.h"
#include "core/json/text_cursor.h"
#include "core/settings.h"
#include "core/text.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

Answer import_fields(Call&) { return Answer::value(core::import::import_field_catalogue()); }

Answer get_import_context(Call& call) {
  auto& db = call.state().db();
  auto account = core::first_account(db);
  if (!account) return Answer::error(account.error());
  auto settings = core::load_settings(db);
  if (!settings) return Answer::error(settings.error());
  boost::json::object out;
  out.emplace("account", *account ? boost::json::value(std::move(**account)) : boost::json::value());
  out.emplace("settings", std::move(*settings));
  return Answer::value(out);
}

// The Base64 length of the largest file an import reads (50 MiB).
constexpr std::size_t kMaxUploadChars = 69'905'068;
constexpr std::string_view kTooLarge = "The file is larger than the 50 MB import limit.";

// Makes `text` into head, the JSON string of `text` (escaped as the JSON writer escapes)
// and tail, in its own buffer: the CSV text of a large upload is answered without a
// second copy of it. The text is first moved to the end of the room it will fill, then
// written forward escaped; what is written never overtakes what is still to be read.
void quote_in_place(std::string& text, std::string_view head, std::string_view tail) {
  using core::json::byte_needs_escape;
  const std::size_t n = text.size();
  std::size_t extra = 0;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (byte_needs_escape(c)) extra += core::json::escape_size(c) - 1;
  }
  const std::size_t total = head.size() + 1 + n + extra + 1 + tail.size();
  text.resize(total);
  char* p = text.data();
  const std::size_t from = total - tail.size() - 1 - n;
  std::memmove(p + from, p, n);
  char* to = p + head.size() + 1;
  for (std::size_t i = from, end = from + n; i < end;) {
    std::size_t run = i;
    while (run < end && !byte_needs_escape(static_cast<unsigned char>(p[run]))) ++run;
    std::memmove(to, p + i, run - i);
    to += run - i;
    if (run == end) break;
    to = core::json::put_escape(to, static_cast<unsigned char>(p[run]));
    i = run + 1;
  }
  std::memcpy(p, head.data(), head.size());
  p[head.size()] = '"';
  *to++ = '"';
  std::memcpy(to, tail.data(), tail.size());
}

// The upload's Base64 is decoded in the text that carried it, and a text file's CSV text
// is answered from that same buffer: a fifty-megabyte file costs one buffer, not four.
Answer import_read_file(Call& call) {
  std::string data = call.take_text("data");
  if (data.size() > kMaxUploadChars) return Answer::error(std::string(kTooLarge));
  std::string_view trimmed = core::text::trim(data);
  if (!core::base64_decode_in_place(data, static_cast<std::size_t>(trimmed.data() - data.data()), trimmed.size()))
    return Answer::error("The file could not be read.");

  auto source = core::import::read_import_source(call.text("name"), std::move(data), call.opt_text("sheet"));
  if (!source) return Answer::error(source.error());

  std::string reply;
  core::json::Writer out(reply);
  if (const auto* refusal = std::get_if<core::import::SourceRefusal>(&*source)) {
    // A PDF is answered, not failed: the page shows the export steps of the platform.
    out.begin_object();
    out.key("refused").begin_object();
    out.key("message").string(refusal->message);
    if (refusal->platform) {
      out.key("platform").string(*refusal->platform);
    } else {
      out.key("platform").null();
    }
    out.end_object();
    out.end_object();
    return Answer::json_text(std::move(reply));
  }
  auto& table = std::get<core::import::SourceTable>(*source);
  std::string head = "{\"kind\":";
  core::json::append_string(head, table.kind);
  head += ",\"csvText\":";
  std::string tail = ",\"sheets\":[";
  for (std::size_t i = 0; i < table.sheets.size(); ++i) {
    if (i) tail += ',';
    core::json::append_string(tail, table.sheets[i]);
  }
  tail += "],\"sheet\":";
  if (table.sheet) core::json::append_string(tail, *table.sheet);
  else tail += "null";
  tail += '}';
  quote_in_place(table.csv_text, head, tail);
  return Answer::json_text(std::move(table.csv_text));
}

Answer import_preview(Call& call) {
  core::import::PreviewOptions options;
  options.account_id = call.opt_text("accountId");
  options.timezone = call.opt_text("timezone");
  if (const auto* rates = call.opt_record<core::CommissionRates>("commissions")) options.commissions = *rates;
  options.skip_commissions = call.opt_flag("skipCommissions").value_or(false);
  // A large file's reply goes out as it is written when the shell takes it in pieces.
  if (call.reply_in_parts()) options.reply_part = [&call](std::string piece) { call.reply_part(std::move(piece)); };
  auto reply = core::import::preview_import(call.state().db(), call.text("csvText"), call.opt_json("mapping"), options);
  if (!reply) return Answer::error(reply.error());
  return Answer::json_text(std::move(*reply));
}

Answer import_commit(Call& call) {
  core::import::CommitOptions options;
  options.preview_id = call.text("previewId");
  options.skip_duplicates = call.flag("skipDuplicates");
  options.skip_possible = call.opt_flag("skipPossible").value_or(false);
  options.account_id = call.opt_text("accountId");
  options.timezone = call.opt_text("timezone");
  if (const auto* rates = call.opt_record<core::CommissionRates>("commissions")) options.commissions = *rates;
  options.skip_commissions = call.opt_flag("skipCommissions").value_or(false);
  auto receipt = core::import::commit_import(call.state().db(), options);
  if (!receipt) return Answer::error(receipt.error());
  return Answer::json_text(std::move(*receipt));
}

// Undoes an import batch. The screenshot files of its trades are named before the rows go
// and removed only once the undo has committed, so a failed undo keeps every file.
Answer undo_import_batch(Call& call) {
  auto& db = call.state().db();
  const std::string& batch = call.text("batchId");
  auto names = db.query_list(
      "SELECT s.file_name,s.thumb_name FROM trade_screenshots s JOIN trades t ON t.row_index=s.row_index "
      "WHERE t.import_batch=?1",
      [](const core::Statement& r) {
        return std::pair<std::string, std::string>(r.column_text(0), r.column_text(1));
      },
      batch);
  if (!names) return Answer::error(names.error());
  auto deleted = core::import::undo_import(db, batch);
  if (!deleted) return Answer::error(deleted.error());
  std::vector<std::string> files;
  files.reserve(names->size() * 2);
  for (auto& [image, thumb] : *names) {
    files.push_back(std::move(image));
    files.push_back(std::move(thumb));
  }
  core::screenshots::remove_screenshot_files(call.state().data_dir() / "screenshots", files);
  boost::json::object out;
  out.emplace("success", true);
  out.emplace("deleted", *deleted);
  return Answer::value(out);
}

ArgSpec commission_rates_arg() {
  return ArgSpec::record<core::CommissionRates>(
      "commissions", "CommissionRates",
      [](const boost::json::value& v, const core::json::RepeatedKeys* repeated) {
        return core::read_commission_rates(v, repeated);
      },
      true);
}

// Reading a file, previewing and committing can take seconds on a large export: they run on
// the pool so the window keeps drawing the importer's progress. The state lock still keeps
// every other database command out while they run.
CommandRow import_row(std::string name, std::vector<ArgSpec> args, Body body, Runs runs = Runs::Main) {
  return {.name = std::move(name),
          .args = std::move(args),
          .runs = runs,
          .state = StateUse::Lock,
          .owner = Owner::Import,
          .body = std::move(body)};
}

}  // namespace

void register_import(CommandTable& table) {
  table.add(import_row("import_fields", {}, import_fields));
  table.add(import_row("import_read_file",
                       {{"name", ArgKind::Text}, {"data", ArgKind::Text}, {"sheet", ArgKind::OptText}},
                       import_read_file, Runs::Task));
  table.add(import_row("import_preview",
                       {{"csvText", ArgKind::Text}, {"mapping", ArgKind::OptJson}, {"accountId", ArgKind::OptText},
                        {"timezone", ArgKind::OptText}, commission_rates_arg(), {"skipCommissions", ArgKind::OptFlag}},
                       import_preview, Runs::Task));
  table.add(import_row("import_commit",
                       {{"previewId", ArgKind::Text}, {"skipDuplicates", ArgKind::Flag},
                        {"skipPossible", ArgKind::OptFlag}, {"accountId", ArgKind::OptText},
                        {"timezone", ArgKind::OptText}, commission_rates_arg(), {"skipCommissions", ArgKind::OptFlag}},
                       import_commit, Runs::Task));
  table.add(import_row("undo_import_batch", {{"batchId", ArgKind::Text}}, undo_import_batch));
  table.add(import_row("get_import_context", {}, get_import_context));
}

}  // namespace quillmark::desktop::commands
