#include "core/metrics/money_text.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace quillmark::core::metrics {

std::string format_money(double amount) {
  if (!std::isfinite(amount)) return "0.00";
  // glibc's %.2f rounds the exact binary value with ties to even; the largest double has
  // 309 whole digits.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.2f", std::fabs(amount));
  std::string_view digits(buf, static_cast<std::size_t>(n));
  std::string_view whole = digits.substr(0, digits.size() - 3);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (amount < 0) out += '-';
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  out += digits.substr(digits.size() - 3);
  return out;
}

}  // namespace quillmark::core::metrics
