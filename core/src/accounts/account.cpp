#include "core/accounts/account.h"

namespace quillmark::core {

Result<std::string> read_account_id_row(const Statement& row) {
  auto id = row.read_text(0);
  if (!id) return fail(std::move(id.error()));
  return std::string(*id);
}

}  // namespace quillmark::core
