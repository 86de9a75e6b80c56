// The frame every command runs in. A command is one CommandRow: its name, its arguments
// in decoding order with their kinds, where it runs, what it does with the application
// state, its owning area, and its body. The frame does everything around the body in
// this order, answering the request exactly once and stopping at the first failure:
//
//   1. application state: rows that use it (StateUse::Lock, StateUse::Read) look it up;
//      when setup never registered it: missing_state_text(command);
//   2. arguments: each declared argument is read in row order; the first bad one answers
//      "invalid args `{key}` for command `{command}`: {detail}" and nothing else runs;
//      a Bytes argument refuses a JSON payload with "Choose a backup file";
//   3. state lock (StateUse::Lock): taken, waiting if needed; a poisoned lock answers
//      "Database is busy";
//   4. body: runs with the decoded arguments and, under the lock, the guarded state;
//   5. the lock is released; an exception that escapes the body while the lock is held
//      poisons it (an error *result* never does). Any escaping exception is answered
//      "Internal error: {what}";
//   6. the body's Answer is sent.
//
// How an area registers its rows: see dispatcher.h.
#pragma once

#include <boost/json/fwd.hpp>

#include <any>
#include <utility>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "desktop/app_state.h"
#include "core/error.h"
#include "desktop/request.h"

namespace quillmark::desktop {

// ---- Argument kinds --------------------------------------------------------------------
//
// Missing key / null value: "error" is an argument error, "absent" means the body gets
// no value (the same as leaving the key out).
//
//   kind          accepts                                missing   null
//   Text          a string                               error     error
//   OptText       a string                               absent    absent
//   Flag          true / false                           error     error
//   OptFlag       true / false                           absent    absent
//   Integer       a whole number in int64                error     error
//   OptInteger    as Integer                             absent    absent
//   OptCount      a whole number 0..4294967295           absent    absent
//   OptNumber     any number (whole ones become double)  absent    absent
//   IntegerList   array of Integer                       error     error
//   TextList      array of strings                       error     error
//   OptTextList   array of strings                       absent    absent
//   Json          any value, unchanged                   error     the null value
//   OptJson       any value but null, unchanged          absent    absent
//   Record        an object decoded by the row's decoder error     error
//   OptRecord     as Record                              absent    absent
//   Bytes         the raw request body (no key)          -         -
//
// Numbers written with a fraction or an exponent are floating point, refused where an
// integer or a count is required ("invalid type: floating point `5.0`, expected i64").
// When the payload is JSON but not an object, every key counts as missing. When the
// payload is raw bytes, every keyed argument (optional ones too) is refused.
enum class ArgKind {
  Text, OptText, Flag, OptFlag, Integer, OptInteger, OptCount, OptNumber,
  IntegerList, TextList, OptTextList, Json, OptJson, Record, OptRecord, Bytes,
};

// The kind's name as the command table writes it ("optional list of texts").
std::string_view arg_kind_name(ArgKind kind);

// Decodes a record argument from its JSON value and the keys the request's text repeated
// (nullptr when none): the record, type-erased, or the JSON reader's text for what is
// wrong ("missing field `x`", "duplicate field `x`", "invalid type: ...").
// (The record travels in a struct of its own that nothing converts to: an expected of a
// bare std::any makes clang weigh any's converting constructor against expected's own
// without end.)
struct DecodedRecord {
  DecodedRecord(std::in_place_t, std::any v) : value(std::move(v)) {}
  std::any value;
};
using RecordDecoder =
    std::function<std::expected<DecodedRecord, std::string>(const boost::json::value&, const core::json::RepeatedKeys*)>;

// One declared argument.
struct ArgSpec {
  ArgSpec() = default;
  // A keyed argument of any kind but Record/OptRecord (see record()); for Bytes, key "".
  ArgSpec(std::string key, ArgKind kind) : key(std::move(key)), kind(kind) {}

  std::string key;           // camelCase, compared byte for byte; empty for Bytes
  ArgKind kind = ArgKind::Text;
  std::string record_type;   // Record/OptRecord: the record type's name, e.g. "Recap"
  RecordDecoder decode;      // Record/OptRecord: required

  // A Record/OptRecord argument decoded by `decode` (returning std::expected<T,
  // std::string>). The body reads it with Call::record<T>(key). A decoder that reads the
  // record with core::json::read_record takes the repeated keys as its second argument,
  // so a field the request gives twice is refused; a decoder of the value alone may
  // leave it out.
  template <class T, class F>
  static ArgSpec record(std::string key, std::string type_name, F decode, bool optional = false) {
    ArgSpec spec(std::move(key), optional ? ArgKind::OptRecord : ArgKind::Record);
    spec.record_type = std::move(type_name);
    spec.decode = [decode](const boost::json::value& v,
                           const core::json::RepeatedKeys* repeated) -> std::expected<DecodedRecord, std::string> {
      std::expected<T, std::string> r = [&] {
        if constexpr (std::is_invocable_v<F, const boost::json::value&, const core::json::RepeatedKeys*>)
          return decode(v, repeated);
        else
          return decode(v);
      }();
      if (!r) return std::unexpected(std::move(r.error()));
      return DecodedRecord(std::in_place, std::any(std::move(*r)));
    };
    return spec;
  }
};

// ---- Where a command runs, what it does with the state, who owns it -------------------

enum class Runs {
  Main,  // synchronously on the dispatching (main) thread, answered before dispatch returns
  Task,  // as a task on the shared thread pool, answered from there
};

enum class StateUse {
  Lock,     // needs the application state and runs its body under the state lock
  Read,     // needs the application state and reads it without the lock
  None,     // never touches the state (works after a failed setup and with a poisoned lock)
  Updater,  // never touches the state; uses the pending-update slot's own lock
};

// The owning area; the number is its subsystem number.
enum class Owner {
  Shell = 2, Import = 4, Trades = 5, Metrics = 6, Dashboard = 7, Journal = 8,
  Insights = 9, Strategies = 10, Goals = 11, Recaps = 12, Showcase = 13, Backup = 14,
};

// ---- The body's answer -----------------------------------------------------------------

// What a body returns: a success value (JSON text or raw bytes) or an error text.
class Answer {
 public:
  // The JSON value null (a body "without a result").
  static Answer null();
  // A JSON value, serialised now.
  static Answer value(const boost::json::value& v);
  // JSON text already written compactly (e.g. with core::json::Writer). Not checked.
  static Answer json_text(std::string compact_json);
  // A JSON string holding `s`.
  static Answer string(std::string_view s);
  // The object {"success": true}.
  static Answer success();
  // A raw reply (the page receives an ArrayBuffer).
  static Answer bytes(Bytes raw);
  // An error text, sent unchanged.
  static Answer error(std::string text);
  // A core error, sent as describe_error's text.
  static Answer error(const core::CoreError& e);

  const ReplyMessage& message() const noexcept { return message_; }
  ReplyMessage take() noexcept { return std::move(message_); }
  bool is_error() const noexcept { return message_.kind == ReplyMessage::Kind::Error; }

 private:
  explicit Answer(ReplyMessage m) : message_(std::move(m)) {}
  ReplyMessage message_;
};

// ---- What the body sees ---------------------------------------------------------------

// The body's view of its call: the decoded arguments (by key, as the row declares them;
// asking for an undeclared key or with the wrong accessor throws std::logic_error, a
// programming fault), the app, and the state as the row's StateUse allows.
// Lives for the body's run only; references it hands out die with it.
class Call {
 public:
  std::string_view command() const noexcept { return request_.command(); }
  App& app() const noexcept { return app_; }
  Shell& shell() const noexcept { return app_.shell(); }

  const std::string& text(std::string_view key) const;
  // Moves a text argument out, for a body that works on a large text in place; text(key)
  // is empty afterwards.
  std::string take_text(std::string_view key);
  std::optional<std::string> opt_text(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::optional<bool> opt_flag(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> opt_integer(std::string_view key) const;
  std::optional<std::uint32_t> opt_count(std::string_view key) const;
  std::optional<double> opt_number(std::string_view key) const;
  const std::vector<std::int64_t>& integers(std::string_view key) const;
  const std::vector<std::string>& texts(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_texts(std::string_view key) const;
  // Json: the value as sent (null included). OptJson: nullptr when absent.
  const boost::json::value& json(std::string_view key) const;
  const boost::json::value* opt_json(std::string_view key) const;
  template <class T>
  const T& record(std::string_view key) const {
    return std::any_cast<const T&>(record_any(key, false));
  }
  template <class T>
  const T* opt_record(std::string_view key) const {
    const std::any& a = record_any(key, true);
    return a.has_value() ? &std::any_cast<const T&>(a) : nullptr;
  }
  // The raw request body (rows with a Bytes argument). The body may move it out.
  Bytes& bytes();

  // StateUse::Lock: the held lock with db, data_dir and staged.
  AppState::Guard& state() const;
  // StateUse::Lock or Read: the application state itself.
  AppState& app_state() const;

  // Whether the shell takes a JSON reply in pieces, and hands one on (ReplyChannel::part):
  // a body that writes a very large reply may send it as it goes and answer with the rest.
  bool reply_in_parts() const noexcept { return request_.reply().takes_parts(); }
  bool reply_part(std::string piece) const { return request_.reply().part(std::move(piece)); }

  // The request itself (for the few bodies that need the reply channel directly).
  Request& request() noexcept { return request_; }

  // One decoded argument; internal to the frame.
  using Value = std::variant<std::monostate, std::string, bool, std::int64_t, std::uint32_t, double,
                             std::vector<std::int64_t>, std::vector<std::string>,
                             const boost::json::value*, std::any>;

 private:
  friend class Frame;
  Call(App& app, Request& request, const std::vector<ArgSpec>& specs)
      : app_(app), request_(request), specs_(specs) {}
  const Value& find(std::string_view key, ArgKind a, ArgKind b) const;
  const std::any& record_any(std::string_view key, bool optional) const;

  App& app_;
  Request& request_;
  const std::vector<ArgSpec>& specs_;
  std::vector<Value> values_;
  AppState* state_ = nullptr;
  AppState::Guard* guard_ = nullptr;
};

// The body of a command. Returns its answer; may throw only on faults (see top).
using Body = std::function<Answer(Call&)>;

// One row of the command table.
struct CommandRow {
  std::string name;           // snake_case, exact bytes
  std::vector<ArgSpec> args;  // in decoding order
  Runs runs = Runs::Main;
  StateUse state = StateUse::Lock;
  Owner owner = Owner::Shell;
  Body body;
};

// The row of a command that runs on the main thread under the state lock, as most do.
inline CommandRow locked_row(Owner owner, std::string name, std::vector<ArgSpec> args, Body body) {
  return {.name = std::move(name),
          .args = std::move(args),
          .runs = Runs::Main,
          .state = StateUse::Lock,
          .owner = owner,
          .body = std::move(body)};
}

// ---- The frame's texts -----------------------------------------------------------------

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);
// "The application state is not available for command {command}"
std::string missing_state_text(std::string_view command);
// "Choose a backup file": a JSON payload where raw bytes are required.
inline constexpr std::string_view kJsonForBytesText = "Choose a backup file";

// Runs one request through the frame of `row` on the calling thread and answers it.
// The dispatcher calls this on the main thread (Runs::Main) or on a pool thread
// (Runs::Task); tests may call it directly.
class Frame {
 public:
  static void run(App& app, const CommandRow& row, Request request);
};

}  // namespace quillmark::desktop
