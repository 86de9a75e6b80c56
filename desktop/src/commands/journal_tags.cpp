// Commands of the three tag lists (mistakes, market conditions, exit reasons) that the
// journal card, the tag manager and the mistakes page send: creating a tag, renaming,
// archiving or restoring it, merging it into another, and deleting it. The optional
// `kind` word picks the list (the mistakes list when absent).
#include <boost/json.hpp>

#include "core/journal/tags.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

// An absent word is passed on as nullopt, so the default list is chosen in tag_kind_from_name and
// not here. The view borrows from `word`, which lives until the call has returned. A failed lookup
// comes back as an error that the handlers answer before they touch the database.
core::Result<core::journal::TagKind> kind_of(const Call& call) {
  auto word = call.opt_text("kind");
  return core::journal::tag_kind_from_name(word ? std::optional<std::string_view>(*word) : std::nullopt);
}

Answer create_journal_tag(Call& call) {
  auto kind = kind_of(call);
  if (!kind) return Answer::error(kind.error());
  auto tag = core::journal::create_custom_tag(call.state().db(), *kind, call.text("label"));
  if (!tag) return Answer::error(tag.error());
  // The reply is built from the tag that was returned and not from the requested label, so the
  // page gets the id and the label as the core holds them.
  return Answer::value(boost::json::object{
      {"id", tag->id}, {"label", tag->label}, {"custom", tag->custom}, {"archived", tag->archived}});
}

Answer update_journal_tag(Call& call) {
  auto kind = kind_of(call);
  if (!kind) return Answer::error(kind.error());
  auto label = call.opt_text("label");
  // Label and archived are independent, and an absent one is passed as nullopt, which differs from
  // an empty label or a false flag. A request with just an id and archived = true therefore sends
  // no label at all. `label` is a named local because the view points into it.
  auto done = core::journal::update_tag(call.state().db(), *kind, call.text("id"),
                                        label ? std::optional<std::string_view>(*label) : std::nullopt,
                                        call.opt_flag("archived"));
  if (!done) return Answer::error(done.error());
  return Answer::success();
}

Answer merge_journal_tags(Call& call) {
  auto kind = kind_of(call);
  if (!kind) return Answer::error(kind.error());
  // One kind covers both ids, so source and target are looked up in the same list. The value that
  // comes back is sent as `trades`.
  auto rewritten = core::journal::merge_tags(call.state().db(), *kind, call.text("source"), call.text("target"));
  if (!rewritten) return Answer::error(rewritten.error());
  return Answer::value(boost::json::object{{"success", true}, {"trades", *rewritten}});
}

Answer delete_journal_tag(Call& call) {
  auto kind = kind_of(call);
  if (!kind) return Answer::error(kind.error());
  auto done = core::journal::delete_tag(call.state().db(), *kind, call.text("id"));
  if (!done) return Answer::error(done.error());
  return Answer::success();
}

CommandRow tag_row(std::string name, std::vector<ArgSpec> args, Body body) {
  // The shared argument is added here so that the registrations below need not repeat it and
  // kind_of can read it in each handler. delete_journal_tag, for example, declares just id and
  // ends up with id and kind.
  args.push_back({"kind", ArgKind::OptText});
  return locked_row(Owner::Journal, std::move(name), std::move(args), std::move(body));
}

}  // namespace

void register_journal_tags(CommandTable& table) {
  table.add(tag_row("create_journal_tag", {{"label", ArgKind::Text}}, create_journal_tag));
  table.add(tag_row("update_journal_tag",
                    {{"id", ArgKind::Text}, {"label", ArgKind::OptText}, {"archived", ArgKind::OptFlag}},
                    update_journal_tag));
  table.add(tag_row("merge_journal_tags", {{"source", ArgKind::Text}, {"target", ArgKind::Text}},
                    merge_journal_tags));
  table.add(tag_row("delete_journal_tag", {{"id", ArgKind::Text}}, delete_journal_tag));
}

}  // namespace quillmark::desktop::commands
