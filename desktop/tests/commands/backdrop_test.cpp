// The backdrop picker: the chosen file's bytes as they are, within the size limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_testing/command_fixture.h"

namespace quillmark::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;
using testing::call;

using BackdropTest = testing::CommandTest;

TEST_F(BackdropTest, CancelBytesLimitAndErrors) {
  // Cancelled: an empty raw reply.
  EXPECT_EQ(run("pick_backdrop_image"), "bytes:0");
  ASSERT_EQ(shell_.picks().size(), 1u);
  EXPECT_EQ(shell_.picks()[0].first, "Choose a background image");
  ASSERT_EQ(shell_.picks()[0].second.size(), 1u);
  EXPECT_EQ(shell_.picks()[0].second[0].name, "Images");
  EXPECT_EQ(shell_.picks()[0].second[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif"}));

  // The bytes as they are (not checked to be an image), through a link as well.
  const fs::path text = dir_.path() / "notes.png";
  write_file(text, "not an image");
  fs::create_symlink(text, dir_.path() / "link.png");
  shell_.set_pick_result(std::optional<fs::path>(dir_.path() / "link.png"));
  auto reply = call(dispatcher_, "pick_backdrop_image");
  ASSERT_EQ(reply.kind, ReplyMessage::Kind::Bytes);
  EXPECT_EQ(std::string(reply.bytes.begin(), reply.bytes.end()), "not an image");

  const fs::path big = dir_.path() / "big.jpg";
  write_file(big, "");
  fs::resize_file(big, 41'943'040);
  shell_.set_pick_result(std::optional<fs::path>(big));
  EXPECT_EQ(run("pick_backdrop_image"), "bytes:41943040");
  fs::resize_file(big, 41'943'041);
  EXPECT_EQ(run("pick_backdrop_image"), "error:That image is too large. Try one under 30 MB.");

  shell_.set_pick_result(std::optional<fs::path>(dir_.path() / "gone.png"));
  EXPECT_EQ(run("pick_backdrop_image"), "error:That image could not be read: No such file or directory (os error 2)");
  shell_.set_pick_result(std::unexpected(std::string("The chosen file is not on this computer")));
  EXPECT_EQ(run("pick_backdrop_image"), "error:The chosen file is not on this computer");
}

}  // namespace
}  // namespace quillmark::desktop
