// Amounts as plain text inside figures and sentences: "1,234,567.89", "-1,234.50".
#pragma once

#include <string>

namespace quillmark::core::metrics {

// Two decimals of the exact binary value, exact ties to even (0.125 gives "0.12"), commas
// between groups of three whole digits, "-" before any amount below zero (-0.004 gives
// "-0.00", negative zero none), no currency sign. An infinite or NaN amount gives "0.00".
std::string format_money(double amount);

}  // namespace quillmark::core::metrics
