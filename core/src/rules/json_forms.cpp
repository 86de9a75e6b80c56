#include "core/rules/json_forms.h"

#include <boost/json.hpp>

#include <array>
#include <bitset>
#include <cmath>
#include <optional>

#include "core/json.h"
#include "core/metrics/day_key.h"
#include "core/model.h"

namespace quillmark::core {

namespace bj = boost::json;

namespace {

using Verdict = json::TopLevelVisitor::Verdict;

constexpr std::array<std::string_view, 7> kRuleKeys{"kind", "limit", "unit", "severity", "mode", "windows", "buffer"};

std::string too_long(std::size_t n) {
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

Verdict read_text(std::string& out, const bj::value& v) {
  if (!v.is_string()) return json::invalid_type(v, "a string");
  out = std::string_view(v.get_string());
  return std::nullopt;
}

Verdict read_window(TimeWindow& w, const bj::value& v) {
  if (v.is_object()) {
    bool start = false, end = false;
    for (const auto& m : v.get_object()) {
      if (m.key() == "start") {
        if (auto e = read_text(w.start, m.value())) return e;
        start = true;
      } else if (m.key() == "end") {
        if (auto e = read_text(w.end, m.value())) return e;
        end = true;
      }
    }
    if (!start) return json::missing_field("start");
    if (!end) return json::missing_field("end");
    return std::nullopt;
  }
  if (v.is_array()) {
    const auto& a = v.get_array();
    if (a.size() < 2)
      return "invalid length " + std::to_string(a.size()) + ", expected struct TimeWindow with 2 elements";
    if (a.size() > 2) return too_long(a.size());
    if (auto e = read_text(w.start, a[0])) return e;
    return read_text(w.end, a[1]);
  }
  return json::invalid_type(v, "struct TimeWindow");
}

Verdict read_field(Rule& r, std::size_t field, const bj::value& v) {
  switch (field) {
    case 0: return read_text(r.kind, v);
    case 2: return read_text(r.unit, v);
    case 3: return read_text(r.severity, v);
    case 4: return read_text(r.mode, v);
    case 1:
    case 6: {
      auto n = json::read_f64(v);
      if (!n) return n.error();
      (field == 1 ? r.limit : r.buffer) = *n;
      return std::nullopt;
    }
    default: {
      if (!v.is_array()) return json::invalid_type(v, "a sequence");
      std::vector<TimeWindow> windows;
      windows.reserve(v.get_array().size());
      for (const auto& e : v.get_array()) {
        if (auto err = read_window(windows.emplace_back(), e)) return err;
      }
      r.windows = std::move(windows);
      return std::nullopt;
    }
  }
}

// Reads a rule member by member or element by element; shared by the text and the value
// reader.
class RuleReader {
 public:
  Verdict key(std::string_view k) {
    in_object_ = true;
    pending_.reset();
    for (std::size_t i = 0; i < kRuleKeys.size(); ++i) {
      if (kRuleKeys[i] != k) continue;
      if (seen_.test(i)) return json::duplicate_field(k);
      seen_.set(i);
      pending_ = i;
    }
    return std::nullopt;
  }

  Verdict value(const bj::value& v) {
    std::optional<std::size_t> field;
    if (in_object_) field = std::exchange(pending_, std::nullopt);
    else if (position_ < kRuleKeys.size()) field = position_++;
    if (!field) return std::nullopt;
    return read_field(rule_, *field, v);
  }

  Verdict end(std::size_t count) {
    if (!in_object_ && count > kRuleKeys.size()) return too_long(count);
    return std::nullopt;
  }

  Rule take() { return std::move(rule_); }

 private:
  Rule rule_;
  std::bitset<7> seen_;
  std::optional<std::size_t> pending_;
  bool in_object_ = false;
  std::size_t position_ = 0;
};

class RuleTextVisitor final : public json::TopLevelVisitor {
 public:
  Verdict scalar(bj::value&& v) override { return json::invalid_type(v, "struct Rule"); }
  Verdict key(std::string_view k) override { return reader.key(k); }
  Verdict value(bj::value&& v) override { return reader.value(v); }
  Verdict end(std::size_t count) override { return reader.end(count); }
  RuleReader reader;
};

bj::value number(double d) { return std::isfinite(d) ? bj::value(d) : bj::value(nullptr); }

}  // namespace

Result<Rule> rule_from_json(std::string_view text) {
  RuleTextVisitor visitor;
  auto r = json::visit_top_level(text, visitor);
  if (!r) return fail(CoreError::json(r.error().text()));
  return visitor.reader.take();
}

Result<Rule> rule_from_value(const bj::value& v) {
  RuleReader reader;
  if (v.is_object()) {
    for (const auto& m : v.get_object()) {
      if (auto e = reader.key(m.key())) return fail(CoreError::json(*e));
      if (auto e = reader.value(m.value())) return fail(CoreError::json(*e));
    }
  } else if (v.is_array()) {
    for (const auto& e : v.get_array()) {
      if (auto err = reader.value(e)) return fail(CoreError::json(*err));
    }
    if (auto e = reader.end(v.get_array().size())) return fail(CoreError::json(*e));
  } else {
    return fail(CoreError::json(json::invalid_type(v, "struct Rule")));
  }
  return reader.take();
}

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

void push(std::vector<RuleViolation>& violations, const Rule& rule, const Trade& trade, std::string_view date,
          std::variant<double, std::string> value, double limit) {
  violations.push_back(RuleViolation{std::string(date), std::string(metrics::trade_day_key(trade)), rule.kind, rule.severity, trade.row_index,
                                     std::move(value), limit, trade.symbol});
}

}  // namespace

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
  if (const auto* text = std::get_if<std::string>(&v.value)) o.emplace("value", *text);
  else o.emplace("value", number(std::get<double>(v.value)));
  o.emplace("limit", number(v.limit));
  o.emplace("symbol", v.symbol);
  return o;
}

}  // namespace quillmark::core
