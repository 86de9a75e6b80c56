// Decimal number texts: "12", "-0.5", ".5", "1.25e-3". Turns a whole text of that form into
// a double with the range rules every reader of numbers shares: a value too large for a
// double is out of range, one too small for it reads as zero.
#pragma once

#include <optional>
#include <string_view>

namespace quillmark::core {

// The double nearest to `s`, which must be a whole decimal text: [sign] digits [. digits]
// [e|E [sign] digits], at least one digit before the exponent (a leading or trailing
// point is allowed). A magnitude beyond the largest double gives an infinity of the
// text's sign; one below the smallest gives a zero of its sign (or the nearest subnormal).
// Nothing when the text has another form: white space, words such as "inf", a comma.
std::optional<double> parse_decimal_text(std::string_view s);

}  // namespace quillmark::core
