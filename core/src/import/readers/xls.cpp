// Legacy XLS workbooks (BIFF in a compound file) through FreeXL. FreeXL opens paths only,
// so the bytes go to a file of mode 0600 inside a private temporary folder that is
// removed on every path, right after FreeXL has read it. FreeXL gives a number's date
// format as ready-made text (date, date and time, or time of day) and does not tell
// elapsed times apart.
#include <fcntl.h>
#include <freexl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/import/readers/formats.h"
#include "core/import/readers/package.h"

namespace quillmark::core::import::workbook {
namespace {

std::string freexl_failure(int code) {
  switch (code) {
    case FREEXL_INSUFFICIENT_MEMORY:
      return "not enough memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
      return "the compound file header is invalid";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "the file holds no workbook stream";
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_CRAFTED_FILE:
      return "the workbook stream is damaged";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
      return "the workbook uses an unsupported character set";
    default:
      return "the compound file is damaged (FreeXL error " + std::to_string(code) + ")";
  }
}

// A private folder holding one file; both are gone when this goes out of scope.
class PrivateCopy {
 public:
  static std::expected<std::unique_ptr<PrivateCopy>, std::string> write(std::span<const std::byte> bytes) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillmark-xls-XXXXXX";
    auto copy = std::unique_ptr<PrivateCopy>(new PrivateCopy());
    if (mkdtemp(pattern.data()) == nullptr) return Fail("no temporary folder (" + std::string(std::strerror(errno)) + ")");
    copy->folder_ = pattern;  // mkdtemp makes it 0700
    copy->file_ = pattern + "/workbook.xls";
    int fd = ::open(copy->file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Fail("no temporary file (" + std::string(std::strerror(errno)) + ")");
    copy->created_ = true;
    const auto* p = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = errno;
        ::close(fd);
        return Fail("the temporary file cannot be written (" + std::string(std::strerror(err)) + ")");
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return Fail("the temporary file cannot be written");
    return copy;
  }
  const std::string& path() const { return file_; }
  ~PrivateCopy() {
    if (created_) ::unlink(file_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

 private:
  PrivateCopy() = default;
  std::string folder_, file_;
  bool created_ = false;
};

class XlsWorkbook : public Workbook {
 public:
  XlsWorkbook(const void* handle, const WorkbookLimits& limits) : handle_(handle), limits_(limits) {}
  ~XlsWorkbook() override { freexl_close(handle_); }

  Step load_names() {
    unsigned int count = 0;
    if (int rc = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) {
      return Fail(freexl_failure(rc));
    }
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
      const char* name = nullptr;
      if (int rc = freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name); rc != FREEXL_OK) {
        return Fail(freexl_failure(rc));
      }
      names_.emplace_back(name != nullptr ? name : "");
    }
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Step read_sheets(std::span<const std::size_t> indices, const SheetSink& take) override {
    for (std::size_t index : indices) {
      if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) != FREEXL_OK) {
        take(index, std::nullopt);
        continue;
      }
      unsigned int rows = 0;
      unsigned short columns = 0;
      if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK) {
        take(index, std::nullopt);
        continue;
      }
      if (std::uint64_t(rows) * columns > limits_.sheet_cells) {
        return Fail("a sheet's used range spans more than " + std::to_string(limits_.sheet_cells) + " cells");
      }
      SheetGrid grid(limits_.sheet_cells);
      for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
          FreeXL_CellValue value;
          if (freexl_get_cell_value(handle_, r, c, &value) != FREEXL_OK) continue;
          Cell cell;
          switch (value.type) {
            case FREEXL_CELL_INT:
              cell.kind = Cell::Kind::Integer;
              cell.integer = value.value.int_value;
              break;
            case FREEXL_CELL_DOUBLE:
              cell.kind = Cell::Kind::Float;
              cell.number = value.value.double_value;
              break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_TIME:
              cell.kind = Cell::Kind::Text;
              cell.text = value.value.text_value != nullptr ? value.value.text_value : "";
              break;
            case FREEXL_CELL_DATETIME:
              // "YYYY-MM-DD HH:MM:SS": read as ISO text so a midnight shows as the date.
              cell.kind = Cell::Kind::IsoDateTime;
              cell.text = value.value.text_value != nullptr ? value.value.text_value : "";
              if (cell.text.size() > 10 && cell.text[10] == ' ') cell.text[10] = 'T';
              break;
            default:
              continue;
          }
          if (auto s = grid.add(r, c, cell); !s) return s;
        }
      }
      auto out = grid.finish();
      if (!out) return Fail(out.error());
      take(index, std::move(*out));
    }
    return {};
  }

 private:
  const void* handle_;
  WorkbookLimits limits_;
  std::vector<std::string> names_;
};

}  // namespace

std::expected<std::unique_ptr<Workbook>, std::string> open_xls(std::span<const std::byte> bytes,
                                                               const WorkbookLimits& limits) {
  auto copy = PrivateCopy::write(bytes);
  if (!copy) return Fail(copy.error());
  const void* handle = nullptr;
  int rc = freexl_open((*copy)->path().c_str(), &handle);
  copy->reset();  // FreeXL has read what it needs; the copy goes at once
  if (rc != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    return Fail(freexl_failure(rc));
  }
  auto book = std::make_unique<XlsWorkbook>(handle, limits);
  if (auto r = book->load_names(); !r) return Fail(r.error());
  return book;
}

}  // namespace quillmark::core::import::workbook
