// One call of the page: the command name, its payload (a JSON value, or the raw bytes of
// a file for the few commands that take a body) and the one-shot channel that carries the
// answer back. Shells build Requests; the dispatcher and the command frame consume them.
#pragma once

#include <boost/json/fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::core::json {
class RepeatedKeys;
}

namespace quillmark::desktop {

using Bytes = std::vector<std::uint8_t>;

// What goes back to the page for one request.
struct ReplyMessage {
  enum class Kind {
    Json,   // `text` is compact JSON text; the page receives the parsed value
    Bytes,  // `bytes` is a raw reply; the page receives an ArrayBuffer
    Error,  // `text` is the error text; the page's call rejects with that string
    // A leading piece of a JSON reply, sent only to a sink that takes pieces (see
    // ReplyChannel::take_parts). Such a reply is an object that holds one long array (the
    // rows of an import preview): the first piece is its text up to and including that
    // array's opening bracket; each later piece holds whole elements of it, a comma leading
    // every piece but the first of them; the answer itself (Json) is the rest, from the
    // closing bracket on. So a shell can send the text on as it comes, and a page can read
    // the elements piece by piece. An Error after pieces means the reply broke off.
    JsonPart,
  };
  Kind kind = Kind::Json;
  std::string text;
  Bytes bytes;
};

// The one-shot answer channel of a request. The first answer is delivered to the shell's
// sink; later answers are ignored (answered() tells). Safe to answer from any thread;
// the sink runs on the answering thread and marshals to its own loop if it must.
// A channel destroyed unanswered answers the error "Command {} ended without an answer"
// so that no page call waits forever (a successful update install, which restarts the
// process, never reaches that point).
class ReplyChannel {
 public:
  using Sink = std::function<void(ReplyMessage)>;

  ReplyChannel(std::string command, Sink sink);
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel();

  // Each answers at most once; returns false (and does nothing) when already answered.
  bool json(std::string compact_json);
  bool bytes(Bytes raw);
  bool error(std::string text);
  bool send(ReplyMessage message);

  // The shell's sink takes a JSON reply in pieces, so a command writing a large reply may
  // hand it on as it is written rather than hold it whole. Set before the request runs.
  void take_parts() noexcept { takes_parts_ = true; }
  bool takes_parts() const noexcept { return takes_parts_; }
  // Hands on a leading piece of the JSON reply; the answer (json()) ends it. Returns false
  // (and does nothing) when the sink takes no pieces or the request is answered.
  bool part(std::string piece);

  bool answered() const noexcept { return answered_.load(); }

 private:
  std::string command_;
  Sink sink_;
  std::atomic<bool> answered_{false};
  bool takes_parts_ = false;
};

// A request, moved (never copied) from the shell to the dispatcher, to the handler and,
// for an asynchronous command, into its task.
class Request {
 public:
  // A request whose payload is a JSON value (normally the argument object).
  Request(std::string command, boost::json::value payload, ReplyChannel::Sink sink);
  // A request whose payload is raw bytes (the request body of a file upload).
  Request(std::string command, Bytes payload, ReplyChannel::Sink sink);
  // Parses `json_text` as the payload, noting the keys its objects repeat for the record
  // arguments. Text that is not JSON is answered at once with "Invalid data: {reader's
  // message}" and yields nullptr.
  // A string member of the argument object that runs to many kilobytes (an uploaded file in
  // Base64, a file's CSV text) is read once, straight into a text of its own (long_text),
  // rather than into the payload and then copied again for the command; the payload holds
  // "" in its place until restore_long_texts(). The outcome is the same as a plain parse:
  // a text the fast reading is not sure of is parsed whole.
  static std::unique_ptr<Request> from_json_text(std::string command, std::string_view json_text,
                                                 ReplyChannel::Sink sink);

  Request(Request&&) noexcept;
  Request& operator=(Request&&) noexcept;
  ~Request();

  const std::string& command() const noexcept { return command_; }
  bool is_bytes() const noexcept { return json_ == nullptr; }
  // The JSON payload; only when !is_bytes().
  const boost::json::value& json() const { return *json_; }
  // The keys the payload's text repeated; nullptr when none (or when no text was read).
  const core::json::RepeatedKeys* repeated_keys() const noexcept { return repeated_.get(); }
  // The raw payload; empty for a JSON request.
  const Bytes& bytes() const noexcept { return bytes_; }
  Bytes& bytes() noexcept { return bytes_; }
  Bytes take_bytes() noexcept { return std::move(bytes_); }

  // Whether the member `key` is a long string read apart from the payload (see
  // from_json_text) and not yet taken.
  bool has_long_text(std::string_view key) const noexcept;
  // Moves that text out (the command frame hands it to the command's text argument); the
  // payload keeps "" for it. Empty when `key` has none.
  std::string take_long_text(std::string_view key);
  // Puts every long text not yet taken back into the payload, for readers that need the
  // value itself.
  void restore_long_texts();

  ReplyChannel& reply() const noexcept { return *reply_; }

 private:
  struct LongText {
    std::string key;
    std::string text;
  };

  std::string command_;
  std::unique_ptr<boost::json::value> json_;
  std::unique_ptr<core::json::RepeatedKeys> repeated_;
  std::vector<LongText> long_texts_;
  Bytes bytes_;
  std::unique_ptr<ReplyChannel> reply_;
};

}  // namespace quillmark::desktop
