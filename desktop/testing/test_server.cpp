#include "desktop_testing/test_server.h"

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace quillmark::desktop::testing {

struct TestServer::Impl {
  struct Canned {
    int status = 200;
    std::string body;
    std::string content_type;
    std::vector<std::string> chunks;
    bool chunked = false;
    bool announce_length = true;
  };
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, Canned> routes;
  std::vector<std::string> posted;
  std::vector<std::string> requested;

  void answer(const httplib::Request& req, httplib::Response& res) {
    Canned c;
    {
      std::lock_guard lock(mutex);
      requested.push_back(req.path);
      if (req.method == "POST") posted.push_back(req.body);
      auto it = routes.find(req.path);
      if (it == routes.end()) {
        res.status = 404;
        return;
      }
      c = it->second;
    }
    res.status = c.status;
    if (!c.chunked) {
      res.set_content(c.body, c.content_type.c_str());
      return;
    }
    auto chunks = std::make_shared<std::vector<std::string>>(c.chunks);
    auto write_all = [chunks](httplib::DataSink& sink) {
      for (std::size_t i = 0; i < chunks->size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(120));
        if (!sink.write((*chunks)[i].data(), (*chunks)[i].size())) return false;
      }
      return true;
    };
    if (c.announce_length) {
      std::size_t total = 0;
      for (auto& s : c.chunks) total += s.size();
      res.set_content_provider(total, "application/octet-stream",
                               [write_all](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset != 0) return false;
                                 return write_all(sink);
                               });
    } else {
      res.set_chunked_content_provider("application/octet-stream",
                                       [write_all](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset != 0) return false;
                                         bool ok = write_all(sink);
                                         sink.done();
                                         return ok;
                                       });
    }
  }
};

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() before the accept loop has started would be lost.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void TestServer::reply(const std::string& path, int status, std::string body, std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  Impl::Canned c;
  c.status = status;
  c.body = std::move(body);
  c.content_type = std::move(content_type);
  impl_->routes[path] = std::move(c);
}

void TestServer::reply_chunks(const std::string& path, std::vector<std::string> chunks, bool announce_length) {
  std::lock_guard lock(impl_->mutex);
  Impl::Canned c;
  c.chunks = std::move(chunks);
  c.chunked = true;
  c.announce_length = announce_length;
  impl_->routes[path] = std::move(c);
}

std::vector<std::string> TestServer::posted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->posted;
}

std::vector<std::string> TestServer::requested() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requested;
}

}  // namespace quillmark::desktop::testing
