// A backup file as staging reads it, both forms, into memory: every file must be answered
// (no crash, no sanitizer report, no runaway memory), nothing written before the sizes
// are reserved, no more written than reserved, no screenshot over its cap and no name that
// could leave the staging folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/backup/staging.h"
#include "core/backup/zip_reader.h"
#include "core/screenshots/files.h"

using quillmark::core::Status;
namespace backup = quillmark::core::backup;

namespace {

struct CheckingSink final : backup::StagingSink {
  bool reserved = false;
  std::uint64_t allowed = 0, written = 0, file = 0;
  bool screenshot = false;
  Status reserve(std::uint64_t total) override {
    if (reserved) std::abort();
    reserved = true;
    allowed = total;
    return {};
  }
  Status start_database() override { return start(false); }
  Status start_screenshot(const std::string& name) override {
    if (!quillmark::core::screenshots::check_screenshot_name(name)) std::abort();
    return start(true);
  }
  Status write(std::string_view bytes) override {
    written += bytes.size();
    file += bytes.size();
    if (written > allowed) std::abort();
    if (screenshot && file > backup::kMaxScreenshotBytes) std::abort();
    return {};
  }
  Status finish() override { return {}; }

 private:
  Status start(bool is_screenshot) {
    if (!reserved) std::abort();
    screenshot = is_screenshot;
    file = 0;
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::byte> body(reinterpret_cast<const std::byte*>(data), size);
  CheckingSink zip_sink, json_sink;
  (void)backup::unpack_backup_zip(body, zip_sink);
  (void)backup::unpack_backup_json(body, json_sink);
  return 0;
}
