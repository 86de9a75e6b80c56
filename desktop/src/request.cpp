#include "desktop/request.h"

#include <boost/json.hpp>

#include "core/json.h"

namespace quillmark::desktop {

ReplyChannel::ReplyChannel(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

ReplyChannel::~ReplyChannel() {
  if (!answered()) error("Command " + command_ + " ended without an answer");
}

bool ReplyChannel::send(ReplyMessage message) {
  bool expected = false;
  if (!answered_.compare_exchange_strong(expected, true)) return false;
  if (sink_) sink_(std::move(message));
  return true;
}

bool ReplyChannel::part(std::string piece) {
  if (!takes_parts_ || answered()) return false;
  if (sink_) sink_({ReplyMessage::Kind::JsonPart, std::move(piece), {}});
  return true;
}

bool ReplyChannel::json(std::string compact_json) {
  return send({ReplyMessage::Kind::Json, std::move(compact_json), {}});
}

bool ReplyChannel::bytes(Bytes raw) { return send({ReplyMessage::Kind::Bytes, {}, std::move(raw)}); }

bool ReplyChannel::error(std::string text) { return send({ReplyMessage::Kind::Error, std::move(text), {}}); }

Request::Request(std::string command, boost::json::value payload, ReplyChannel::Sink sink)
    : command_(std::move(command)),
      json_(std::make_unique<boost::json::value>(std::move(payload))),
      reply_(std::make_unique<ReplyChannel>(command_, std::move(sink))) {}

Request::Request(std::string command, Bytes payload, ReplyChannel::Sink sink)
    : command_(std::move(command)),
      bytes_(std::move(payload)),
      reply_(std::make_unique<ReplyChannel>(command_, std::move(sink))) {}

std::unique_ptr<Request> Request::from_json_text(std::string command, std::string_view json_text,
                                                 ReplyChannel::Sink sink) {
  auto repeated = std::make_unique<core::json::RepeatedKeys>();
  auto parsed = core::json::parse_text(json_text, *repeated);
  if (!parsed) {
    ReplyChannel channel(command, std::move(sink));
    channel.error(core::describe_error(core::CoreError::json(parsed.error().text())));
    return nullptr;
  }
  auto request = std::make_unique<Request>(std::move(command), std::move(*parsed), std::move(sink));
  if (!repeated->empty()) request->repeated_ = std::move(repeated);
  return request;
}

Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;
Request::~Request() = default;

}  // namespace quillmark::desktop
