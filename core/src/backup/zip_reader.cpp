#include "core/backup/zip_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "core/system_libraries.h"

namespace quillmark::core::backup {

namespace {

// Opened by ZipReader::open before any archive exists, so every later call finds it.
const libs::Zip& zip_lib() { return *libs::zip(); }

std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The entry count every end-of-central-directory record in the tail of the file
// declares (the ZIP64 one where a locator points to it), before libzip allocates for
// any of them: the largest, or 0 when there is no record.
std::uint64_t declared_entries(std::span<const std::byte> bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size < 22) return 0;
  const std::size_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
  std::uint64_t most = 0;
  for (std::size_t at = size - 22 + 1; at-- > lowest;) {
    if (std::memcmp(data + at, "PK\x05\x06", 4) != 0) continue;
    most = std::max(most, le(data + at + 10, 2));
    // A ZIP64 locator right before the record names the ZIP64 end record.
    if (at >= 20 && std::memcmp(data + at - 20, "PK\x06\x07", 4) == 0) {
      std::uint64_t record = le(data + at - 20 + 8, 8);
      if (size >= 56 && record <= size - 56 && std::memcmp(data + record, "PK\x06\x06", 4) == 0)
        most = std::max(most, le(data + record + 32, 8));
    }
  }
  return most;
}

}  // namespace

CoreError not_a_backup_error() { return CoreError::validation("This file is not a Quillmark backup"); }
CoreError damaged_backup_error() { return CoreError::validation("The backup file is damaged"); }

struct ZipReader::State {
  zip_t* archive = nullptr;
  std::vector<std::string> names;
  ~State() {
    if (archive != nullptr) zip_lib().discard(archive);
  }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

const std::vector<std::string>& ZipReader::names() const noexcept { return state_->names; }

Result<ZipReader> ZipReader::open(std::span<const std::byte> bytes) {
  // libzip takes an empty file for an empty archive; no archive is shorter than its end
  // record.
  if (bytes.size() < 22) return fail(not_a_backup_error());
  if (declared_entries(bytes) > kMaxEntries) return fail(damaged_backup_error());
  if (const auto& loaded = libs::zip(); !loaded) return fail(CoreError::io(loaded.error()));
  zip_error_t error;
  zip_lib().error_init(&error);
  zip_source_t* source = zip_lib().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_lib().error_fini(&error);
    return fail(not_a_backup_error());
  }
  zip_t* archive = zip_lib().open_from_source(source, ZIP_RDONLY, &error);
  zip_lib().error_fini(&error);
  if (archive == nullptr) {
    zip_lib().source_free(source);
    return fail(not_a_backup_error());
  }
  auto state = std::make_unique<State>();
  state->archive = archive;

  zip_int64_t count = zip_lib().get_num_entries(archive, 0);
  if (count < 0) return fail(not_a_backup_error());
  if (static_cast<std::uint64_t>(count) > kMaxEntries) return fail(damaged_backup_error());
  state->names.reserve(static_cast<std::size_t>(count));
  // Two entries of one name would let two tools read two different backups.
  std::unordered_set<std::string> seen;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_lib().get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) return fail(damaged_backup_error());
    if (!seen.insert(name).second) return fail(damaged_backup_error());
    state->names.emplace_back(name);
  }
  return ZipReader(std::move(state));
}

Result<std::uint64_t> ZipReader::declared_size(std::size_t index) const {
  if (index >= state_->names.size()) return fail(damaged_backup_error());
  zip_stat_t stat;
  zip_lib().stat_init(&stat);
  if (zip_lib().stat_index(state_->archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
    return fail(damaged_backup_error());
  return static_cast<std::uint64_t>(stat.size);
}

Result<bool> ZipReader::read(std::size_t index, std::uint64_t cap, const ByteSink& sink) {
  if (index >= state_->names.size()) return fail(damaged_backup_error());
  zip_t* archive = state_->archive;
  zip_stat_t stat;
  zip_lib().stat_init(&stat);
  if (zip_lib().stat_index(archive, index, 0, &stat) != 0) return fail(damaged_backup_error());
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE)
    return fail(damaged_backup_error());
  if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE))
    return fail(damaged_backup_error());
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > cap) return true;

  zip_file_t* file = zip_lib().fopen_index(archive, index, 0);
  if (file == nullptr) return fail(damaged_backup_error());
  std::array<char, 65536> buffer;
  std::uint64_t total = 0;
  Result<bool> result = false;
  for (;;) {
    // Never ask for more than one byte past the cap: that byte is enough to know.
    std::uint64_t want = cap - total >= buffer.size() ? buffer.size() : cap - total + 1;
    zip_int64_t n = zip_lib().fread(file, buffer.data(), want);
    if (n < 0) {
      result = fail(CoreError::io(zip_lib().file_strerror(file)));
      break;
    }
    if (n == 0) break;
    std::uint64_t got = static_cast<std::uint64_t>(n);
    bool over = total + got > cap;
    std::uint64_t keep = over ? cap - total : got;
    total += keep;
    if (keep > 0) {
      if (auto st = sink(std::string_view(buffer.data(), keep)); !st) {
        result = fail(st.error());
        break;
      }
    }
    if (over) {
      result = true;
      break;
    }
  }
  zip_lib().fclose(file);
  return result;
}

}  // namespace quillmark::core::backup
