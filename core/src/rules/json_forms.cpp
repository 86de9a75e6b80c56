/*
 * Converts rules, versions, settings and violations to JSON, and reads rules back from text or a
 * parsed value. Reading is done by three nested visitors: the rule visitor hands its window list
 * to a second one, which hands each window to a third, and every level moves its result up once
 * the nested record has ended. Rules and windows may each be written as an object or as a
 * positional array. The push functions build the violation records that the evaluation collects.
 */
#include "core/rules/json_forms.h"

#include <boost/json.hpp>

#include <array>
#include <memory>
#include <cmath>
#include <optional>

#include "core/json.h"
#include "core/day_key.h"
#include "core/model.h"

namespace quillmark::core {

namespace bj = boost::json;

namespace {

using Verdict = json::RecordVisitor::Verdict;
using Taken = std::expected<json::Take, std::string>;

// The order is a contract: an entry's index is both its position in the array form and the case
// number in RuleVisitor::value, so reordering changes how rules are read.
constexpr std::array<std::string_view, 7> kRuleKeys{"kind", "limit", "unit", "severity", "mode", "windows", "buffer"};
// Must stay the index of "windows" above; take() uses it to choose a nested visitor over a plain
// value.
constexpr std::size_t kWindowsField = 5;

std::string too_long(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

// Returns an empty verdict on success; on a wrong type it leaves `out` untouched and returns the
// message.
Verdict read_text(std::string& out, const bj::value& v) {
  if (!v.is_string()) return json::invalid_type(v, "a string");
  out = std::string_view(v.get_string());
  return std::nullopt;
}

// One trading window: {"start", "end"} (other keys skipped) or ["start", "end"].
class WindowVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "struct TimeWindow"); }
  Taken key(std::string_view k) override {
    in_object_ = true;
    // Unknown keys get -1 and are skipped, which keeps value() from indexing seen_ with a negative
    // number.
    pending_ = k == "start" ? 0 : k == "end" ? 1 : -1;
    return pending_ < 0 ? json::Take::skip() : json::Take::whole();
  }
  Taken element() override {
    // Elements past the second are skipped here and rejected in end() by their count, so a third
    // one yields "invalid length 3, expected fewer elements in array".
    pending_ = position_ < 2 ? position_ : -1;
    ++position_;
    return pending_ < 0 ? json::Take::skip() : json::Take::whole();
  }
  Verdict value(const bj::value& v) override {
    seen_[pending_] = true;
    return read_text(pending_ == 0 ? window.start : window.end, v);
  }
  Verdict end(std::size_t count) override {
    // The object form is checked by which keys were seen, since skipped keys make a count
    // meaningless. The array form is checked by length: ["09:30"] fails with "invalid length 1".
    if (in_object_) {
      if (!seen_[0]) return json::missing_field("start");
      if (!seen_[1]) return json::missing_field("end");
      return std::nullopt;
    }
    if (count < 2) return "invalid length " + std::to_string(count) + ", expected struct TimeWindow with 2 elements";
    if (count > 2) return too_long(count);
    return std::nullopt;
  }
  TimeWindow window;

 private:
  bool in_object_ = false;
  int pending_ = -1;
  int position_ = 0;
  bool seen_[2] = {false, false};
};

// The list of windows.
class WindowsVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "a sequence"); }
  Taken key(std::string_view) override { return std::unexpected(std::string("invalid type: map, expected a sequence")); }
  Taken element() override {
    // Each window gets a fresh visitor, so the seen flags and position of the previous one cannot
    // carry over. The member owns it because the nested read works through a reference until
    // nested_end() takes the window.
    current_ = std::make_unique<WindowVisitor>();
    return json::Take::record(*current_);
  }
  Verdict value(const bj::value&) override { return std::nullopt; }
  Verdict nested_end() override {
    windows.push_back(std::move(current_->window));
    return std::nullopt;
  }
  Verdict end(std::size_t) override { return std::nullopt; }
  std::vector<TimeWindow> windows;

 private:
  std::unique_ptr<WindowVisitor> current_;
};

// A rule by its keys (unknown ones skipped) or by position.
class RuleVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const bj::value& v) override { return json::invalid_type(v, "struct Rule"); }
  Taken key(std::string_view k) override {
    in_object_ = true;
    // Maps the key to its index, so the object and array forms share take() and value() from here
    // on.
    auto it = std::find(kRuleKeys.begin(), kRuleKeys.end(), k);
    if (it == kRuleKeys.end()) return json::Take::skip();
    return take(static_cast<std::size_t>(it - kRuleKeys.begin()));
  }
  Taken element() override {
    if (position_ >= kRuleKeys.size()) {
      ++position_;
      return json::Take::skip();
    }
    return take(position_++);
  }
  Verdict value(const bj::value& v) override {
    switch (pending_) {
      case 0: return read_text(rule.kind, v);
      case 2: return read_text(rule.unit, v);
      case 3: return read_text(rule.severity, v);
      case 4: return read_text(rule.mode, v);
      // Only fields 1 (limit) and 6 (buffer) arrive here, because take() sends field 5 to the
      // nested visitor.
      default: {
        auto n = json::read_f64(v);
        if (!n) return n.error();
        (pending_ == 1 ? rule.limit : rule.buffer) = *n;
        return std::nullopt;
      }
    }
  }
  Verdict nested_end() override {
    // Assigns rather than appends, so the list just read replaces whatever the rule held before.
    rule.windows = std::move(windows_->windows);
    return std::nullopt;
  }
  Verdict end(std::size_t count) override {
    // No field is required: keys left out, or a short array such as ["lossStreak", 3], keep the
    // defaults of Rule for the rest. Only an array of more than seven elements is refused; extra
    // object keys are ignored.
    if (!in_object_ && count > kRuleKeys.size()) return too_long(count);
    return std::nullopt;
  }
  Rule rule;

 private:
  // Remembers the field before its content arrives, since value() is not told which one it is
  // reading.
  json::Take take(std::size_t field) {
    pending_ = field;
    if (field != kWindowsField) return json::Take::whole();
    windows_ = std::make_unique<WindowsVisitor>();
    return json::Take::record(*windows_);
  }

  std::unique_ptr<WindowsVisitor> windows_;
  std::size_t pending_ = 0;
  std::size_t position_ = 0;
  bool in_object_ = false;
};

// JSON has no form for NaN or infinity, so such figures are written as null.
bj::value number(double d) { return std::isfinite(d) ? bj::value(d) : bj::value(nullptr); }

}  // namespace

Result<Rule> rule_from_json(std::string_view text) {
  RuleVisitor visitor;
  auto r = json::read_record_text(text, visitor);
  if (!r) return fail(CoreError::json(r.error().text()));
  return std::move(visitor.rule);
}

Result<Rule> rule_from_value(const bj::value& v, const json::RepeatedKeys* repeated) {
  RuleVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return fail(CoreError::json(std::move(*e)));
  return std::move(visitor.rule);
}

// Keys are written in the order of kRuleKeys, and "windows" is present as an array even when it is
// empty.
bj::object rule_to_value(const Rule& rule) {
  bj::array windows;
  windows.reserve(rule.windows.size());
  for (const auto& w : rule.windows) windows.push_back(bj::object{{"start", w.start}, {"end", w.end}});
  bj::object o;
  o.reserve(7);
  o.emplace("kind", rule.kind);
  o.emplace("limit", number(rule.limit));
  o.emplace("unit", rule.unit);
  o.emplace("severity", rule.severity);
  o.emplace("mode", rule.mode);
  o.emplace("windows", std::move(windows));
  o.emplace("buffer", number(rule.buffer));
  return o;
}

std::string rule_to_json(const Rule& rule) { return json::to_string(rule_to_value(rule)); }

// A version without a definition ends the rule of that kind from its effective date: the
// evaluation then drops the kind from the rules in force. The key is therefore written as an
// explicit null.
bj::object rule_version_to_value(const RuleVersion& version) {
  bj::object o;
  o.emplace("kind", version.kind);
  o.emplace("effectiveFrom", version.effective_from);
  if (version.definition) o.emplace("definition", rule_to_value(*version.definition));
  else o.emplace("definition", nullptr);
  return o;
}

bj::array rule_versions_to_value(const std::vector<RuleVersion>& versions) {
  bj::array a;
  a.reserve(versions.size());
  for (const auto& v : versions) a.push_back(rule_version_to_value(v));
  return a;
}

bj::object rule_settings_to_value(const AccountRuleSettings& settings) {
  return bj::object{{"tradingDayStart", settings.trading_day_start},
                    {"stage", settings.stage},
                    {"resetFrom", settings.reset_from}};
}

namespace {

// The record carries two days: `date` is the trading day the caller evaluated under, while the
// link date is derived from the trade itself, so the two can differ.
void push(std::vector<RuleViolation>& violations, const Rule& rule, const Trade& trade, std::string_view date,
          std::variant<double, std::string> value, double limit) {
  violations.push_back(RuleViolation{std::string(date), std::string(trade_day_key(trade)), rule.kind, rule.severity, trade.row_index,
                                     std::move(value), limit, trade.symbol});
}

}  // namespace

// Does nothing when `broken` is false, which lets a caller pass its test result straight in. This
// overload takes numeric figures; the next takes text, such as the "HH:MM" entry time of a trading
// hours break.
void push_rule_violation(std::vector<RuleViolation>& violations, const Rule& rule, const Trade& trade,
                         std::string_view date, bool broken, double value, double limit) {
  if (broken) push(violations, rule, trade, date, value, limit);
}

void push_rule_violation(std::vector<RuleViolation>& violations, const Rule& rule, const Trade& trade,
                         std::string_view date, bool broken, std::string value, double limit) {
  if (broken) push(violations, rule, trade, date, std::move(value), limit);
}

bj::object rule_violation_to_value(const RuleViolation& v) {
  bj::object o;
  o.reserve(8);
  o.emplace("date", v.date);
  o.emplace("linkDate", v.link_date);
  o.emplace("kind", v.kind);
  o.emplace("severity", v.severity);
  o.emplace("rowIndex", v.row_index);
  // The variant holds either text or a double, so once the text check fails std::get<double>
  // cannot throw.
  if (const auto* text = std::get_if<std::string>(&v.value)) o.emplace("value", *text);
  else o.emplace("value", number(std::get<double>(v.value)));
  o.emplace("limit", number(v.limit));
  o.emplace("symbol", v.symbol);
  return o;
}

}  // namespace quillmark::core
