/*
 * Checks how an export's requested name becomes a file in the Downloads folder. Resolving cleans
 * the name, makes the folder if needed and picks a free path; saving does the same and also writes
 * the bytes, returning the path as text. Both report failures as errors whose wording the tests
 * compare exactly. The fixture gives each test its own temporary folder, so a listing of that
 * folder shows everything an export left behind.
 */
#include "desktop/services/export_target.h"

#include "desktop/shell/test_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;

class ExportTargetTest : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart. Clearing first matters because a reused
  // process id could otherwise bring old files into the listings.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qm-export-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Directory order is unspecified, so the names are sorted to compare with a fixed list. The
  // order is by byte, which puts "trades (2).csv" before "trades.csv" because a space sorts below
  // a dot. Folders and links are listed too.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(ExportTargetTest, NamesAreCheckedAndStemmed) {
  struct Case {
    std::string name;
    const char* file;  // nullptr: refused with the file-name message
  };
  // Outer white space goes first, Unicode spaces included, then one lower-case extension, and the
  // extension is added back. So "report.csv.csv" ends as "report.csv", while "report.CSV" keeps
  // its ending and gains another. Two cases yield "report.csv" without a clash because resolving
  // writes no file.
  const Case cases[] = {
      {"Quillmark trades 2024-03-05", "Quillmark trades 2024-03-05.csv"},
      {"  report.csv ", "report.csv"},
      {"report.csv.csv", "report.csv"},
      {"report .csv", "report .csv"},
      {"report.CSV", "report.CSV.csv"},
      {"\u00a0\u3000spaced\u2003", "spaced.csv"},
      {std::string(80, 'a'), nullptr},  // replaced below: 80 letters are accepted
      {std::string(81, 'a'), nullptr},
      {".csv", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {".hidden", nullptr},
      {"a/b", nullptr},
      {"R\u00e9sum\u00e9", nullptr},
      {"tab\there", nullptr},
      {"../up", nullptr},
  };
  for (const auto& c : cases) {
    auto r = resolve_export_path(dir_, c.name, "csv");
    // The limit applies to the stem, so the accepted file name is 84 characters long with its
    // extension. This branch must come before the nullptr check, which would expect a refusal.
    if (c.name == std::string(80, 'a')) {
      ASSERT_TRUE(r) << "80 letters";
      EXPECT_EQ(r->filename().string(), c.name + ".csv");
      continue;
    }
    if (c.file) {
      ASSERT_TRUE(r) << c.name << ": " << core::describe_error(r.error());
      EXPECT_EQ(*r, dir_ / c.file) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(core::describe_error(r.error()),
                "Use a file name with letters, numbers, spaces, dots, dashes or underscores")
          << c.name;
    }
  }
  // Through the shell's path service: the folder it names, or none.
  TestShell shell(std::nullopt, dir_);
  EXPECT_EQ(resolve_export_path(shell, "report", "csv"), dir_ / "report.csv");
  shell.set_downloads_dir(std::nullopt);
  // The name is valid in both calls, so the error can only come from the missing folder.
  for (auto nowhere : {resolve_export_path(shell, "report", "csv"), resolve_export_path(std::nullopt, "report", "csv")}) {
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(core::describe_error(nowhere.error()), "The Downloads folder could not be found");
  }
  auto unsaved = save_export_file(shell, "report", "csv", "x");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(core::describe_error(unsaved.error()), "The Downloads folder could not be found");
}

TEST(ExportPathTextTest, InvalidUtf8BecomesReplacementCharacters) {
  // The first accented letter is valid UTF-8 and stays. The lone E9 byte starts a sequence that
  // the dot does not continue, so it alone is replaced and the dot survives.
  EXPECT_EQ(path_text("/home/t/Downloads/r\xC3\xA9sum\xE9.csv"), "/home/t/Downloads/r\xC3\xA9sum\xEF\xBF\xBD.csv");
  EXPECT_EQ(path_text("/d/\xC0\xAF.csv"), "/d/\xEF\xBF\xBD\xEF\xBF\xBD.csv");  // an overlong slash
}

TEST_F(ExportTargetTest, ClashesTakeTheNextNumberAndLinksAreNeverFollowed) {
  auto first = save_export_file(dir_, "trades", "csv", "a,b\n");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (dir_ / "trades.csv").string());
  // Passing the extension in the name makes no difference: it reduces to the same stem and clashes
  // with the first file. Numbering starts at 2.
  auto second = save_export_file(dir_, "trades.csv", "csv", "c,d\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (dir_ / "trades (2).csv").string());
  EXPECT_EQ(read(dir_ / "trades.csv"), "a,b\n");
  EXPECT_EQ(read(dir_ / "trades (2).csv"), "c,d\n");

  // A folder and a dangling link both hold their names; the link's target is not created.
  fs::create_directory(dir_ / "trades (3).csv");
  // A plain existence check follows links and would call this name free; writing through it would
  // then create elsewhere.csv.
  fs::create_symlink(dir_ / "elsewhere.csv", dir_ / "trades (4).csv");
  // Resolving does not reserve the name, so the save that follows still gets number 5.
  auto resolved = resolve_export_path(dir_, "trades", "csv");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, dir_ / "trades (5).csv");
  auto fifth = save_export_file(dir_, "trades", "csv", "e");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(*fifth, (dir_ / "trades (5).csv").string());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.csv"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "trades (4).csv"));
  // No temporary file is left behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"trades (2).csv", "trades (3).csv", "trades (4).csv",
                                               "trades (5).csv", "trades.csv"}));
}

TEST_F(ExportTargetTest, SizeLimitComesFirstAndFailuresLeaveNothing) {
  // One buffer one byte over the limit; the limit itself is a view of it.
  const std::string over(kMaxExportBytes + 1, 'x');
  auto ok = save_export_file(dir_, "big", "png", std::string_view(over).substr(0, kMaxExportBytes));
  ASSERT_TRUE(ok);
  EXPECT_EQ(fs::file_size(dir_ / "big.png"), kMaxExportBytes);
  fs::remove(dir_ / "big.png");

  // The second name is invalid as well, but the size error wins, which shows that the size is
  // checked before the name.
  for (const char* name : {"big", "a/b"}) {
    auto r = save_export_file(dir_, name, "png", over);
    ASSERT_FALSE(r);
    EXPECT_EQ(core::describe_error(r.error()), "The export is too large");
  }

  // A folder that cannot be made: the error carries the system's text, nothing is left.
  std::ofstream(dir_ / "plain") << "a file, not a folder";
  // One path has a regular file as its parent and the other is that file itself; both end in the
  // same system error.
  for (const fs::path& blocked : {dir_ / "plain" / "Downloads", dir_ / "plain"}) {
    auto r = save_export_file(blocked, "report", "csv", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(core::describe_error(r.error()), "The export could not be saved: Not a directory (os error 20)");
  }
  EXPECT_EQ(names(), std::vector<std::string>{"plain"});
}

// A fresh account has no Downloads folder until something is saved there: the export
// makes it, as the user's own folder, with any folders missing above it.
TEST_F(ExportTargetTest, AMissingDownloadsFolderIsMade) {
  // The umask can only be read by setting it, so it is put back at once. It is shared by the whole
  // process.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const fs::path downloads = dir_ / "home" / "Downloads";
  auto saved = save_export_file(downloads, "trades", "csv", "a,b\n");
  ASSERT_TRUE(saved) << core::describe_error(saved.error());
  EXPECT_EQ(*saved, (downloads / "trades.csv").string());
  EXPECT_EQ(read(downloads / "trades.csv"), "a,b\n");
  for (const fs::path& made : {downloads, downloads.parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The requested mode is 0755 less the user's mask: a mask of 022 leaves 0755, and 077 leaves
    // 0700.
    EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask) << made;
  }
  // The backup archive's path is found the same way.
  fs::remove_all(dir_ / "home");
  // Resolving alone also creates the folder, as the directory check below confirms, so a caller
  // can write to the path straight away.
  auto resolved = resolve_export_path(downloads, "backup", "zip");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, downloads / "backup.zip");
  EXPECT_TRUE(fs::is_directory(downloads));
}

}  // namespace
}  // namespace quillmark::desktop
