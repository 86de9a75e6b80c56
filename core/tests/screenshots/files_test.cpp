// Screenshot files: accepted image kinds, decoding uploads, the stored-name check, and
// writing and removing files without ever reaching outside the screenshots folder.
#include "core/screenshots/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/base64.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace quillmark::core;
using namespace quillmark::core::screenshots;

namespace {

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, which means a match with non-empty text also proves the file is there.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is destroyed at the end of the statement, so the data is flushed and closed
// before the next line of a test looks at the file.
void put(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(ScreenshotFiles, ImageKindsByFirstBytesOnly) {
  const std::optional<ImageKind> png = ImageKind{"image/png", "png"};
  const std::optional<ImageKind> jpeg = ImageKind{"image/jpeg", "jpg"};
  const std::optional<ImageKind> webp = ImageKind{"image/webp", "webp"};
  struct Case { std::string bytes; std::optional<ImageKind> kind; };
  // The JPEG case holds a zero byte, so its length is passed explicitly; built from the bare
  // literal, the string would end after three bytes. PNG and WebP are each tried at their shortest
  // accepted length and one byte below it: 8 and 7, 12 and 11.
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), png},
      {std::string("\x89PNG\r\n\x1a", 7), std::nullopt},
      {std::string("\xff\xd8\xff\x00\x01\x02\x03", 7), jpeg},  // 7 bytes are enough
      {"\xff\xd8", std::nullopt},
      {"RIFF1234WEBP", webp},
      {"RIFF1234WEB", std::nullopt},
      {"GIF89a......", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_kind(c.bytes), c.kind) << c.bytes;
}

TEST(ScreenshotFiles, NamesStayInsideTheFolder) {
  for (std::string_view ok : {"0a1b-c.png", "x.thumb.jpg", "A-9"}) EXPECT_TRUE(check_screenshot_name(ok)) << ok;
  // Names such as a_b and "a b" could not leave the folder, yet they are refused too: the check
  // goes by permitted characters and dot placement, not by where a path would lead.
  for (std::string_view bad : {"", ".", "..", "../x", "a..b", "a_b", "a/b", "a\\b", "a b", "é.png", "/etc"}) {
    auto r = check_screenshot_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), CoreError::validation("Invalid screenshot file"));
  }
}

TEST(ScreenshotFiles, KnowsTheFormOfItsOwnFileNames) {
  const std::string id = "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
  for (std::string tail : {".png", ".jpg", ".webp", ".partial", ".thumb.png", ".thumb.jpg", ".thumb.webp",
                           ".thumb.partial"})
    EXPECT_TRUE(is_store_file_name(id + tail)) << tail;
  // The ending must follow the id directly, be one of the four known ones in lower case, and close
  // the name. The id itself must have its full length, dashes and lower-case hex digits.
  for (const std::string& name : std::vector<std::string>{id, id + ".", id + ".gif", id + ".PNG", id + ".png.bak", id + ".thumb", id + ".thumb.",
                           id + "x.png", "0F8E2C4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B.png",
                           "0f8e2c4a_1b3d-4e5f-8a9b-0c1d2e3f4a5b.png", "0f8e2c4a-1b3d-4e5f-8a9b-0c1d2e3f4a5.png",
                           "notes.txt", "chart.png", ".partial"})
    EXPECT_FALSE(is_store_file_name(name)) << name;
}

TEST(ScreenshotFiles, RemovalDeletesOnlyFilesOfAcceptedNames) {
  quillmark::fixtures::TempDir dir;
  const fs::path folder = dir / "screenshots";
  fs::create_directories(folder / "sub.png");
  put(folder / "a.png", "x");
  put(folder / "a.thumb.jpg", "y");
  put(folder / "a_b", "kept");
  put(dir / "outside", "kept");
  fs::create_symlink(dir / "outside", folder / "link.png");

  // Good names stand on both sides of the refused, missing and undeletable ones. Since a.thumb.jpg
  // comes last, its removal shows that no earlier entry ends the loop.
  remove_screenshot_files(folder, {"a.png", "../outside", "a_b", ".", "sub.png", "gone.png", "link.png", "a.thumb.jpg"});

  EXPECT_FALSE(fs::exists(folder / "a.png"));
  EXPECT_FALSE(fs::exists(folder / "a.thumb.jpg"));
  EXPECT_FALSE(fs::is_symlink(folder / "link.png"));  // the link goes, its target stays
  EXPECT_EQ(slurp(dir / "outside"), "kept");
  EXPECT_EQ(slurp(folder / "a_b"), "kept");
  EXPECT_TRUE(fs::is_directory(folder / "sub.png"));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ScreenshotFiles, WritesThroughAPartialFileAndReplacesTheTarget) {
  quillmark::fixtures::TempDir dir;
  put(dir / "id.png", "old");
  // The partial name replaces only the last extension: id.png goes through id.partial and
  // id.thumb.jpg through id.thumb.partial, so an image and its preview never share one.
  ASSERT_TRUE(write_screenshot_file(dir / "id.png", "new image"));
  ASSERT_TRUE(write_screenshot_file(dir / "id.thumb.jpg", "preview"));
  EXPECT_EQ(slurp(dir / "id.png"), "new image");
  EXPECT_EQ(slurp(dir / "id.thumb.jpg"), "preview");
  EXPECT_FALSE(fs::exists(dir / "id.partial"));
  EXPECT_FALSE(fs::exists(dir / "id.thumb.partial"));

  // A folder in the way of the target: the write fails and leaves no partial file.
  fs::create_directories(dir / "busy.png" / "inside");
  auto r = write_screenshot_file(dir / "busy.png", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_FALSE(fs::exists(dir / "busy.partial"));
  // The parent folder is not created here; a caller has to make it first.
  EXPECT_FALSE(write_screenshot_file(dir / "missing" / "x.png", "x"));
}

TEST(ScreenshotFiles, DecodesDataUrlsAndBareBase64Strictly) {
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  const std::string b64 = base64_encode(png);
  struct Case { std::string text; std::optional<std::string> bytes; };
  // The 12 bytes encode to 16 characters without padding, so cutting one leaves 15, which no
  // complete encoding has. In TR== the R is 010001 and only its top two bits belong to the byte;
  // the set low bit is refused, where TQ== would decode to M. Empty text succeeds with no bytes,
  // and it is image_kind that finds no image in them.
  const Case cases[] = {
      {"data:image/png;base64," + b64, png},
      {"data:image/jpeg;base64," + b64, png},  // the media type is not consulted
      {b64, png},
      {"  " + b64 + "\n", png},
      {"data:x;base64,;base64," + b64, std::nullopt},  // only the first marker is dropped
      {"data:image/png;base64," + b64.substr(0, b64.size() - 1), std::nullopt},
      {"TQ", std::nullopt},      // padding missing
      {"TR==", std::nullopt},    // leftover bits
      {"T*==", std::nullopt},
      {"", std::string()},
  };
  for (const auto& c : cases) {
    auto r = decode_data_url(c.text);
    if (c.bytes) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.bytes) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), CoreError::validation("The image data could not be read"));
    }
  }
  EXPECT_EQ(data_url("image/png", "Man"), "data:image/png;base64,TWFu");
}

}  // namespace
