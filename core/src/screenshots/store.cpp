/*
 * Keeps the screenshot rows and the files they name in step without a transaction, by ordering the
 * work. Adding writes both files and then inserts the row; deleting removes the row and then the
 * files. A crash in between therefore leaves files without a row, not a row without files, and
 * remove_orphaned_files clears those. Reading goes from id to row, through the name check, to a
 * path and then to the file's bytes. Rows become records through one reader, shared by lookup and
 * listing.
 */
#include "core/screenshots/store.h"

#include <boost/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/files.h"
#include "core/ids.h"
#include "core/screenshots/files.h"
#include "core/sql.h"
#include "core/text.h"

namespace quillmark::core::screenshots {

namespace fs = std::filesystem;

namespace {

// The order is fixed by read_screenshot_record, which reads cells 0 to 8 by number.
// list_screenshots spells out the same columns with a table prefix, so a change here has to be
// made in all three places.
constexpr std::string_view kRecordColumns = "id,row_index,mime,bytes,width,height,caption,created,position";

// Tests for null first, so a size that was not reported becomes an empty optional while a wrong
// cell type still fails.
Result<std::optional<std::int64_t>> read_opt_int(const Statement& row, int i) {
  if (row.column_is_null(i)) return std::optional<std::int64_t>();
  auto v = row.read_int64(i);
  if (!v) return fail(std::move(v.error()));
  return std::optional<std::int64_t>(*v);
}

}  // namespace

boost::json::object screenshot_record_json(const ScreenshotRecord& r) {
  boost::json::object o;
  o["id"] = r.id;
  o["rowIndex"] = r.row_index;
  o["mime"] = r.mime;
  o["bytes"] = r.bytes;
  o["width"] = r.width ? boost::json::value(*r.width) : boost::json::value(nullptr);
  o["height"] = r.height ? boost::json::value(*r.height) : boost::json::value(nullptr);
  o["caption"] = r.caption;
  o["created"] = r.created;
  o["position"] = r.position;
  return o;
}

Result<ScreenshotRecord> read_screenshot_record(const Statement& row) {
  ScreenshotRecord r;
  auto id = row.read_text(0);
  if (!id) return fail(std::move(id.error()));
  r.id = *id;
  auto ri = row.read_int64(1);
  if (!ri) return fail(std::move(ri.error()));
  r.row_index = *ri;
  auto mime = row.read_text(2);
  if (!mime) return fail(std::move(mime.error()));
  r.mime = *mime;
  auto bytes = row.read_int64(3);
  if (!bytes) return fail(std::move(bytes.error()));
  r.bytes = *bytes;
  auto w = read_opt_int(row, 4);
  if (!w) return fail(std::move(w.error()));
  r.width = *w;
  auto h = read_opt_int(row, 5);
  if (!h) return fail(std::move(h.error()));
  r.height = *h;
  auto caption = row.read_text(6);
  if (!caption) return fail(std::move(caption.error()));
  r.caption = *caption;
  auto created = row.read_text(7);
  if (!created) return fail(std::move(created.error()));
  r.created = *created;
  auto position = row.read_int64(8);
  if (!position) return fail(std::move(position.error()));
  r.position = *position;
  return r;
}

Result<std::string> check_caption(std::string_view caption) {
  std::string_view trimmed = text::trim(caption);
  // The limit applies after trimming, so 200 characters with blanks around them pass and 201
  // without blanks do not.
  if (text::char_count(trimmed) > kMaxCaptionChars)
    return invalid(fmt::format("Captions can be up to {} characters", kMaxCaptionChars));
  return std::string(trimmed);
}

Result<ScreenshotRecord> insert_screenshot(Database& db, const fs::path& folder, const ScreenshotUpload& upload,
                                           const Clock& clock) {
  // Checks that need neither database nor disk run first, so an upload refused by them costs no
  // query and leaves no file.
  if (upload.image.size() > kMaxImageBytes) return invalid("Screenshots can be up to 15 MB");
  if (upload.preview.size() > kMaxPreviewBytes) return invalid("The preview image is too large");
  auto image = image_kind(upload.image);
  if (!image) return invalid("Use a PNG, JPEG or WebP image");
  auto preview = image_kind(upload.preview);
  if (!preview) return invalid("The preview image must be PNG, JPEG or WebP");
  auto caption = check_caption(upload.caption);
  if (!caption) return fail(std::move(caption.error()));

  // Asked for as a list so that a missing trade gives an empty result, which gets its own message
  // below.
  auto exists = db.query_list("SELECT row_index FROM trades WHERE row_index=?1",
                              [](const Statement& r) { return r.column_int64(0); }, upload.row_index);
  if (!exists) return fail(std::move(exists.error()));
  if (exists->empty()) return invalid("Trade no longer exists");
  auto count = count_trade_screenshots(db, upload.row_index);
  if (!count) return fail(std::move(count.error()));
  if (*count >= kMaxPerTrade) return invalid(fmt::format("A trade can have up to {} screenshots", kMaxPerTrade));

  // Made again when it has gone; a link put in its place is refused, never written through.
  if (auto made = create_private_folder(folder); !made) return fail(std::move(made.error()));

  auto id = new_uuid();
  if (!id) return fail(std::move(id.error()));
  // Both names share the row's id, and the extensions follow the recognised bytes. This is the
  // form is_store_file_name accepts, by which remove_orphaned_files knows the store's own files.
  const std::string file_name = fmt::format("{}.{}", *id, image->extension);
  const std::string thumb_name = fmt::format("{}.thumb.{}", *id, preview->extension);

  if (auto w = write_screenshot_file(folder / file_name, upload.image); !w) return fail(std::move(w.error()));
  if (auto w = write_screenshot_file(folder / thumb_name, upload.preview); !w) {
    // write_screenshot_file has dealt with its own temporary file, so the image written just
    // before is what remains to delete.
    remove_screenshot_files(folder, {file_name});
    return fail(std::move(w.error()));
  }
  // The count doubles as the position, so a trade's first screenshot gets 0. Positions can repeat
  // after a deletion: with 0, 1 and 2 stored and 1 deleted, the count is 2 and the next one also
  // gets 2. The listing then orders the two by creation time.
  auto inserted = db.execute("INSERT INTO trade_screenshots VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)", *id,
                             upload.row_index, file_name, thumb_name, image->mime,
                             static_cast<std::int64_t>(upload.image.size()), upload.width, upload.height, *caption,
                             rfc3339_utc(clock.now()), *count);
  if (!inserted) {
    remove_screenshot_files(folder, {file_name, thumb_name});
    return fail(std::move(inserted.error()));
  }
  return get_screenshot(db, *id);
}

Result<ScreenshotRecord> get_screenshot(Database& db, std::string_view id) {
  auto rows = db.query_list(fmt::format("SELECT {} FROM trade_screenshots WHERE id=?1", kRecordColumns),
                            read_screenshot_record, id);
  if (!rows) return fail(std::move(rows.error()));
  if (rows->empty()) return invalid("Screenshot not found");
  return std::move(rows->front());
}

Result<std::vector<ScreenshotRecord>> list_screenshots(Database& db, std::optional<std::string_view> account) {
  // An absent account binds null, which makes the first SQL condition true for each joined row. An
  // empty string instead matches trades whose account_id is null or empty, through COALESCE.
  if (account && *account == "all") account.reset();
  return db.query_list(
      "SELECT s.id,s.row_index,s.mime,s.bytes,s.width,s.height,s.caption,s.created,s.position "
      "FROM trade_screenshots s JOIN trades t ON t.row_index=s.row_index "
      "WHERE ?1 IS NULL OR COALESCE(t.account_id,'')=?1 "
      "ORDER BY s.row_index,s.position,s.created",
      read_screenshot_record, account);
}

Result<std::int64_t> count_trade_screenshots(Database& db, std::int64_t row_index) {
  return db.query_row("SELECT COUNT(*) FROM trade_screenshots WHERE row_index=?1",
                      [](const Statement& r) { return r.column_int64(0); }, row_index);
}

Result<ScreenshotRecord> update_screenshot_caption(Database& db, std::string_view id, std::string_view caption) {
  auto checked = check_caption(caption);
  if (!checked) return fail(std::move(checked.error()));
  auto changed = db.execute("UPDATE trade_screenshots SET caption=?2 WHERE id=?1", id, *checked);
  if (!changed) return fail(std::move(changed.error()));
  // An UPDATE that matches no row is a success in SQL, so the changed-row count is what reveals an
  // unknown id.
  if (*changed == 0) return invalid("Screenshot not found");
  return get_screenshot(db, id);
}

Result<ScreenshotPath> screenshot_paths(Database& db, const fs::path& folder, std::string_view id, bool thumb) {
  struct Names {
    std::string file, thumb, mime;
  };
  auto rows = db.query_list(
      "SELECT file_name,thumb_name,mime FROM trade_screenshots WHERE id=?1",
      [](const Statement& r) -> Result<Names> {
        auto f = r.read_text(0);
        if (!f) return fail(std::move(f.error()));
        auto t = r.read_text(1);
        if (!t) return fail(std::move(t.error()));
        auto m = r.read_text(2);
        if (!m) return fail(std::move(m.error()));
        return Names{std::string(*f), std::string(*t), std::string(*m)};
      },
      id);
  if (!rows) return fail(std::move(rows.error()));
  if (rows->empty()) return invalid("Screenshot not found");
  const Names& n = rows->front();
  const std::string& name = thumb ? n.thumb : n.file;
  // Checked before joining, because a name holding "../" would climb out of the folder and an
  // absolute one would replace it altogether.
  if (auto ok = check_screenshot_name(name); !ok) return fail(std::move(ok.error()));
  return ScreenshotPath{folder / name, n.mime};
}

Result<std::string> read_screenshot_data_url(Database& db, const fs::path& folder, std::string_view id, bool thumb) {
  auto located = screenshot_paths(db, folder, id, thumb);
  if (!located) return fail(std::move(located.error()));
  // A link in place of a stored image would serve whatever file it points at.
  auto bytes = read_limited(located->path, std::numeric_limits<std::uintmax_t>::max(), LinkRule::refuse);
  if (!bytes) return invalid("The screenshot file is missing from the Quillmark data folder");
  std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The type comes from the bytes and the stored mime is not consulted, so a file changed on disk
  // is labelled by what it now holds.
  auto kind = image_kind(view);
  if (!kind) return invalid("The screenshot file is damaged");
  return data_url(kind->mime, view);
}

// insert_screenshot writes its files before their row exists, so a run in the middle of an upload
// would take them for leftovers.
Result<std::size_t> remove_orphaned_files(Database& db, const fs::path& folder) {
  // Rows are read before the folder, so a failed query returns while the files are still
  // untouched. UNION gathers image and preview names into one list.
  auto named = db.query_list("SELECT file_name FROM trade_screenshots UNION SELECT thumb_name FROM trade_screenshots",
                             [](const Statement& r) { return std::string(r.column_text(0)); });
  if (!named) return fail(std::move(named.error()));
  const std::unordered_set<std::string> kept(named->begin(), named->end());
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(CoreError::os(ec.value()));
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(CoreError::os(ec.value()));
    const std::string name = it->path().filename().string();
    // Insertion stores final names in the rows, so a leftover ".partial" file is not in the kept
    // set and goes on to removal.
    if (!is_store_file_name(name) || kept.contains(name)) continue;
    // Only a plain file: a link or a folder of that name is nobody's leftover of ours.
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report its target.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

Status delete_screenshot(Database& db, const fs::path& folder, std::string_view id) {
  // Both names are fetched while the row still exists, since they are read from it.
  auto image = screenshot_paths(db, folder, id, false);
  if (!image) return fail(std::move(image.error()));
  auto preview = screenshot_paths(db, folder, id, true);
  if (!preview) return fail(std::move(preview.error()));
  if (auto gone = db.execute("DELETE FROM trade_screenshots WHERE id=?1", id); !gone) return fail(std::move(gone.error()));
  remove_screenshot_files(folder, {image->path.filename().string(), preview->path.filename().string()});
  return {};
}

}  // namespace quillmark::core::screenshots
