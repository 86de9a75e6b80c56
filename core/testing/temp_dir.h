// A fresh folder for a test (under $TMPDIR, else /dev/shm, else /tmp), removed with
// everything in it when the object goes away.
#pragma once

#include <filesystem>

namespace quillmark::fixtures {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quillmark::fixtures
