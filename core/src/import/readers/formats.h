// The readers of the five workbook kinds, chosen by open_workbook from the bytes.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>

#include "core/import/readers/package.h"

namespace quillmark::core::import::workbook {

std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx(ZipPackage package);
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsb(ZipPackage package);
std::expected<std::unique_ptr<Workbook>, std::string> open_ods(ZipPackage package);
std::expected<std::unique_ptr<Workbook>, std::string> open_xls(std::span<const std::byte> bytes,
                                                               const WorkbookLimits& limits);

}  // namespace quillmark::core::import::workbook
