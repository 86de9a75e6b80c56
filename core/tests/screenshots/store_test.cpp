// The screenshot store on a workspace database and a real folder: the upload checks in
// their order, the per-trade limit and positions, listing by account, captions, reading
// files back and deleting, and that no failure leaves a file or a row behind.
#include "core/screenshots/store.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "core/model.h"
#include "core/screenshots/files.h"
#include "core/sql.h"
#include "testing/db_fixtures.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace quillmark::core;
using namespace quillmark::core::screenshots;
using namespace std::chrono_literals;

namespace {

// Only the leading signature is real; the store goes by those bytes and does not decode the
// picture. The length is 8 + 6 = 14 bytes, the figure expected in the record's JSON below.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kJpeg = "\xff\xd8\xff\xe0jpeg";

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Gives each test its own in-memory database, temporary directory and settable clock. The
// screenshots folder is only a path at first: the first successful insert creates it, so a test
// that needs the folder itself must add something before touching it.
class ScreenshotStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = quillmark::fixtures::open_memory_workspace();
    ASSERT_TRUE(opened);
    db = std::move(*opened);
  }

  // Returns the new row id, which the screenshots use as their row index. The check is EXPECT
  // because the fatal ASSERT macros cannot be used in a function that returns a value.
  std::int64_t trade(std::string account = "acc-1") {
    Trade t;
    t.symbol = "ES";
    t.account = std::move(account);
    EXPECT_TRUE(insert_trade(db, t));
    return db.last_insert_rowid();
  }

  // Moves the clock on by 1 ms before every insert, so no two records of a test share a creation
  // time and listings have a definite order. The first record is therefore stamped 10:00:00.001,
  // not 10:00:00.000.
  Result<ScreenshotRecord> add(std::int64_t row, std::string image = kPng, std::string preview = kJpeg,
                               std::string caption = "") {
    clock.set(clock.now() + 1ms);
    return insert_screenshot(db, folder, {std::move(image), std::move(preview), std::move(caption), 640, 480, row},
                             clock);
  }

  // Success becomes the text "ok", so a table of cases can hold accepted and refused input in the
  // same column.
  template <class T>
  static std::string error_of(const Result<T>& r) {
    return r ? "ok" : describe_error(r.error());
  }

  // Directory iteration has no defined order, hence the sort. A folder that does not exist counts
  // as empty, which lets tests ask before anything was stored.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  Database db;
  quillmark::fixtures::TempDir dir;
  // Built from dir, so it has to be declared after it: members are initialised in declaration
  // order.
  fs::path folder = dir / "screenshots";
  FixedClock clock{TimePoint(std::chrono::sys_days(std::chrono::year{2024} / 1 / 5)) + 10h};
};

TEST_F(ScreenshotStoreTest, UploadChecksInOrderAndAtTheirLimits) {
  const std::int64_t row = trade();
  // Sized so that kPng + big is exactly kMaxImageBytes; adding one "x" goes over by a single byte.
  // preview_max does the same for the preview.
  const std::string big(kMaxImageBytes - kPng.size(), 'x');
  const std::string preview_max = kJpeg + std::string(kMaxPreviewBytes - kJpeg.size(), 'x');
  struct Case { std::int64_t row; std::string image, preview, caption, error; };
  // Some rows carry two faults to pin the order of the checks. The first has an oversized image
  // and a junk preview and must report the size; the third has a wrong image kind and the same
  // junk preview and must report the image. The caption of 201 two-byte letters is one character
  // over. row + 1 names no trade, as only one was inserted.
  const Case cases[] = {
      {row, kPng + big + "x", "junk", "", "Screenshots can be up to 15 MB"},
      {row, kPng, preview_max + "x", "", "The preview image is too large"},
      {row, "GIF89a-image", "junk", "", "Use a PNG, JPEG or WebP image"},
      {row, kPng, "GIF89a-thumb", "", "The preview image must be PNG, JPEG or WebP"},
      {row, kPng, kJpeg, repeat("é", 201), "Captions can be up to 200 characters"},
      {row + 1, kPng, kJpeg, "", "Trade no longer exists"},
      {row, kPng + big, preview_max, "", "ok"},  // both at their limits
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(add(c.row, c.image, c.preview, c.caption)), c.error) << c.error;
  // Two files for the one accepted case; the six refused ones left nothing in the folder.
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(ScreenshotStoreTest, RecordsFilesPositionsAndTheLimitPerTrade) {
  const std::int64_t row = trade();
  auto first = add(row, kPng, kJpeg, "  opening drive \n");
  ASSERT_TRUE(first);
  // The byte count is that of the image alone, without the 8-byte preview, and the caption is
  // stored without its surrounding blanks.
  EXPECT_EQ(json::to_string(screenshot_record_json(*first)),
            R"({"id":")" + first->id + R"(","rowIndex":)" + std::to_string(row) +
                R"(,"mime":"image/png","bytes":14,"width":640,"height":480,"caption":"opening drive",)"
                R"("created":"2024-01-05T10:00:00.001+00:00","position":0})");
  EXPECT_EQ(files(), (std::vector<std::string>{first->id + ".png", first->id + ".thumb.jpg"}));

  // Starts at 1 because one screenshot exists already: eleven more make twelve, at positions 0 to
  // 11. The thirteenth is refused and the folder stays at 12 × 2 = 24 files.
  for (int i = 1; i < 12; ++i) ASSERT_EQ(error_of(add(row)), "ok");
  EXPECT_EQ(count_trade_screenshots(db, row), 12);
  EXPECT_EQ(list_screenshots(db, std::nullopt)->back().position, 11);
  EXPECT_EQ(error_of(add(row)), "A trade can have up to 12 screenshots");
  EXPECT_EQ(files().size(), 24u);
}

TEST_F(ScreenshotStoreTest, PositionsAreNeverRenumbered) {
  const std::int64_t row = trade();
  std::vector<ScreenshotRecord> added;
  for (int i = 0; i < 3; ++i) added.push_back(*add(row));
  ASSERT_TRUE(delete_screenshot(db, folder, added[1].id));
  // Two screenshots remain, at positions 0 and 2, and the new one gets 2, the number of rows left.
  // Positions can therefore repeat after a deletion and must not be used as a key; here the older
  // of the two is listed first.
  auto late = add(row);
  auto listed = list_screenshots(db, "all");
  ASSERT_TRUE(listed);
  std::vector<std::pair<std::string, std::int64_t>> order;
  for (const auto& r : *listed) order.emplace_back(r.id, r.position);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int64_t>>{
                       {added[0].id, 0}, {added[2].id, 2}, {late->id, 2}}));
}

TEST_F(ScreenshotStoreTest, ListsByAccount) {
  const auto a = *add(trade("acc-1"));
  const auto b = *add(trade(""));
  const auto c = *add(trade("acc-2"));
  const auto d = *add(trade(""));
  // One trade was inserted with an empty account and this one is set to NULL in the database. The
  // empty filter has to find both.
  ASSERT_TRUE(db.execute("UPDATE trades SET account_id=NULL WHERE row_index=?1", d.row_index));
  auto ids = [&](std::optional<std::string_view> account) {
    std::vector<std::string> out;
    auto listed = list_screenshots(db, account);
    EXPECT_TRUE(listed);
    for (const auto& r : listed.value()) out.push_back(r.id);
    return out;
  };
  using V = std::vector<std::string>;
  // No filter and "all" both list everything, while an empty string is a real filter for trades
  // without an account. Mixing up nullopt and "" would change the result. Account names match by
  // exact case.
  EXPECT_EQ(ids(std::nullopt), (V{a.id, b.id, c.id, d.id}));
  EXPECT_EQ(ids("all"), ids(std::nullopt));
  EXPECT_EQ(ids(""), (V{b.id, d.id}));
  EXPECT_EQ(ids("acc-2"), (V{c.id}));
  EXPECT_EQ(ids("ACC-2"), V{});
}

TEST_F(ScreenshotStoreTest, CaptionsAreTrimmedAndChecked) {
  auto shot = *add(trade(), kPng, kJpeg, "old");
  // Trimming comes before counting: the input has 204 characters, of which 200 remain. They take
  // 400 bytes in UTF-8, so the limit is on characters and not on bytes.
  EXPECT_EQ(update_screenshot_caption(db, shot.id, "  " + repeat("é", 200) + "  ")->caption, repeat("é", 200));
  EXPECT_EQ(update_screenshot_caption(db, shot.id, "   ")->caption, "");
  EXPECT_EQ(error_of(update_screenshot_caption(db, shot.id, std::string(201, 'c'))),
            "Captions can be up to 200 characters");
  // The refused caption was not written; the empty one from the update before it is still stored.
  EXPECT_EQ(get_screenshot(db, shot.id)->caption, "");
  EXPECT_EQ(error_of(update_screenshot_caption(db, "nope", "x")), "Screenshot not found");
}

TEST_F(ScreenshotStoreTest, ReadsFilesBackByTheirContent) {
  auto shot = *add(trade());
  // Turns success and failure alike into a string, so each state of the files can be checked with
  // one comparison.
  auto read = [&](bool thumb) {
    auto r = read_screenshot_data_url(db, folder, shot.id, thumb);
    return r ? *r : describe_error(r.error());
  };
  EXPECT_EQ(read(false), data_url("image/png", kPng));
  EXPECT_EQ(read(true), data_url("image/jpeg", kJpeg));

  // The media type of the answer is worked out from the bytes on disk at each read. Neither the
  // .png name nor the type recorded at upload decides it.
  std::ofstream(folder / (shot.id + ".png"), std::ios::binary) << kJpeg;  // a JPEG under a .png name
  EXPECT_EQ(read(false), data_url("image/jpeg", kJpeg));
  std::ofstream(folder / (shot.id + ".png"), std::ios::binary) << "not an image";
  EXPECT_EQ(read(false), "The screenshot file is damaged");
  fs::remove(folder / (shot.id + ".thumb.jpg"));
  EXPECT_EQ(read(true), "The screenshot file is missing from the Quillmark data folder");
  EXPECT_EQ(error_of(read_screenshot_data_url(db, folder, "nope", false)), "Screenshot not found");
}

// A link where a stored image should be is never read through, whatever it points at.
TEST_F(ScreenshotStoreTest, ALinkInPlaceOfAnImageReadsAsMissing) {
  auto shot = *add(trade());
  std::ofstream(dir / "elsewhere.png", std::ios::binary) << kPng;
  fs::remove(folder / (shot.id + ".png"));
  fs::create_symlink(dir / "elsewhere.png", folder / (shot.id + ".png"));
  EXPECT_EQ(error_of(read_screenshot_data_url(db, folder, shot.id, false)),
            "The screenshot file is missing from the Quillmark data folder");
  // The preview is still an ordinary file, so the link in place of the image does not affect it.
  EXPECT_EQ(error_of(read_screenshot_data_url(db, folder, shot.id, true)), "ok");

  // Nor is a link where the folder should be written through when the folder is made again.
  fs::remove_all(folder);
  // The linked directory really exists and could be written to, so the refusal is due to the link
  // itself and not to a failed write. The empty directory afterwards confirms that neither image
  // nor preview went through.
  fs::create_directories(dir / "other");
  fs::create_directory_symlink(dir / "other", folder);
  auto refused = add(shot.row_index);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Io);
  EXPECT_TRUE(fs::is_empty(dir / "other"));
}

// What a crash leaves between a committed deletion and the removal of its files, or in the
// middle of a write, goes at the next start; every other entry stays.
TEST_F(ScreenshotStoreTest, OrphanedFilesOfTheStoreAreRemoved) {
  auto kept = *add(trade());
  auto gone = *add(kept.row_index);
  // Goes straight to the table instead of through delete_screenshot, which would have removed the
  // files as well.
  ASSERT_TRUE(db.execute("DELETE FROM trade_screenshots WHERE id=?1", gone.id));  // as if killed after the commit
  const std::string stray = "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  // The two partial names have the form the store gives its own files and no row names them, so
  // they go. notes.txt, chart.png and the .gif name fail that form and stay, whoever put them
  // there.
  for (std::string name : {stray + ".partial", stray + ".thumb.partial", std::string("notes.txt"),
                           stray + ".gif", std::string("chart.png")})
    std::ofstream(folder / name) << "x";
  std::ofstream(dir / "outside.png") << "theirs";
  // The link and the directory below it both have names of the right form that no row mentions.
  // They stay because only regular files are removed.
  fs::create_symlink(dir / "outside.png", folder / (stray + ".jpg"));
  fs::create_directories(folder / (stray + ".webp"));

  auto removed = remove_orphaned_files(db, folder);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 4u);  // the deleted screenshot's two files and the two partial files
  std::vector<std::string> left = {kept.id + ".png", kept.id + ".thumb.jpg", stray + ".gif", stray + ".jpg",
                                   stray + ".webp", "chart.png", "notes.txt"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(files(), left);
  EXPECT_TRUE(fs::exists(dir / "outside.png"));
  EXPECT_EQ(read_screenshot_data_url(db, folder, kept.id, false).value(), data_url("image/png", kPng));

  // A row holding a name of another form (from a restored backup) keeps its file too.
  ASSERT_TRUE(db.execute("UPDATE trade_screenshots SET thumb_name=?2 WHERE id=?1", kept.id, stray + ".thumb.png"));
  std::ofstream(folder / (stray + ".thumb.png")) << "x";
  EXPECT_EQ(remove_orphaned_files(db, folder), 1u);  // the old preview, no longer named
  EXPECT_TRUE(fs::exists(folder / (stray + ".thumb.png")));

  // Unreadable rows remove nothing.
  std::ofstream(folder / (stray + ".partial")) << "x";
  // Renaming the table makes the query for stored names fail. Without that list every file would
  // look orphaned, so the function has to stop before it removes anything, even a partial file
  // that would otherwise go.
  ASSERT_TRUE(db.execute_batch("ALTER TABLE trade_screenshots RENAME TO moved"));
  EXPECT_FALSE(remove_orphaned_files(db, folder));
  EXPECT_TRUE(fs::exists(folder / (stray + ".partial")));
}

TEST_F(ScreenshotStoreTest, StoredNamesThatLeaveTheFolderTouchNothing) {
  // Lies beside the screenshots folder, exactly where the stored name ../x would lead.
  std::ofstream(dir / "x", std::ios::binary) << kPng;
  for (std::string_view name : {"../x", "a_b", "."}) {
    auto shot = *add(trade());
    // Writes the name directly into the row, as no upload could. The three cases are a path out of
    // the folder, a harmless name with a character that is not accepted, and the folder itself.
    ASSERT_TRUE(db.execute("UPDATE trade_screenshots SET file_name=?2 WHERE id=?1", shot.id, name));
    EXPECT_EQ(error_of(read_screenshot_data_url(db, folder, shot.id, false)), "Invalid screenshot file") << name;
    // The stored name is checked before the row or any file is touched. That is why the preview
    // survives as well, although its own name is fine.
    auto gone = delete_screenshot(db, folder, shot.id);
    ASSERT_FALSE(gone) << name;
    EXPECT_EQ(describe_error(gone.error()), "Invalid screenshot file");
    EXPECT_TRUE(get_screenshot(db, shot.id)) << name;                 // the row stays
    EXPECT_TRUE(fs::exists(folder / (shot.id + ".thumb.jpg"))) << name;  // so do its files
  }
  EXPECT_TRUE(fs::exists(dir / "x"));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ScreenshotStoreTest, DeletingRemovesRowThenFiles) {
  auto shot = *add(trade());
  auto other = *add(shot.row_index);
  fs::remove(folder / (other.id + ".png"));  // removed by hand: still deletable
  ASSERT_TRUE(delete_screenshot(db, folder, shot.id));
  ASSERT_TRUE(delete_screenshot(db, folder, other.id));
  EXPECT_EQ(files(), std::vector<std::string>{});
  auto again = delete_screenshot(db, folder, shot.id);
  ASSERT_FALSE(again);
  EXPECT_EQ(describe_error(again.error()), "Screenshot not found");

  // A row that cannot be deleted keeps its files.
  auto kept = *add(shot.row_index);
  // The trigger makes SQLite reject the DELETE with the message "kept". The row goes first and the
  // files after it, so a failure at this point leaves the screenshot whole; in the other order a
  // row could remain whose files are gone.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER keep BEFORE DELETE ON trade_screenshots BEGIN SELECT RAISE(FAIL,'kept'); END"));
  auto failed = delete_screenshot(db, folder, kept.id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(describe_error(failed.error()), "Database error: kept");
  // Both files belong to the last screenshot; those of the first two went with their rows.
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(ScreenshotStoreTest, AFailedInsertLeavesNoFiles) {
  const std::int64_t row = trade();
  // The upload passes every check and fails only when the row is inserted. Anything written to the
  // folder on the way must be gone again, or it would stay there without a row.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON trade_screenshots BEGIN SELECT RAISE(FAIL,'refused'); END"));
  EXPECT_EQ(error_of(add(row)), "Database error: refused");
  EXPECT_EQ(files(), std::vector<std::string>{});

  // The folder is made again when it has gone.
  ASSERT_TRUE(db.execute_batch("DROP TRIGGER refuse"));
  // Takes away the folder the store may have made already, so the next insert has to create it
  // before it can write.
  fs::remove_all(folder);
  EXPECT_EQ(error_of(add(row)), "ok");
  EXPECT_EQ(files().size(), 2u);
}

}  // namespace
