/*
 * Turns the JSON of commission rates into a CommissionRates, accepting an object or an array read
 * by position. json::read_record drives the outer visitor, which hands the perRoot part to a
 * nested visitor that writes straight into the same result. An error gives back its text and no
 * rates, even if some were already read.
 */
#include "core/import/costs.h"

#include <boost/json.hpp>

#include "core/json.h"

namespace quillmark::core::import {

namespace {

// perRoot: every member a number.
class PerRootVisitor final : public json::RecordVisitor {
 public:
  explicit PerRootVisitor(std::map<std::string, double>& out) : out_(out) {}
  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "a map"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    // Kept because value() is called without the key it belongs to.
    pending_ = std::string(k);
    return json::Take::whole();
  }
  std::expected<json::Take, std::string> element() override {
    return std::unexpected(std::string("invalid type: sequence, expected a map"));
  }
  Verdict value(const boost::json::value& v) override {
    auto d = json::read_f64(v);
    if (!d) return std::move(d.error());
    out_[pending_] = *d;
    return std::nullopt;
  }
  Verdict end(std::size_t) override { return std::nullopt; }

 private:
  std::map<std::string, double>& out_;
  std::string pending_;
};

class RatesVisitor final : public json::RecordVisitor {
 public:
  Verdict scalar(const boost::json::value& v) override { return json::invalid_type(v, "struct CommissionRates"); }
  std::expected<json::Take, std::string> key(std::string_view k) override {
    in_object_ = true;
    if (k == "default") return json::Take::whole();
    if (k == "perRoot") return json::Take::record(per_root_);
    return json::Take::skip();
  }
  std::expected<json::Take, std::string> element() override {
    std::size_t at = position_++;
    // By position, [1.5, {"ES": 2}] gives a default rate of 1.5 and a perRoot rate of 2 for ES.
    if (at == 0) return json::Take::whole();
    if (at == 1) return json::Take::record(per_root_);
    return json::Take::skip();
  }
  Verdict value(const boost::json::value& v) override {
    // A null default counts as not given and leaves default_rate as it was initialised.
    if (v.is_null()) return std::nullopt;
    auto d = json::read_f64(v);
    if (!d) return std::move(d.error());
    rates.default_rate = *d;
    return std::nullopt;
  }
  Verdict end(std::size_t count) override {
    // Unknown object keys are skipped, but an array of three elements fails with "invalid length
    // 3".
    if (!in_object_ && count > 2) return "invalid length " + std::to_string(count) + ", expected fewer elements in array";
    return std::nullopt;
  }
  CommissionRates rates;

 private:
  // Holds a reference into rates, so a copied or moved visitor would still write to the old one's
  // map.
  PerRootVisitor per_root_{rates.per_root};
  std::size_t position_ = 0;
  bool in_object_ = false;
};

}  // namespace

std::expected<CommissionRates, std::string> read_commission_rates(const boost::json::value& v,
                                                                  const json::RepeatedKeys* repeated) {
  RatesVisitor visitor;
  if (auto e = json::read_record(v, visitor, repeated)) return std::unexpected(std::move(*e));
  return std::move(visitor.rates);
}

}  // namespace quillmark::core::import
