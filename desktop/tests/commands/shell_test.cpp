// The shell's small commands through the dispatcher, with the test shell standing in for
// the window: version, quit, feedback links and the two folders; the real opener through
// the command-line host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "desktop/config.h"
#include "desktop_testing/command_fixture.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

using ShellCommandsTest = testing::CommandTest;

// Runs the small shell commands and checks both the reply and what the test shell was asked to do:
// exit codes, opened links and revealed paths. The shell's setters switch in failures, such as an
// opener error or a missing folder, and stay in force for the calls that follow, so the successful
// cases come first. The last part starts the command-line host as a child process with a fake
// xdg-open on its PATH, which covers the real opener that the test shell replaces.
TEST_F(ShellCommandsTest, VersionAndQuit) {
  EXPECT_EQ(run("app_version"), "ok:\"0.9.8\"");
  EXPECT_EQ(run("quit_app"), "ok:null");
  EXPECT_EQ(shell_.exit_requests(), std::vector<int>{0});
}

TEST_F(ShellCommandsTest, QuitEndsTheProcessWhenTheEventLoopCannotTakeIt) {
  // The "threadsafe" style runs the test binary again for the child instead of continuing from a
  // bare fork. The child repeats this body from the start, so the setting on the next line holds
  // there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  shell_.set_exit_deliverable(false);
  // When the exit request cannot be delivered, the command has to end the process itself, with
  // code 0.
  EXPECT_EXIT(run("quit_app"), ::testing::ExitedWithCode(0), "");
}

TEST_F(ShellCommandsTest, FeedbackLinks) {
  const std::string email(config::support_email());
  const std::string site(config::website_url());
  const std::pair<const char*, std::string> links[] = {
      {"mail", "mailto:" + email + "?subject=Quillmark%20feedback"},
      {"gmail", "https://mail.google.com/mail/?view=cm&fs=1&to=" + email + "&su=Quillmark%20feedback"},
      {"outlook", "https://outlook.live.com/mail/0/deeplink/compose?to=" + email + "&subject=Quillmark%20feedback"},
      {"migration", "mailto:" + email + "?subject=Quillmark%20data%20update%20failed"},
      {"terms", site + "/terms"},
      {"privacy", site + "/privacy"},
      {"support", "mailto:" + email + "?subject=Quillmark%20support"},
  };
  // Filled in the order of the calls, so the comparison after the loop also catches a link opened
  // twice or out of turn.
  std::vector<std::string> expected;
  for (const auto& [target, link] : links) {
    EXPECT_EQ(run("open_feedback", std::string(R"({"target":")") + target + "\"}"), "ok:null") << target;
    expected.push_back(link);
  }
  EXPECT_EQ(shell_.opened(), expected);

  // Targets match exactly: a capital letter or a space at either end is enough to be refused.
  for (const char* target : {"Mail", " mail", "mail ", "", "website"})
    EXPECT_EQ(run("open_feedback", std::string(R"({"target":")") + target + "\"}"), "error:Unknown feedback link")
        << target;
  // The count has not moved, so the refused targets never reached the opener.
  EXPECT_EQ(shell_.opened().size(), expected.size());

  // An opener failure is passed on word for word after "error:".
  shell_.set_open_result(std::unexpected(std::string("No such file or directory (os error 2)")));
  EXPECT_EQ(run("open_feedback", R"({"target":"mail"})"), "error:No such file or directory (os error 2)");
  EXPECT_EQ(run("open_feedback", "{}"),
            "error:invalid args `target` for command `open_feedback`: command open_feedback missing required key target");
}

TEST_F(ShellCommandsTest, ShowInFolderAcceptsOnlyFilesDirectlyInDownloads) {
  write_file(downloads() / "a.csv", "x");
  fs::create_directories(downloads() / "sub");
  write_file(downloads() / "sub" / "b.csv", "x");
  write_file(dir_.path() / "elsewhere.png", "x");
  // The link sits directly in Downloads, and that is what counts; its target outside the folder
  // does not matter. The file elsewhere.png is refused under its own path.
  fs::create_symlink(dir_.path() / "elsewhere.png", downloads() / "link.png");
  // The same folder under another name: a file reached through it is not "in Downloads".
  fs::create_symlink(downloads(), dir_.path() / "dl");

  const std::string refused = "error:Only files saved to Downloads can be shown";
  // Two conditions show here: the path as written must have the Downloads folder as its direct
  // parent, and the entry must be an existing file. A doubled separator is harmless, but
  // sub/../a.csv is refused even though it leads to the accepted a.csv.
  const std::pair<std::string, std::string> cases[] = {
      {(downloads() / "a.csv").string(), "ok:{\"success\":true}"},
      {downloads().string() + "//a.csv", "ok:{\"success\":true}"},
      {(downloads() / "link.png").string(), "ok:{\"success\":true}"},
      {(downloads() / "sub" / "b.csv").string(), refused},
      {downloads().string(), refused},
      {(downloads() / "sub").string(), refused},
      {(downloads() / "missing.csv").string(), refused},
      {"~/Downloads/a.csv", refused},
      {"a.csv", refused},
      {"", refused},
      {(dir_.path() / "elsewhere.png").string(), refused},
      // Compared as written: no "..", "." or link is resolved.
      {(downloads() / "sub" / ".." / "a.csv").string(), refused},
      {(downloads() / "." / "a.csv").string(), refused},
      {(dir_.path() / "dl" / "a.csv").string(), refused},
      {"Downloads/a.csv", refused},
  };
  std::vector<fs::path> revealed;
  for (const auto& [path, reply] : cases) {
    // Built through the JSON library so that the path is escaped properly.
    boost::json::object args{{"path", path}};
    EXPECT_EQ(run("show_in_folder", boost::json::serialize(args)), reply) << path;
    if (reply.starts_with("ok")) revealed.emplace_back(path);
  }
  // Holds the accepted paths in call order; a refused path that was revealed anyway would make the
  // lists differ.
  EXPECT_EQ(shell_.revealed(), revealed);

  // Repeated or trailing separators in the folder's own name do not matter.
  shell_.set_downloads_dir(fs::path(downloads().string() + "//"));
  EXPECT_EQ(run("show_in_folder", boost::json::serialize(boost::json::object{{"path", (downloads() / "a.csv").string()}})),
            "ok:{\"success\":true}");

  shell_.set_open_result(std::unexpected(std::string("xdg-open failed")));
  EXPECT_EQ(run("show_in_folder", boost::json::serialize(boost::json::object{{"path", (downloads() / "a.csv").string()}})),
            "error:The folder could not be opened: xdg-open failed");
  // The failing open result from above is not reset, yet the reply names the missing folder: the
  // folder is looked up before anything is opened.
  shell_.set_downloads_dir(std::nullopt);
  EXPECT_EQ(run("show_in_folder", boost::json::serialize(boost::json::object{{"path", (downloads() / "a.csv").string()}})),
            "error:The Downloads folder could not be found");
}

TEST_F(ShellCommandsTest, ShowDataFolder) {
  // The folder need not exist.
  EXPECT_EQ(run("show_data_folder"), "ok:{\"success\":true}");
  // The data folder goes through the same open call as the feedback links, as a plain path string.
  EXPECT_EQ(shell_.opened(), std::vector<std::string>{(dir_.path() / "data").string()});
  shell_.set_open_result(std::unexpected(std::string("cannot start")));
  EXPECT_EQ(run("show_data_folder"), "error:The folder could not be opened: cannot start");
  shell_.set_data_dir(std::nullopt);
  EXPECT_EQ(run("show_data_folder"), "error:The data folder could not be found");
}

// ---- The real opener, through the command-line host ------------------------------------

#ifdef QUILLMARK_CLI
int run_cli(const std::vector<std::string>& args, const std::string& path_env) {
  // The child replaces itself with the host, and the parent waits for its exit code. The PATH
  // given here does not help to find the host, since execv takes its path as it stands; it decides
  // which xdg-open the host finds.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PATH", path_env.c_str(), 1);
    std::vector<char*> argv;
    std::string cli = QUILLMARK_CLI;
    argv.push_back(cli.data());
    // execv wants writable char pointers and args is const, hence the copy. It must not change
    // once the pointers are taken, because they point into its strings.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Sends the host's standard output away so that its replies do not mix with the test log. If
    // execv returns, it has failed, and _exit leaves with 127 without running the test program's
    // exit handlers in the child.
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A host ended by a signal gives -1, which cannot be mistaken for an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShellCommandsCliTest, OpenFeedbackStartsTheOpenerWithTheExactLinkAndQuitExitsZero) {
  testing::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // The script writes to a .tmp name and then renames it, so once this file exists its content is
  // complete.
  const fs::path record = dir.path() / "opened.txt";
  // A stand-in for xdg-open that writes each argument on a line of its own.
  write_file(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.string() +
                                   ".tmp\" && mv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The fake comes first and hides an installed xdg-open; the system folders stay because the
  // script needs mv.
  const std::string path_env = bin.string() + ":/usr/bin:/bin";
  const std::string data = (dir.path() / "data").string();

  EXPECT_EQ(run_cli({"--data", data, "open_feedback", R"({"target":"mail"})"}, path_env), 0);
  // The host may return before the opener has finished, so this polls for up to 200 x 25 ms = 5
  // seconds.
  for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // With one line per argument, equality also proves that the link was passed as a single
  // argument.
  EXPECT_EQ(read_file(record), "mailto:" + std::string(config::support_email()) + "?subject=Quillmark%20feedback\n");

  // An error reply becomes exit code 1.
  EXPECT_EQ(run_cli({"--data", data, "open_feedback", R"({"target":"Mail"})"}, path_env), 1);
  EXPECT_EQ(run_cli({"--data", data, "quit_app"}, path_env), 0);
}
#endif

}  // namespace
}  // namespace quillmark::desktop
