// Commission rates an import carries: the rates the trader types into the importer for
// the files that state no commission, sent with a preview and with its commit.
#pragma once

#include <boost/json/fwd.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>

namespace quillmark::core {
namespace json {
class RepeatedKeys;
}

namespace import {

struct CommissionRates {
  std::optional<double> default_rate;       // per contract, for every symbol without its own
  std::map<std::string, double> per_root;  // per contract, by futures root or contract symbol
  bool operator==(const CommissionRates&) const = default;
};

// Reads the rates as the importer sends them: {"default": number or null, "perRoot":
// {text: number}} (unknown keys skipped, a key given twice refused) or [default, perRoot].
// Fails with the JSON reader's text.
std::expected<CommissionRates, std::string> read_commission_rates(const boost::json::value& v,
                                                                  const json::RepeatedKeys* repeated = nullptr);

}  // namespace import
}  // namespace quillmark::core
