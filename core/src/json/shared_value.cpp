// SharedValue: an immutable JSON value shared between copies of a record, held parsed or
// by its compact text until first asked for.
#include "core/json.h"

#include <boost/json.hpp>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace quillmark::core::json {

namespace bj = boost::json;

struct SharedValue::Held {
  mutable std::atomic<std::size_t> refs{1};
  // A text-held value is parsed into `value` once, on first use.
  mutable std::once_flag parsed;
  mutable bj::value value;
  bool has_text = false;
  std::size_t text_size = 0;

  std::string_view text() const { return {reinterpret_cast<const char*>(this + 1), text_size}; }

  static Held* make(std::string_view text) {
    void* block = ::operator new(sizeof(Held) + text.size());
    Held* h = new (block) Held;
    h->has_text = true;
    h->text_size = text.size();
    if (!text.empty()) std::memcpy(reinterpret_cast<char*>(h + 1), text.data(), text.size());
    return h;
  }
  static void release(const Held* h) {
    if (h && h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      h->~Held();
      ::operator delete(const_cast<Held*>(h));
    }
  }
};

SharedValue::SharedValue(bj::value v) {
  Held* h = Held::make({});
  h->has_text = false;
  h->value = std::move(v);
  held_ = h;
}

SharedValue::SharedValue(const SharedValue& other) noexcept : held_(other.held_) {
  if (held_) held_->refs.fetch_add(1, std::memory_order_relaxed);
}

SharedValue::~SharedValue() { Held::release(held_); }

SharedValue SharedValue::from_text(std::string_view text) {
  SharedValue out;
  out.held_ = Held::make(text);
  return out;
}

const bj::value& SharedValue::get() const {
  static const bj::value null_value;
  if (!held_) return null_value;
  if (held_->has_text) {
    std::call_once(held_->parsed, [h = held_] {
      if (auto v = parse_text(h->text())) h->value = std::move(*v);
    });
  }
  return held_->value;
}

bool SharedValue::is_null() const {
  if (!held_) return true;
  return held_->has_text ? held_->text() == "null" : held_->value.is_null();
}

void SharedValue::write(Writer& out) const {
  if (held_ && held_->has_text) out.raw(held_->text());
  else out.value(get());
}

bool operator==(const SharedValue& a, const SharedValue& b) {
  if (a.held_ == b.held_) return true;
  // Equal texts hold equal values; other texts may still (white space, number forms).
  if (a.held_ && b.held_ && a.held_->has_text && b.held_->has_text && a.held_->text() == b.held_->text()) return true;
  return a.get() == b.get();
}

}  // namespace quillmark::core::json
