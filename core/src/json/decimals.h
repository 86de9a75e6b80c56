// The number of decimals in the text a double is shown with, read without writing it.
#pragma once

namespace quillmark::core::json {

// How many digits follow the decimal point in display_double's text of a finite double
// (1 for a whole number, written with ".0").
int display_decimals(double d);

}  // namespace quillmark::core::json
