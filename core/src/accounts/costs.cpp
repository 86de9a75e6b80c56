/*
 * Converts account costs between database rows, the command's JSON form and AccountCosts. Reading
 * JSON runs through a visitor that maps both object keys and array positions to the same field
 * numbers, then fills one AccountCosts in place. Loading from the database leaves the column
 * parsing to parse_account_costs and drops accounts without costs.
 */
#include "core/accounts/costs.h"

#include <boost/json.hpp>

#include "core/json.h"
#include "core/sql.h"

namespace quillmark::core {

namespace {


// Each key or array position first passes through take, which notes the field in field_; value
// then relies on that number. The two maps are handed to nested visitors, so value handles just
// fields 0 and 3.
class CostsVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "struct AccountCosts"); }
  Verdict begin_object() override {
    in_object_ = true;
    return std::nullopt;
  }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    if (k == "commissionPerContract") return take(0);
    if (k == "commissionPerRoot") return take(1);
    if (k == "pointValues") return take(2);
    if (k == "commissionsSkipped") return take(3);
    return json::Take::skip();
  }
  std::expected<json::Take, std::string> element() override {
    // Surplus elements are skipped but still counted by the reader: in an array of five, positions
    // 0 to 3 are read, the fifth is skipped, and end refuses the count of 5.
    if (position_ > 3) {
      ++position_;
      return json::Take::skip();
    }
    return take(position_++);
  }
  Verdict value(const boost::json::value& v) override {
    if (field_ == 0) {
      if (v.is_null()) {
        costs.per_contract.reset();
        return std::nullopt;
      }
      auto d = json::read_f64(v);
      if (!d) return std::move(d.error());
      costs.per_contract = *d;
      return std::nullopt;
    }
    auto b = json::read_bool(v);
    if (!b) return std::move(b.error());
    costs.skipped = *b;
    return std::nullopt;
  }
  Verdict end(std::size_t count) override {
    if (!in_object_ && count > 4) return json::too_many_elements(count);
    return std::nullopt;
  }
  // Must stay declared above the two map visitors, which are initialised from its members.
  AccountCosts costs;

 private:
  json::Take take(int field) {
    field_ = field;
    if (field == 1) return json::Take::record(per_root_);
    if (field == 2) return json::Take::record(point_values_);
    return json::Take::whole();
  }
  json::NumberMapVisitor per_root_{costs.per_root};
  json::NumberMapVisitor point_values_{costs.point_values};
  int field_ = 0;
  int position_ = 0;
  bool in_object_ = false;
};

// A commission of 0 counts as set, because the test asks whether a value is present and not
// whether it is non-zero.
bool has_costs(const AccountCosts& c) {
  return c.per_contract || !c.per_root.empty() || !c.point_values.empty() || c.skipped;
}

boost::json::object number_map(const std::map<std::string, double>& m) {
  boost::json::object out;
  for (const auto& [k, v] : m) out.emplace(k, v);
  return out;
}

}  // namespace

Result<std::map<std::string, AccountCosts, std::less<>>> load_account_costs(Database& db) {
  // COALESCE turns a NULL column into empty text, which parse_account_costs takes as no costs.
  auto rows = db.query_list(
      "SELECT account_id,COALESCE(commissions,''),COALESCE(symbol_mappings,'') FROM accounts",
      [](const Statement& row) -> Result<std::pair<std::string, AccountCosts>> {
        auto id = row.read_text(0);
        if (!id) return fail(std::move(id.error()));
        return std::pair{std::string(*id), parse_account_costs(row.column_text(1), row.column_text(2))};
      });
  if (!rows) return fail(std::move(rows.error()));
  std::map<std::string, AccountCosts, std::less<>> out;
  for (auto& [id, costs] : *rows)
    if (has_costs(costs)) out.emplace(std::move(id), std::move(costs));
  return out;
}

std::expected<AccountCosts, std::string> read_account_costs_record(const boost::json::value& v,
                                                                           const json::RepeatedKeys* repeated) {
  CostsVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return std::unexpected(std::move(*e));
  return std::move(visitor.costs);
}

boost::json::object account_costs_to_json(const AccountCosts& costs) {
  boost::json::object out;
  // The key is written even without a commission, so the object has all four keys; the visitor
  // reads the null back as no commission.
  if (costs.per_contract) out.emplace("commissionPerContract", *costs.per_contract);
  else out.emplace("commissionPerContract", nullptr);
  out.emplace("commissionPerRoot", number_map(costs.per_root));
  out.emplace("pointValues", number_map(costs.point_values));
  out.emplace("commissionsSkipped", costs.skipped);
  return out;
}

}  // namespace quillmark::core
