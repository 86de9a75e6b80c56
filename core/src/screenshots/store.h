// Trade screenshots: the `trade_screenshots` rows and their JSON record, the checks on an
// upload, adding one (files first, then the row), listing, reading a file back as a data
// URL, captions and deleting one. A trade holds up to 12; each is two files in the
// screenshots folder (core/screenshots/files.h). The page never sees a file path.
//
// Every operation runs on the one workspace connection under the state lock; none opens a
// transaction, each statement commits on its own.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"

namespace quillmark::core {
class Database;
class Statement;
}  // namespace quillmark::core

namespace quillmark::core::screenshots {

inline constexpr std::size_t kMaxImageBytes = 15 * 1024 * 1024;  // "15 MB"
inline constexpr std::size_t kMaxPreviewBytes = 600 * 1024;
inline constexpr std::size_t kMaxCaptionChars = 200;
inline constexpr std::int64_t kMaxPerTrade = 12;

// What the page sends to add a screenshot, already decoded.
struct ScreenshotUpload {
  std::string image;
  std::string preview;
  std::string caption;  // as typed; trimmed by the checks
  std::optional<std::uint32_t> width;   // as the page reports them, never checked
  std::optional<std::uint32_t> height;
  std::int64_t row_index = 0;
};

// One row as the page and the other screens see it; file names never leave the store.
struct ScreenshotRecord {
  std::string id;
  std::int64_t row_index = 0;
  std::string mime;
  std::int64_t bytes = 0;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::string caption;
  std::string created;  // RFC 3339 UTC, "+00:00"
  std::int64_t position = 0;
  bool operator==(const ScreenshotRecord&) const = default;
};

// The record's JSON object: id, rowIndex, mime, bytes, width, height, caption, created,
// position, in this order (width and height null when not reported).
boost::json::object screenshot_record_json(const ScreenshotRecord& record);

// The record of a row selected with the record columns in their order; a cell of the
// wrong SQL type fails with the column type error (Database kind).
Result<ScreenshotRecord> read_screenshot_record(const Statement& row);

// The caption trimmed of white space, or "Captions can be up to 200 characters".
Result<std::string> check_caption(std::string_view caption);

// Adds a screenshot to the trade: sizes, kinds, caption, the trade, the per-trade limit,
// then both files (created in `folder`, made when missing) and last the row, whose
// position is the trade's count before it and whose time comes from `clock`. A failure
// after a file was written deletes the files written. Returns the new record.
Result<ScreenshotRecord> insert_screenshot(Database& db, const std::filesystem::path& folder,
                                           const ScreenshotUpload& upload, const Clock& clock = default_clock());

// The record of `id`, or "Screenshot not found".
Result<ScreenshotRecord> get_screenshot(Database& db, std::string_view id);

// Screenshots of one account (nothing or "all": of every account; "": of trades without
// one), by trade, then position, then creation time. Rows whose trade is gone are left out.
Result<std::vector<ScreenshotRecord>> list_screenshots(Database& db, std::optional<std::string_view> account);

// The number of screenshots stored for the trade.
Result<std::int64_t> count_trade_screenshots(Database& db, std::int64_t row_index);

// Sets the caption (trimmed and checked) and returns the record, or "Screenshot not found".
Result<ScreenshotRecord> update_screenshot_caption(Database& db, std::string_view id, std::string_view caption);

// Where the image (or, with `thumb`, the preview) of `id` lies, and the stored MIME text.
// "Screenshot not found", or "Invalid screenshot file" for a stored name that could
// reach outside the folder.
struct ScreenshotPath {
  std::filesystem::path path;
  std::string mime;
};
Result<ScreenshotPath> screenshot_paths(Database& db, const std::filesystem::path& folder, std::string_view id,
                                        bool thumb);

// The file of `id` as a data URL typed by the file's content: "The screenshot file is
// missing from the Quillmark data folder" when it cannot be read, "The screenshot file is
// damaged" when it is not a PNG, JPEG or WebP image.
Result<std::string> read_screenshot_data_url(Database& db, const std::filesystem::path& folder, std::string_view id,
                                             bool thumb);

// Removes what a crash left in `folder`: the files of deleted screenshots whose removal
// never ran after their deletion committed, and ".partial" files of an interrupted write.
// That is every plain file whose name has the store's own form (is_store_file_name) and
// that no trade_screenshots row names; links, folders and files of any other name stay.
// Nothing is removed when the rows or the folder cannot be read. Returns the count
// removed. Run at start, before any command can add a screenshot.
Result<std::size_t> remove_orphaned_files(Database& db, const std::filesystem::path& folder);

// Deletes the row of `id`, then its two files (a file already gone is no failure). Both
// names are checked first: "Screenshot not found" or "Invalid screenshot file" delete
// nothing, and a failed row deletion leaves the files.
Status delete_screenshot(Database& db, const std::filesystem::path& folder, std::string_view id);

}  // namespace quillmark::core::screenshots
