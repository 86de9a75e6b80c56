/*
 * Carries one request through its command: find the state, decode the arguments, take the lock if
 * the row asks for it, run the body and send one reply. Decoded values lie in the same order as
 * the row's argument specs, and the Call accessors depend on that to match a key to its value.
 * Bodies read arguments and state only through Call, which throws std::logic_error when a body
 * asks for something its row does not declare. Such a throw inside a body becomes an error answer.
 */
#include "desktop/frame.h"

#include <boost/json.hpp>

#include <exception>
#include <stdexcept>

#include "core/json.h"

namespace quillmark::desktop {

namespace bj = boost::json;
namespace cj = core::json;

std::string_view arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::OptText: return "optional text";
    case ArgKind::Flag: return "flag";
    case ArgKind::OptFlag: return "optional flag";
    case ArgKind::Integer: return "integer";
    case ArgKind::OptInteger: return "optional integer";
    case ArgKind::OptCount: return "optional count";
    case ArgKind::OptNumber: return "optional number";
    case ArgKind::IntegerList: return "list of integers";
    case ArgKind::TextList: return "list of texts";
    case ArgKind::OptTextList: return "optional list of texts";
    case ArgKind::Json: return "JSON value";
    case ArgKind::OptJson: return "optional JSON value";
    case ArgKind::Record: return "record";
    case ArgKind::OptRecord: return "optional record";
    case ArgKind::Bytes: return "raw bytes";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind has no name here.
  return "?";
}

// With key "rowIndex", command "trade_risk" and the detail from missing_key_text, the result is:
// invalid args `rowIndex` for command `trade_risk`: command trade_risk missing required key
// rowIndex.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" expected a value for key ").append(key).append(
      " but the IPC call used a bytes payload");
  return out;
}

std::string missing_state_text(std::string_view command) {
  return "The application state is not available for command " + std::string(command);
}

// ---- Answer ----------------------------------------------------------------------------

Answer Answer::null() { return Answer({ReplyMessage::Kind::Json, "null", {}}); }
Answer Answer::value(const bj::value& v) { return Answer({ReplyMessage::Kind::Json, cj::to_string(v), {}}); }
// The text goes out as it stands, without parsing or checking, so the caller must pass one
// complete JSON document. Streamed replies use this to avoid building a value tree.
Answer Answer::json_text(std::string compact_json) {
  return Answer({ReplyMessage::Kind::Json, std::move(compact_json), {}});
}
Answer Answer::string(std::string_view s) {
  std::string out;
  cj::append_string(out, s);
  return Answer({ReplyMessage::Kind::Json, std::move(out), {}});
}
Answer Answer::success() { return Answer({ReplyMessage::Kind::Json, R"({"success":true})", {}}); }
Answer Answer::bytes(Bytes raw) { return Answer({ReplyMessage::Kind::Bytes, {}, std::move(raw)}); }
Answer Answer::error(std::string text) { return Answer({ReplyMessage::Kind::Error, std::move(text), {}}); }
Answer Answer::error(const core::CoreError& e) { return error(core::describe_error(e)); }

// ---- Call ------------------------------------------------------------------------------

const Call::Value& Call::find(std::string_view key, ArgKind a, ArgKind b) const {
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    if (specs_[i].key != key) continue;
    if (specs_[i].kind != a && specs_[i].kind != b)
      throw std::logic_error("argument `" + std::string(key) + "` of " + std::string(command()) +
                             " is read with the wrong kind");
    return values_.at(i);
  }
  throw std::logic_error("argument `" + std::string(key) + "` is not declared for " + std::string(command()));
}

const std::string& Call::text(std::string_view key) const {
  return std::get<std::string>(find(key, ArgKind::Text, ArgKind::Text));
}
// Moves the string out of the stored arguments to save a copy. Read the key only once this way: a
// later text() or take_text() for it finds a moved-from string.
std::string Call::take_text(std::string_view key) {
  return std::move(const_cast<std::string&>(text(key)));
}
// An argument that was missing or null was stored as a default value holding no string, and comes
// back as nullopt. The other optional accessors follow the same pattern.
std::optional<std::string> Call::opt_text(std::string_view key) const {
  const Value& v = find(key, ArgKind::OptText, ArgKind::OptText);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}
bool Call::flag(std::string_view key) const { return std::get<bool>(find(key, ArgKind::Flag, ArgKind::Flag)); }
std::optional<bool> Call::opt_flag(std::string_view key) const {
  const Value& v = find(key, ArgKind::OptFlag, ArgKind::OptFlag);
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}
std::int64_t Call::integer(std::string_view key) const {
  return std::get<std::int64_t>(find(key, ArgKind::Integer, ArgKind::Integer));
}
std::optional<std::int64_t> Call::opt_integer(std::string_view key) const {
  const Value& v = find(key, ArgKind::OptInteger, ArgKind::OptInteger);
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::nullopt;
}
std::optional<std::uint32_t> Call::opt_count(std::string_view key) const {
  const Value& v = find(key, ArgKind::OptCount, ArgKind::OptCount);
  if (auto* i = std::get_if<std::uint32_t>(&v)) return *i;
  return std::nullopt;
}
std::optional<double> Call::opt_number(std::string_view key) const {
  const Value& v = find(key, ArgKind::OptNumber, ArgKind::OptNumber);
  if (auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}
const std::vector<std::int64_t>& Call::integers(std::string_view key) const {
  return std::get<std::vector<std::int64_t>>(find(key, ArgKind::IntegerList, ArgKind::IntegerList));
}
const std::vector<std::string>& Call::texts(std::string_view key) const {
  return std::get<std::vector<std::string>>(find(key, ArgKind::TextList, ArgKind::TextList));
}
std::optional<std::vector<std::string>> Call::opt_texts(std::string_view key) const {
  const Value& v = find(key, ArgKind::OptTextList, ArgKind::OptTextList);
  if (auto* l = std::get_if<std::vector<std::string>>(&v)) return *l;
  return std::nullopt;
}
// Refers into the request's own payload rather than to a copy, so it must not be kept after the
// command has returned. A JSON null is a legitimate value here, whereas opt_json turns it into
// nullptr.
const bj::value& Call::json(std::string_view key) const {
  return *std::get<const bj::value*>(find(key, ArgKind::Json, ArgKind::Json));
}
const bj::value* Call::opt_json(std::string_view key) const {
  const Value& v = find(key, ArgKind::OptJson, ArgKind::OptJson);
  if (auto* p = std::get_if<const bj::value*>(&v)) return *p;
  return nullptr;
}
// Returns an empty any for an optional record that was not given. It is static because the
// function returns a reference, which must outlive the call.
const std::any& Call::record_any(std::string_view key, bool optional) const {
  static const std::any kNone;
  const Value& v = optional ? find(key, ArgKind::OptRecord, ArgKind::OptRecord)
                            : find(key, ArgKind::Record, ArgKind::Record);
  if (auto* a = std::get_if<std::any>(&v)) return *a;
  return kNone;
}
// Raw bytes stay in the request and are never copied into the argument values; the spec is
// searched only to confirm that the row declares them.
Bytes& Call::bytes() {
  for (const auto& s : specs_)
    if (s.kind == ArgKind::Bytes) return request_.bytes();
  throw std::logic_error(std::string(command()) + " declares no raw-bytes argument");
}
// The guard is set only while the body of a StateUse::Lock row runs. A StateUse::Read row gets
// app_state() but not this.
AppState::Guard& Call::state() const {
  if (!guard_) throw std::logic_error(std::string(command()) + " does not hold the state lock");
  return *guard_;
}
AppState& Call::app_state() const {
  if (!state_) throw std::logic_error(std::string(command()) + " does not use the application state");
  return *state_;
}

// ---- Argument decoding -----------------------------------------------------------------

namespace {

// Decides whether a missing or null argument is accepted. A new optional kind has to be listed
// here, because the default treats it as required.
bool optional_kind(ArgKind k) {
  switch (k) {
    case ArgKind::OptText: case ArgKind::OptFlag: case ArgKind::OptInteger: case ArgKind::OptCount:
    case ArgKind::OptNumber: case ArgKind::OptTextList: case ArgKind::OptJson: case ArgKind::OptRecord:
      return true;
    default:
      return false;
  }
}

// Stores the typed read in `out`; returns the reader's text on failure.
template <class T>
std::optional<std::string> store(cj::Read<T> r, Call::Value& out) {
  if (!r) return std::move(r.error());
  // Emplacing by type fixes which alternative is stored, so the accessor's std::get for the same
  // type finds it without any implicit conversion.
  out.emplace<T>(std::move(*r));
  return std::nullopt;
}

// Decodes one present value of `spec` (for optional kinds: not null) into `out`.
std::optional<std::string> decode(const ArgSpec& spec, const bj::value& v, const cj::RepeatedKeys* repeated,
                                  Call::Value& out) {
  switch (spec.kind) {
    case ArgKind::Text: case ArgKind::OptText: return store(cj::read_string(v), out);
    case ArgKind::Flag: case ArgKind::OptFlag: return store(cj::read_bool(v), out);
    case ArgKind::Integer: case ArgKind::OptInteger: return store(cj::read_i64(v), out);
    case ArgKind::OptCount: return store(cj::read_u32(v), out);
    case ArgKind::OptNumber: return store(cj::read_f64(v), out);
    case ArgKind::IntegerList: return store(cj::read_i64_list(v), out);
    case ArgKind::TextList: case ArgKind::OptTextList: return store(cj::read_string_list(v), out);
    // Stores only the address of the value, so the payload has to stay alive and unchanged until
    // the body is done.
    case ArgKind::Json: case ArgKind::OptJson: out.emplace<const bj::value*>(&v); return std::nullopt;
    case ArgKind::Record: case ArgKind::OptRecord: {
      if (!spec.decode) throw std::logic_error("record argument `" + spec.key + "` has no decoder");
      auto r = spec.decode(v, repeated);
      if (!r) return std::move(r.error());
      // The record's type is erased here, because the variant cannot list every record type;
      // record_any hands the any back.
      out.emplace<std::any>(std::move(r->value));
      return std::nullopt;
    }
    case ArgKind::Bytes: break;
  }
  throw std::logic_error("raw bytes are not a keyed argument");
}

// Reads every declared argument in order. Returns the error text of the first bad one.
std::expected<std::vector<Call::Value>, std::string> read_args(const CommandRow& row, Request& request) {
  std::vector<Call::Value> values;
  values.reserve(row.args.size());
  for (const ArgSpec& spec : row.args) {
    if (spec.kind == ArgKind::Bytes) {
      if (!request.is_bytes()) return std::unexpected(std::string(kJsonForBytesText));
      // An empty placeholder keeps the values aligned with the specs; the body fetches the data
      // through Call::bytes().
      values.emplace_back();
      continue;
    }
    if (request.is_bytes())
      return std::unexpected(invalid_args_text(spec.key, row.name, bytes_payload_text(row.name, spec.key)));
    // A long text read apart from the payload goes to a text argument as it is; any other
    // reading needs the value itself.
    if (request.has_long_text(spec.key)) {
      if (spec.kind == ArgKind::Text || spec.kind == ArgKind::OptText) {
        values.emplace_back(std::in_place_type<std::string>, request.take_long_text(spec.key));
        continue;
      }
      request.restore_long_texts();
    }
    const bj::value* found = nullptr;
    // A payload that is not an object leaves found null, so required arguments are reported as
    // missing and optional ones stay empty.
    if (const bj::object* obj = request.json().if_object()) {
      auto it = obj->find(spec.key);
      if (it != obj->end()) found = &it->value();
    }
    bool optional = optional_kind(spec.kind);
    // For trade_risk with {"rowIndex": 5, "stop": null}, rowIndex is decoded to 5, while stop
    // (null) and target (missing) both become empty values. A null for a required kind is not
    // treated as missing; it goes on to decode, where a Json argument takes it as its value.
    if (!found || (found->is_null() && optional)) {
      if (!optional) return std::unexpected(invalid_args_text(spec.key, row.name, missing_key_text(row.name, spec.key)));
      values.emplace_back();
      continue;
    }
    Call::Value& out = values.emplace_back();
    if (auto bad = decode(spec, *found, request.repeated_keys(), out)) return std::unexpected(invalid_args_text(spec.key, row.name, *bad));
  }
  return values;
}

Answer fault_answer(const char* what) { return Answer::error(std::string("Internal error: ") + what); }

}  // namespace

// The request is held by value until this function returns, which keeps the payload alive for the
// pointers and references that Call hands to the body.
void Frame::run(App& app, const CommandRow& row, Request request) {
  ReplyChannel& reply = request.reply();
  Call call(app, request, row.args);

  // 1. The application state.
  if (row.state == StateUse::Lock || row.state == StateUse::Read) {
    call.state_ = app.values().find<AppState>();
    if (!call.state_) {
      reply.error(missing_state_text(row.name));
      return;
    }
  }

  // 2. The arguments, first failure wins.
  auto values = read_args(row, request);
  if (!values) {
    reply.error(std::move(values.error()));
    return;
  }
  call.values_ = std::move(*values);

  // 3 to 5. Lock, body, release (poisoning on a fault).
  Answer answer = Answer::null();
  try {
    if (row.state == StateUse::Lock) {
      // The guard lives only inside this block. It is released before the answer is sent, and when
      // the body throws, unwinding destroys it before the catch clauses run.
      auto guard = call.state_->lock();
      if (!guard) {
        reply.error(std::move(guard.error()));
        return;
      }
      call.guard_ = &*guard;
      answer = row.body(call);
      // Cleared before the guard goes out of scope, so the call does not keep a pointer to a
      // destroyed guard.
      call.guard_ = nullptr;
    } else {
      // Rows without StateUse::Lock run unlocked, so the long network work of an update does not
      // block commands that need the state.
      answer = row.body(call);
    }
  } catch (const std::exception& e) {
    // An exception replaces the answer instead of leaving the function, so the page still gets a
    // reply and a pool task still reaches the line that lowers the running count.
    answer = fault_answer(e.what());
  } catch (...) {
    answer = fault_answer("unknown failure");
  }

  // 6. The answer.
  reply.send(answer.take());
}

}  // namespace quillmark::desktop
