// Sends alerts to the push channels (notify/push_channels.h) and logs each result.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "notify/push_channels.h"

namespace korvelin {

class ActivityLog;

// The channels of the address box's text, one a line; blank lines are skipped. The lines
// that are no known, well-formed address go to `*badLines` (trimmed, in order) when given.
std::vector<PushChannel> ReadPushAddresses(std::string_view text,
                                           std::vector<std::string>* badLines = nullptr);

// Where a plain-HTTP channel may connect: the numeric addresses `host` resolves to when every
// one of them is on the user's own network (IsPrivateNetworkAddress); empty when any is not,
// or the name does not resolve. A numeric host is its own only address.
std::vector<std::string> OwnNetworkAddresses(const std::string& host);

// The key that holds a product's alert on one channel back (AlertLedger): the product's name,
// "_推送", the channel's label and a short digest of its address (two channels of one service
// are held apart, and the key shows no token). Code page 936.
std::string PushLedgerKey(const std::string& name, const PushChannel& channel);

class PushNotifier {
 public:
  // `connectTo` is added to every request (HttpRequest::connectTo): the tests route the
  // services' public names to a loopback server with it; empty in the program.
  explicit PushNotifier(std::shared_ptr<ActivityLog> log,
                        std::vector<std::string> connectTo = {});

  // Sends the message to every channel at once and returns when each has answered or its
  // 10 s are up; then logs each result in the channels' order: "推送通知已发送：LABEL" or
  // "推送通知发送失败：LABEL（reason）". Call it off the UI thread: it waits.
  void Send(const std::vector<PushChannel>& channels, const PushMessage& message);

  // The message of "发送测试通知".
  static PushMessage TestMessage();

 private:
  std::shared_ptr<ActivityLog> log_;
  std::vector<std::string> connectTo_;
};

}  // namespace korvelin
