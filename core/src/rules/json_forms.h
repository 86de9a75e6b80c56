// The JSON forms of the rule records: reading a rule definition strictly (as stored in
// account_rule_versions and as sent by the page) and writing rules, versions, settings and
// violations as replies show them. Keys keep the record's field order; a number that is
// not finite is written as null.
#pragma once

#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/rules/records.h"

namespace quillmark::core {

struct Trade;
namespace json {
class RepeatedKeys;
}

// Reads one rule from JSON text: an object with any of the seven keys (absent ones take
// the record's defaults, unknown ones are skipped, a repeated one is refused), or an array
// of values in field order. A window is an object with "start" and "end" (others
// skipped) or an array of exactly two strings. Nothing but white space may follow the
// value. Fails with the reader's message and position (invalid-data kind).
Result<Rule> rule_from_json(std::string_view text);
// The same for a value already parsed (a command argument); messages carry no position.
// `repeated`, from parsing the value's text, lets a key the text gave twice be refused.
Result<Rule> rule_from_value(const boost::json::value& v, const json::RepeatedKeys* repeated = nullptr);

// The compact text stored as a version's definition: all seven keys in field order.
std::string rule_to_json(const Rule& rule);
// The same object as a value, for replies.
boost::json::object rule_to_value(const Rule& rule);

// {kind, effectiveFrom, definition}; the definition null for a removal.
boost::json::object rule_version_to_value(const RuleVersion& version);
boost::json::array rule_versions_to_value(const std::vector<RuleVersion>& versions);
// {tradingDayStart, stage, resetFrom}.
boost::json::object rule_settings_to_value(const AccountRuleSettings& settings);

// Adds a violation of `rule` by `trade` on trading day `date` when `broken`; does nothing
// otherwise. Its link date is the trade's trading day, else the first 10 characters of its
// entry time, else of its date.
void push_rule_violation(std::vector<RuleViolation>& violations, const Rule& rule, const Trade& trade,
                         std::string_view date, bool broken, double value, double limit);
// The same with a text value (the entry time of a trade outside its trading windows).
void push_rule_violation(std::vector<RuleViolation>& violations, const Rule& rule, const Trade& trade,
                         std::string_view date, bool broken, std::string value, double limit);

// {date, linkDate, kind, severity, rowIndex, value, limit, symbol}.
boost::json::object rule_violation_to_value(const RuleViolation& violation);

}  // namespace quillmark::core
