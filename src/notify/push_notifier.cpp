/*
 * Turns the address box's text into channels, sends one message to all of them concurrently and
 * logs each outcome in the channels' order. Send builds each request with PushRequest, then starts
 * every fetch before waiting on any. A plain-HTTP channel is first resolved and pinned to a
 * checked address on the user's own network, or refused. PushLedgerKey gives each
 * product-and-channel pair its own ledger key.
 */
#include "notify/push_notifier.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "common/code_page.h"
#include "common/date_time.h"
#include "common/numbers.h"
#include "common/ports.h"
#include "common/text.h"

namespace korvelin {

namespace {

// The push notifier's own texts (UTF-8 here, code page 936 in the log).
constexpr std::string_view kSent = "推送通知已发送：";
constexpr std::string_view kFailed = "推送通知发送失败：";
constexpr std::string_view kNotOwnNetwork = "不是本地网络地址，不用明文发送";
constexpr std::string_view kKeyMiddle = "_推送";
constexpr std::string_view kTestTitle = "Korvelin 测试通知";
constexpr std::string_view kTestText = "这是一条测试通知：收到它，推送通知就设置好了。";

// 32-bit FNV-1a, as eight hex digits.
std::string ShortDigest(std::string_view bytes) {
  // 2166136261 and 16777619 are the standard 32-bit FNV offset basis and prime.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  char text[9];
  // Nine bytes hold eight hex digits and the terminator; %08x pads, so a hash of 0xabc prints as
  // "00000abc".
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

// The port a channel's address goes to.
int PortOf(const PushChannel& channel) {
  if (channel.port != 0) return channel.port;
  return channel.tls ? 443 : 80;
}

}  // namespace

std::vector<PushChannel> ReadPushAddresses(std::string_view text,
                                           std::vector<std::string>* badLines) {
  std::vector<PushChannel> channels;
  size_t start = 0;
  // Using <= handles the piece after the last newline, and empty text. With "a\n" the pieces are
  // "a" and "", and start then passes the end.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    const size_t first = piece.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    // find_last_not_of cannot fail here, because piece holds at least the character at first.
    const std::string line(piece.substr(first, piece.find_last_not_of(" \t\r") - first + 1));
    if (std::optional<PushChannel> channel = ParsePushAddress(line)) {
      channels.push_back(std::move(*channel));
    } else if (badLines) {
      badLines->push_back(line);
    }
  }
  return channels;
}

std::vector<std::string> OwnNetworkAddresses(const std::string& host) {
  std::string name = host;
  // A bracketed IPv6 host such as "[::1]" becomes "::1" for getaddrinfo.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A name that does not resolve counts as not own, so the plain-HTTP channel is refused.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  std::vector<std::string> addresses;
  bool allOwn = true;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    char text[NI_MAXHOST];
    // All or nothing: one address that cannot be printed, or that is public, rejects the whole
    // set, even if others are private.
    if (getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
      allOwn = false;
      break;
    }
    if (!IsPrivateNetworkAddress(text)) {
      allOwn = false;
      break;
    }
    addresses.emplace_back(text);
  }
  freeaddrinfo(found);
  if (!allOwn) return {};
  return addresses;
}

std::string PushLedgerKey(const std::string& name, const PushChannel& channel) {
  // Two channels with the same label, such as two ServerChan keys, differ only in this digest.
  return name + Utf8ToAnsi(kKeyMiddle) + PushChannelLabel(channel) + "#" +
         ShortDigest(channel.address) + "|";
}

PushNotifier::PushNotifier(std::shared_ptr<ActivityLog> log, std::vector<std::string> connectTo)
    : log_(std::move(log)), connectTo_(std::move(connectTo)) {}

void PushNotifier::Send(const std::vector<PushChannel>& channels, const PushMessage& message) {
  // One timestamp serves every channel's signature in this send.
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  struct Pending {
    std::optional<std::string> fault;  // known before sending
    std::future<FetchResult> reply;
  };
  std::vector<Pending> pending(channels.size());
  for (size_t i = 0; i < channels.size(); ++i) {
    const PushChannel& channel = channels[i];
    HttpRequest request = PushRequest(channel, message, now);
    if (!channel.tls) {
      // Plain HTTP carries the token readable: only to a server of the user's own network,
      // and to the very address that was checked.
      const std::vector<std::string> own = OwnNetworkAddresses(channel.host);
      if (own.empty()) {
        pending[i].fault = std::string(kNotOwnNetwork);
        continue;
      }
      // The request is pinned to an address just checked, so a second lookup at connect time
      // cannot reach another host. An IPv6 address is bracketed, and the port stands on both
      // sides.
      const std::string& address = own.front();
      const std::string target =
          address.find(':') != std::string::npos ? "[" + address + "]" : address;
      const std::string port = IntToText(PortOf(channel));
      request.connectTo.push_back(channel.host + ":" + port + ":" + target + ":" + port);
    }
    // The constructor's routes come after the pin.
    request.connectTo.insert(request.connectTo.end(), connectTo_.begin(), connectTo_.end());
    // The promise is shared because the lambda holding it is copied into StartFetch.
    auto promise = std::make_shared<std::promise<FetchResult>>();
    pending[i].reply = promise->get_future();
    StartFetch(std::move(request),
               [promise](FetchResult result) { promise->set_value(std::move(result)); });
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    // A channel refused before sending has a default future. Calling get() on it would throw, so
    // its fault is used instead.
    std::optional<std::string> fault = pending[i].fault;
    // get() blocks until this channel answers. Later channels may have finished already.
    if (!fault) fault = PushReplyFault(channels[i], pending[i].reply.get());
    const std::string label = PushChannelLabel(channels[i]);
    const std::string entry =
        fault ? std::string(kFailed) + label + "（" + *fault + "）" : std::string(kSent) + label;
    // The log is code page 936, so the UTF-8 entry is converted.
    log_->Append(NowText() + "\r\n" + Utf8ToAnsi(entry) + "\r\n");
  }
}

PushMessage PushNotifier::TestMessage() {
  // The fact fields stay empty; only the title and text are set.
  PushMessage message;
  message.title = std::string(kTestTitle);
  message.text = std::string(kTestText);
  return message;
}

}  // namespace korvelin
