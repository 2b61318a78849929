// One loopback fake for every push service's API: a TLS port that answers for all the
// services' public hosts (the tests route those names to it) and a plain-HTTP port for the
// self-hosted forms. It records each request (host, method, path, headers, body) and answers
// each host with its service's success reply unless a test set another reply or a stall.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace korvelin::testing {

struct PushRequestSeen {
  bool tls = false;
  std::string host;  // the Host line, without a port
  std::string method;
  std::string path;
  std::string headers;  // the header lines as received, each ending in CR LF
  std::string body;
  std::string Header(const std::string& name) const;
};

class FakePushServices {
 public:
  FakePushServices();
  ~FakePushServices();

  bool Ok() const { return tls_->Ok() && plain_->Ok(); }
  int TlsPort() const { return tls_->Port(); }
  int PlainPort() const { return plain_->Port(); }
  // The CONNECT_TO line that sends every name's port 443 to the TLS port.
  std::string RouteToTls() const;

  // The reply of every later request to `host`: status and body.
  void SetReply(const std::string& host, int status, std::string body);
  // Requests to `host` get no reply until the fake is destroyed.
  void SetStall(const std::string& host);
  std::vector<PushRequestSeen> Requests() const;

 private:
  void Serve(Connection& c, bool tls);

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::map<std::string, bool> stalls_;
  std::vector<PushRequestSeen> requests_;
  std::unique_ptr<LoopbackServer> tls_;
  std::unique_ptr<LoopbackServer> plain_;
};

}  // namespace korvelin::testing
