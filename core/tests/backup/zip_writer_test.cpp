// The archive writer, checked against the ZIP tools every trader has and our own reader.
#include "core/backup/zip_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "testing/zip_bytes.h"
#include "testing/memory_db.h"

namespace quillmark::core::backup {
namespace {

using namespace testing;
using Method = ZipWriter::Method;

// Data that deflate can hardly shrink. The seed fixes the sequence, so a failing run can be
// repeated with the same bytes; each char takes the low 8 bits of one generated number.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string some_text(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "ES,Long,4512.25,4515.50,2,";
  // The loop adds whole rows of 26 characters and may overshoot: for 30 it stops at 52, and the
  // rest is cut off here.
  s.resize(n);
  return s;
}

// The parts cover text that shrinks, noise that does not, and empty entries in both methods.
// Names, order and bytes must come back as they went in.
TEST(ZipWriter, ToolsAndOurReaderReadBackEveryEntry) {
  const std::vector<Part> parts = {
      {"backup.json", "{\n  \"format\": \"x\"\n}", Method::Deflated},
      {"quillmark.sqlite3", some_text(300'000) + random_bytes(100'000, 1), Method::Deflated},
      {"screenshots/a.png", random_bytes(40'000, 2), Method::Stored},
      {"screenshots/empty.png", "", Method::Stored},
      {"empty-deflated", "", Method::Deflated},
  };
  const std::string z = zip_of(parts);

  auto back = entries_of(z);
  ASSERT_EQ(back.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(back[i].first, parts[i].name);
    // Compared inside EXPECT_TRUE so that a failure prints the entry's name and not hundreds of
    // kilobytes of content.
    EXPECT_TRUE(back[i].second == parts[i].bytes) << parts[i].name;
  }

  // Every local header carries the ZIP64 sizes; every entry is dated 1980-01-01 00:00.
  for (const auto& h : headers_of(z)) {
    std::size_t name_len = get_le(z, h.local + 26, 2);
    // 20 bytes of extra field: 2 for the id, 2 for the length and 16 for two sizes of 8 bytes.
    EXPECT_EQ(get_le(z, h.local + 28, 2), 20u);
    EXPECT_EQ(get_le(z, h.local + 30 + name_len, 2), 0x0001u);
    EXPECT_EQ(get_le(z, h.local + 30 + name_len + 2, 2), 16u);
    EXPECT_EQ(get_le(z, h.local + 10, 2), 0u);
    // A DOS date packs years since 1980, month and day as year << 9 | month << 5 | day: 0 | 32 | 1
    // = 0x21. The month and day count from 1, so 0 would be no date.
    EXPECT_EQ(get_le(z, h.local + 12, 2), 0x21u);
  }
  EXPECT_EQ(get_le(z, z.size() - 2, 2), 0u);  // no archive comment

  // The checks above need no tools and have run by now; a machine without them skips just the
  // rest.
  if (!have_tool("unzip") || !have_tool("zipinfo")) GTEST_SKIP() << "unzip is not installed";
  fixtures::TempDir dir;
  {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // unzip opens the file.
    std::ofstream(dir / "t.zip", std::ios::binary) << z;
  }
  const std::string file = (dir / "t.zip").string();
  auto [test, status] = run_tool("unzip -t '" + file + "'");
  EXPECT_EQ(status, 0) << test;
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  EXPECT_EQ(run_tool("unzip -Z1 '" + file + "'").first,
            "backup.json\nquillmark.sqlite3\nscreenshots/a.png\nscreenshots/empty.png\nempty-deflated\n");
  auto info = run_tool("zipinfo -v '" + file + "'").first;
  std::size_t dated = 0, deflated = 0, stored = 0;
  // Stepping one past each hit keeps the search from finding the same text again.
  for (std::size_t at = 0; (at = info.find("1980 Jan 1 00:00:00", at)) != std::string::npos; ++at) ++dated;
  for (std::size_t at = 0; (at = info.find("compression method:", at)) != std::string::npos; ++at) {
    std::string line = info.substr(at, info.find('\n', at) - at);
    if (line.find("deflated") != std::string::npos) ++deflated;
    if (line.find("none (stored)") != std::string::npos) ++stored;
  }
  EXPECT_EQ(dated, parts.size()) << info;
  // An empty entry keeps the method it was given: "empty-deflated" is the third one here.
  EXPECT_EQ(deflated, 3u);
  EXPECT_EQ(stored, 2u);
}

TEST(ZipWriter, ManyEntriesUseTheZip64EndRecords) {
  std::vector<Part> parts;
  for (int i = 0; i < 66'000; ++i) parts.push_back({"screenshots/" + std::to_string(i) + ".png", "x", Method::Stored});
  const std::string z = zip_of(parts);
  // "PK 6 6" opens the ZIP64 end record and "PK 6 7" the locator that leads to it. Both are needed
  // once the count passes 65,535.
  EXPECT_NE(z.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_NE(z.find(std::string("PK\x06\x07", 4)), std::string::npos);
  auto reader = ZipReader::open(as_bytes(z));
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->names().size(), 66'000u);
  // A count cut to 16 bits would give 66,000 - 65,536 = 464 entries; the size and the last name
  // show that the full count was written and read.
  EXPECT_EQ(reader->names().back(), "screenshots/65999.png");

  if (!have_tool("unzip")) GTEST_SKIP() << "unzip is not installed";
  fixtures::TempDir dir;
  {
    std::ofstream(dir / "t.zip", std::ios::binary) << z;
  }
  auto [out, status] = run_tool("unzip -tq '" + (dir / "t.zip").string() + "'");
  EXPECT_EQ(status, 0) << out.substr(0, 2000);
}

// Writes to /dev/full fail with "no space left", which lets a full disk be tested without filling
// one.
TEST(ZipWriter, AFullDiskIsTheSystemsError) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  ZipWriter zip(fd);
  ASSERT_TRUE(zip.start_entry("a", Method::Stored));  // still in the buffer
  // Stored bytes do not shrink, so 20,000 of them outgrow the buffer and force a write to the
  // descriptor, where the system's error appears.
  auto st = zip.write(random_bytes(20'000, 3));
  ::close(fd);
  EXPECT_EQ(fixtures::error_of(st), "File error: No space left on device (os error 28)");
}

}  // namespace
}  // namespace quillmark::core::backup
