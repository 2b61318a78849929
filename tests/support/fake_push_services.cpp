/*
 * Serves one request per connection for a set of fake push endpoints. A connection gets a TLS
 * handshake on the TLS port, then one request read with a 30-second limit, and the Host header
 * stripped of its port. The request is recorded, and the reply is then a stall, a reply set by the
 * test, or the host's default success body. SetReply and SetStall share the mutex with the server
 * threads, and the destructor sets stopping_ and wakes stalled handlers before it stops the
 * servers.
 */
#include "support/fake_push_services.h"

#include <chrono>

#include "support/http_request.h"

namespace korvelin::testing {

namespace {

// Each service's reply to a message it took, as its documentation shows it.
std::string SuccessBody(const std::string& host, const std::string& path) {
  // The path is checked before the host, so any host answers a path ending in "/push" with this
  // body.
  if (path.ends_with("/push")) return R"({"code":200,"message":"success","timestamp":1})";
  if (host == "sctapi.ftqq.com" || host.ends_with(".push.ft07.com")) {
    return R"({"code":0,"message":"","data":{"pushid":"1","readkey":"x","error":"SUCCESS","errno":0}})";
  }
  if (host == "www.pushplus.plus") return R"({"code":200,"msg":"请求成功","data":"0751"})";
  if (host == "qyapi.weixin.qq.com" || host == "oapi.dingtalk.com") {
    return R"({"errcode":0,"errmsg":"ok"})";
  }
  if (host == "open.feishu.cn") return R"({"code":0,"data":{},"msg":"success"})";
  if (host == "api.day.app") return R"({"code":200,"message":"success","timestamp":1})";
  if (host == "api.telegram.org") return R"({"ok":true,"result":{"message_id":1}})";
  // Any host not named above gets this body.
  return R"({"id":"1"})";  // ntfy, Gotify, a JSON receiver
}

}  // namespace

std::string PushRequestSeen::Header(const std::string& name) const {
  return HeaderValue(headers, name);
}

FakePushServices::FakePushServices() {
  tls_ = std::make_unique<LoopbackServer>([this](Connection& c) { Serve(c, true); });
  plain_ = std::make_unique<LoopbackServer>([this](Connection& c) { Serve(c, false); });
}

FakePushServices::~FakePushServices() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes stalled handlers so they return rather than hold their connections for the rest of the
  // 60 seconds.
  stopped_.notify_all();
  tls_->Stop();
  plain_->Stop();
}

std::string FakePushServices::RouteToTls() const {
  return ":443:127.0.0.1:" + std::to_string(TlsPort());
}

void FakePushServices::SetReply(const std::string& host, int status, std::string body) {
  std::lock_guard lock(mutex_);
  replies_[host] = {status, std::move(body)};
}

void FakePushServices::SetStall(const std::string& host) {
  std::lock_guard lock(mutex_);
  stalls_[host] = true;
}

std::vector<PushRequestSeen> FakePushServices::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakePushServices::Serve(Connection& c, bool tls) {
  if (tls && !c.StartTls()) return;
  HttpRequest http;
  if (!ReadHttpRequest(c, http, 30000)) return;
  PushRequestSeen seen{tls, http.Header("Host"), http.Method(), http.Path(), http.headerBlock,
                       http.body};
  // A host that contains "]" keeps its text as it is, port included; otherwise "host:8443" becomes
  // "host".
  if (const size_t colon = seen.host.rfind(':');
      colon != std::string::npos && seen.host.find(']') == std::string::npos) {
    seen.host.resize(colon);
  }
  int status = 200;
  std::string body = SuccessBody(seen.host, seen.path);
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(seen);
    if (stalls_.count(seen.host)) {
      // A stalled request is recorded but never answered: the handler waits up to 60 seconds or
      // until the destructor wakes it, then returns without writing.
      stopped_.wait_for(lock, std::chrono::seconds(60), [this] { return stopping_; });
      return;
    }
    if (const auto it = replies_.find(seen.host); it != replies_.end()) {
      status = it->second.first;
      body = it->second.second;
    }
  }
  // The reason phrase is a fixed "X", and Connection: close means one request per connection.
  c.Write("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
          "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
          body);
}

}  // namespace korvelin::testing
