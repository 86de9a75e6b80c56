/*
 * Checks atomic replacement and private creation of files on a real temporary folder. Each test
 * acts and then looks at what is on disk: contents, permission bits and the full list of names,
 * where a forgotten temporary file would show. Failures in the middle of a replacement are
 * produced through set_replace_fault, a hook that outlives the call and must be reset by the test.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace quillmark::core;
using quillmark::fixtures::TempDir;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// lstat reports on a link itself and not on its target. The mask drops the file type bits; a path
// that cannot be examined gives 0, which matches none of the expected modes.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sorted because directory_iterator promises no order. Names with a leading dot are included.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, ReplacesContentPrivatelyAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "app-version";
  ASSERT_TRUE(replace_file_atomically(target, "0.9.7"));
  write_file(dir / "source", "restored");
  ASSERT_TRUE(copy_file_atomically(dir / "source", dir / "db"));
  // The first call created the file; this one replaces an existing one.
  ASSERT_TRUE(replace_file_atomically(target, "0.9.8"));
  EXPECT_EQ(read_file(target), "0.9.8");
  EXPECT_EQ(read_file(dir / "db"), "restored");
  EXPECT_EQ(mode_of(target), 0600u);
  // The copy is private too; the mode comes from the replacement and not from the source file.
  EXPECT_EQ(mode_of(dir / "db"), 0600u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app-version", "db", "source"}));
}

// A failure at any step leaves the old file whole and removes the half-made one.
TEST(AtomicFile, AFailedStepKeepsTheOldContent) {
  TempDir dir;
  fs::path target = dir / "quillmark.sqlite3";
  write_file(target, "live");
  write_file(dir / "copy", "from the copy");
  for (std::string step : {"write", "sync", "rename"}) {
    // The hook returns an errno value to fail the named step, or 0 to let it go ahead.
    set_replace_fault([&](std::string_view at, const fs::path&) { return at == step ? EIO : 0; });
    auto st = copy_file_atomically(dir / "copy", target);
    // Reset before the assertions: a failing ASSERT leaves the test at once, and the hook would
    // keep a reference to a step that no longer exists.
    set_replace_fault(nullptr);
    ASSERT_FALSE(st.has_value()) << step;
    EXPECT_EQ(describe_error(st.error()), "File error: Input/output error (os error 5)") << step;
    EXPECT_EQ(read_file(target), "live") << step;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"copy", "quillmark.sqlite3"})) << step;
  }
  // A source that cannot be read is a failure as well, without any hook.
  auto missing = copy_file_atomically(dir / "absent", target);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(read_file(target), "live");
}

// A link where a file or folder of ours should be is refused and its target untouched.
TEST(AtomicFile, LinksAreRefusedNotFollowed) {
  TempDir dir;
  write_file(dir / "elsewhere", "not ours");
  fs::create_directory(dir / "other-folder");
  fs::create_symlink(dir / "elsewhere", dir / "app-version");
  fs::create_symlink(dir / "other-folder", dir / "backups");
  // This link leads to a name that does not exist; writing through it would create that file,
  // which is checked for below.
  fs::create_symlink(dir / "nowhere", dir / "dangling");

  for (const char* name : {"app-version", "dangling"}) {
    auto st = replace_file_atomically(dir / name, "0.9.8");
    ASSERT_FALSE(st.has_value()) << name;
    // Error 40 is ELOOP on Linux, the code open gives when told not to follow a link.
    EXPECT_EQ(describe_error(st.error()), "File error: Too many levels of symbolic links (os error 40)");
  }
  EXPECT_EQ(read_file(dir / "elsewhere"), "not ours");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(fs::is_symlink(dir / "app-version"));

  auto folder = create_private_folder(dir / "backups");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(describe_error(folder.error()), "File error: Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_empty(dir / "other-folder"));

  // An ordinary file in the folder's place gives a different error, ENOTDIR, from that of a link.
  auto on_file = create_private_folder(dir / "elsewhere");
  ASSERT_FALSE(on_file.has_value());
  EXPECT_EQ(describe_error(on_file.error()), "File error: Not a directory (os error 20)");
  EXPECT_FALSE(create_private_file(dir / "app-version").has_value());
}

TEST(AtomicFile, PrivateFoldersAndFiles) {
  TempDir dir;
  fs::path deep = dir / "a" / "b" / "data";
  // The parents a and b are missing and are created along the way.
  ASSERT_TRUE(create_private_folder(deep));
  EXPECT_EQ(mode_of(deep), 0700u);
  ASSERT_TRUE(create_private_folder(deep));  // an existing folder is accepted
  ASSERT_TRUE(create_private_file(deep / "quillmark.sqlite3"));
  EXPECT_EQ(mode_of(deep / "quillmark.sqlite3"), 0600u);
  // Creating a file that already exists fails, unlike creating a folder, so existing content is
  // not taken over.
  EXPECT_FALSE(create_private_file(deep / "quillmark.sqlite3").has_value());
}

TEST(AtomicFile, LeftoversOfAKilledReplacementAreCleared) {
  TempDir dir;
  write_file(dir / "quillmark.sqlite3", "live");
  write_file(dir / ".quillmark.sqlite3.tmp-0123456789abcdef", "half");
  write_file(dir / ".app-version.tmp-0123456789abcdef", "other file's");
  write_file(dir / "quillmark.sqlite3.tmp-1", "not ours");
  // Only the first leftover goes: a dot, the target's own name, then ".tmp-" and a suffix. The
  // second belongs to another target and the third lacks the leading dot.
  clear_replace_leftovers(dir / "quillmark.sqlite3");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".app-version.tmp-0123456789abcdef", "quillmark.sqlite3",
                                                            "quillmark.sqlite3.tmp-1"}));
}

}  // namespace
