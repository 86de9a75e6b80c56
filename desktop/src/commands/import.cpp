// Commands of the import: the field catalogue, what the importer needs to know before a
// file (the first account and the workspace settings), and reading an uploaded file.
#include <boost/json.hpp>

#include "core/accounts/account.h"
#include "core/import/fields.h"
#include "core/settings.h"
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

CommandRow import_row(std::string name, std::vector<ArgSpec> args, Body body) {
  return {.name = std::move(name),
          .args = std::move(args),
          .runs = Runs::Main,
          .state = StateUse::Lock,
          .owner = Owner::Import,
          .body = std::move(body)};
}

}  // namespace

void register_import(CommandTable& table) {
  table.add(import_row("import_fields", {}, import_fields));
  table.add(import_row("get_import_context", {}, get_import_context));
}

}  // namespace quillmark::desktop::commands
