// Commands of the import: the field catalogue, what the importer needs to know before a
// file (the first account and the workspace settings), and reading an uploaded file.
#include <boost/json.hpp>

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

Answer import_read_file(Call& call) {
  const std::string& data = call.text("data");
  if (data.size() > kMaxUploadChars) return Answer::error(std::string(kTooLarge));
  auto bytes = core::base64_decode(core::text::trim(data));
  if (!bytes) return Answer::error("The file could not be read.");

  auto source = core::import::read_import_source(call.text("name"), std::as_bytes(std::span(*bytes)),
                                                 call.opt_text("sheet"));
  if (!source) return Answer::error(source.error());

  std::string reply;
  core::json::Writer out(reply);
  out.begin_object();
  if (const auto* refusal = std::get_if<core::import::SourceRefusal>(&*source)) {
    // A PDF is answered, not failed: the page shows the export steps of the platform.
    out.key("refused").begin_object();
    out.key("message").string(refusal->message);
    if (refusal->platform) {
      out.key("platform").string(*refusal->platform);
    } else {
      out.key("platform").null();
    }
    out.end_object();
  } else {
    const auto& table = std::get<core::import::SourceTable>(*source);
    out.key("kind").string(table.kind);
    out.key("csvText").string(table.csv_text);
    out.key("sheets").begin_array();
    for (const auto& sheet : table.sheets) out.string(sheet);
    out.end_array();
    if (table.sheet) {
      out.key("sheet").string(*table.sheet);
    } else {
      out.key("sheet").null();
    }
  }
  out.end_object();
  return Answer::json_text(std::move(reply));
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
