// The insight pick: one finding to show, drawn at random among the snapshot's insights and
// weighted by their strengths, so strong findings come up more often, leaving out the one
// the page showed last so it does not come straight back.
#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <string_view>

#include "core/error.h"

namespace quillmark::core::insights {

// The chosen insight (a copy), or null when `insights` is no array or every element's id
// is `exclude` (an id that is not a text counts as ""). `fraction` (0 to 1) points into
// the candidates' strengths laid end to end in list order; a strength that is not a JSON
// number weighs 0, other weights count with their sign. When the walk passes every
// candidate (a total of NaN, say) the last one is chosen.
boost::json::value pick_weighted_insight(const boost::json::value& insights, std::optional<std::string_view> exclude,
                                         double fraction);

// The fraction a version-4 UUID text gives: its first 16 hex digits as bytes 0 to 7, read
// as a little-endian 64-bit integer, times 2^-64.
double uuid_fraction(std::string_view uuid);

// A fraction from a fresh random UUID; fails as new_uuid does when the system has no random
// bytes to give.
Result<double> random_fraction();

}  // namespace quillmark::core::insights
