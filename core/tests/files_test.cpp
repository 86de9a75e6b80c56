/*
 * Runs read_limited against real files in a temporary directory and against /proc, checking that
 * content within the limit comes back and that larger content is an error.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "testing/temp_dir.h"

using namespace quillmark::core;

TEST(Files, ReadLimitedReadsUpToTheLimitAndRefusesMore) {
  quillmark::fixtures::TempDir dir;
  auto write = [&](const char* name, std::size_t size) {
    auto path = dir.path() / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path reaches read_limited.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  };
  auto exact = read_limited(write("exact.png", 1000), 1000);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), 1000u);
  EXPECT_EQ(read_limited(write("empty.png", 0), 10).value().size(), 0u);

  struct Case { std::filesystem::path path; LimitedReadError error; };
  // The error pairs a too-large flag with an errno value: 1001 bytes against a limit of 1000 sets
  // the flag and leaves the number 0.
  const Case cases[] = {
      {write("big.png", 1001), {true, 0}},
      {dir.path() / "missing.png", {false, ENOENT}},
      {dir.path(), {false, EISDIR}},
  };
  for (const auto& c : cases) {
    auto r = read_limited(c.path, 1000);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST(Files, ReadLimitedHoldsAGrowingFileToTheLimit) {
  // A pipe-like file whose size the system does not know up front: /proc reports 0 bytes.
  auto r = read_limited("/proc/self/status", 16);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().too_large);
}
