// Commands of trade screenshots: add, list, read back, caption and delete. Each decodes,
// holds the state lock for its whole body and hands the work to the screenshot store.
#include <boost/json.hpp>

#include "core/screenshots/files.h"
#include "core/screenshots/store.h"
#include "desktop/dispatcher.h"

namespace quillmark::desktop::commands {

namespace {

namespace shots = core::screenshots;

// This just joins the path and does not create the folder. Adding, reading and deleting go through
// it, so the three agree on where the image files are; listing and captioning work with the
// database alone.
std::filesystem::path screenshots_folder(Call& call) { return call.state().data_dir() / "screenshots"; }

// Both images are decoded before the store is called, so a full image with an unreadable thumb is
// answered with an error and nothing is inserted.
Answer add_trade_screenshot(Call& call) {
  auto image = shots::decode_data_url(call.text("image"));
  if (!image) return Answer::error(image.error());
  auto preview = shots::decode_data_url(call.text("thumb"));
  if (!preview) return Answer::error(preview.error());
  // The optional arguments are treated differently: a missing caption becomes an empty string,
  // while a missing width or height stays absent and is not turned into 0. The request's `thumb`
  // is the upload's `preview`.
  shots::ScreenshotUpload upload{.image = std::move(*image),
                                 .preview = std::move(*preview),
                                 .caption = call.opt_text("caption").value_or(""),
                                 .width = call.opt_count("width"),
                                 .height = call.opt_count("height"),
                                 .row_index = call.integer("rowIndex")};
  auto record = shots::insert_screenshot(call.state().db(), screenshots_folder(call), upload);
  if (!record) return Answer::error(record.error());
  return Answer::value(shots::screenshot_record_json(*record));
}

Answer list_trade_screenshots(Call& call) {
  // Kept as a named local because the view passed below points into it. Without an accountId the
  // store is given nullopt, which is not the same as an empty account id.
  auto account = call.opt_text("accountId");
  auto records = shots::list_screenshots(call.state().db(),
                                         account ? std::optional<std::string_view>(*account) : std::nullopt);
  if (!records) return Answer::error(records.error());
  boost::json::array out;
  // One slot per record avoids regrowing the array. With no records the loop adds nothing and the
  // page gets an empty array and not an error.
  out.reserve(records->size());
  for (const auto& r : *records) out.emplace_back(shots::screenshot_record_json(r));
  return Answer::value(out);
}

Answer read_trade_screenshot(Call& call) {
  auto url = shots::read_screenshot_data_url(call.state().db(), screenshots_folder(call), call.text("id"),
                                             call.flag("thumb"));
  if (!url) return Answer::error(url.error());
  // The reply is a bare string holding the data URL, not an object, unlike the record replies of
  // adding and captioning.
  return Answer::string(*url);
}

// The caption is a required argument here, though it is optional when a screenshot is added. The
// reply is the record after the change, in the same form that listing uses.
Answer update_trade_screenshot(Call& call) {
  auto record = shots::update_screenshot_caption(call.state().db(), call.text("id"), call.text("caption"));
  if (!record) return Answer::error(record.error());
  return Answer::value(shots::screenshot_record_json(*record));
}

Answer delete_trade_screenshot(Call& call) {
  // The store needs the folder as well as the database, since a screenshot has both a record and
  // image files.
  auto done = shots::delete_screenshot(call.state().db(), screenshots_folder(call), call.text("id"));
  if (!done) return Answer::error(done.error());
  return Answer::success();
}

// Fills in what the five rows share, so a new screenshot command added through it also runs under
// the state lock. The rows are owned by Trades and not by an owner of their own.
void add(CommandTable& table, std::string name, std::vector<ArgSpec> args, Body body) {
  table.add({.name = std::move(name),
             .args = std::move(args),
             .runs = Runs::Main,
             .state = StateUse::Lock,
             .owner = Owner::Trades,
             .body = std::move(body)});
}

}  // namespace

// The Opt kinds have to match the opt_ reads in the bodies: width and height are OptCount and are
// read with opt_count, caption is OptText when adding but Text when updating.
void register_screenshots(CommandTable& table) {
  add(table, "add_trade_screenshot",
      {{"rowIndex", ArgKind::Integer},
       {"image", ArgKind::Text},
       {"thumb", ArgKind::Text},
       {"width", ArgKind::OptCount},
       {"height", ArgKind::OptCount},
       {"caption", ArgKind::OptText}},
      add_trade_screenshot);
  add(table, "list_trade_screenshots", {{"accountId", ArgKind::OptText}}, list_trade_screenshots);
  add(table, "read_trade_screenshot", {{"id", ArgKind::Text}, {"thumb", ArgKind::Flag}}, read_trade_screenshot);
  add(table, "update_trade_screenshot", {{"id", ArgKind::Text}, {"caption", ArgKind::Text}}, update_trade_screenshot);
  add(table, "delete_trade_screenshot", {{"id", ArgKind::Text}}, delete_trade_screenshot);
}

}  // namespace quillmark::desktop::commands
