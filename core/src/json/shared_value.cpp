// SharedValue: an immutable JSON value shared between copies of a record, held parsed or
// by its compact text until first asked for.
#include "core/json.h"

#include <boost/json.hpp>

#include <mutex>

namespace quillmark::core::json {

namespace bj = boost::json;

struct SharedValue::Held {
  // Exactly one of the two forms is set at construction; a text-held value is parsed into
  // `value` once, on first use.
  std::optional<std::string> text;
  mutable bj::value value;
  mutable std::once_flag parsed;
};

SharedValue::SharedValue(bj::value v) {
  auto held = std::make_shared<Held>();
  held->value = std::move(v);
  held_ = std::move(held);
}

SharedValue SharedValue::from_compact_text(std::string text) {
  auto held = std::make_shared<Held>();
  held->text = std::move(text);
  SharedValue out;
  out.held_ = std::move(held);
  return out;
}

const bj::value& SharedValue::get() const {
  static const bj::value null_value;
  if (!held_) return null_value;
  if (held_->text) {
    std::call_once(held_->parsed, [h = held_.get()] {
      if (auto v = parse_text(*h->text)) h->value = std::move(*v);
    });
  }
  return held_->value;
}

bool SharedValue::is_null() const {
  if (!held_) return true;
  return held_->text ? *held_->text == "null" : held_->value.is_null();
}

void SharedValue::write(Writer& out) const {
  if (held_ && held_->text) out.raw(*held_->text);
  else out.value(get());
}

bool operator==(const SharedValue& a, const SharedValue& b) {
  if (a.held_ == b.held_) return true;
  if (a.held_ && b.held_ && a.held_->text && b.held_->text) return *a.held_->text == *b.held_->text;
  return a.get() == b.get();
}

}  // namespace quillmark::core::json
