/*
 * Runs the page server on top of LoopbackServer. Each connection goes to Serve, which reads
 * requests, records each path under the mutex, waits while replies are held, and then answers 200
 * with the handler's body. The mutex guards the handler, the held flag and the path list. The
 * condition variable wakes both WaitForRequests callers and held connections. The destructor
 * releases held replies before stopping the server, so its threads are not left waiting.
 */
#include "support/loopback_page_server.h"

#include <utility>

#include "support/http_request.h"

namespace korvelin::testing {

LoopbackPageServer::LoopbackPageServer(Handler handler, Connections connections)
    : handler_(std::move(handler)), connections_(connections) {
  server_ = std::make_unique<LoopbackServer>([this](Connection& c) { Serve(c); });
}

LoopbackPageServer::~LoopbackPageServer() {
  stopping_ = true;
  Release();
  server_->Stop();
}

void LoopbackPageServer::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void LoopbackPageServer::Hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void LoopbackPageServer::Release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

bool LoopbackPageServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return paths_.size() >= count; });
}

std::vector<std::string> LoopbackPageServer::Paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

void LoopbackPageServer::Serve(Connection& c) {
  const bool keepAlive = connections_ == Connections::kKeepAlive;
  HttpRequest request;
  while (ReadHttpRequest(c, request)) {
    Handler handler;
    {
      std::unique_lock lock(mutex_);
      paths_.push_back(request.Path());
      changed_.notify_all();
      // Held connections park here. The destructor's stopping_ flag lets them through as well, so
      // they can finish before the server stops.
      changed_.wait(lock, [&] { return !held_ || stopping_; });
      handler = handler_;
    }
    // An empty handler gives an empty body with Content-Length 0.
    const std::string body = handler ? handler(request.Path()) : std::string();
    const bool written =
        c.Write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: " +
                (keepAlive ? "keep-alive" : "close") + "\r\n\r\n" + body);
    if (!keepAlive || !written) break;
  }
  c.Close();
}

}  // namespace korvelin::testing
