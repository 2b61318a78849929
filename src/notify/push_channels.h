// The push services an alert can go to, as one table: for each, the address form a user
// writes (the URL forms of the Apprise notification library), the request that delivers a
// message, and how its reply tells a delivery from a refusal.
//
// An address holds the service's token (and a signing secret or a password): it is a secret
// as a whole. What may be shown of it is its label (the service's name, and the host of a
// server of the user's own) and its masked form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/page_fetcher.h"

namespace korvelin {

enum class PushService {
  kServerChan,
  kPushPlus,
  kWeCom,
  kDingTalk,
  kFeishu,
  kBark,
  kNtfy,
  kGotify,
  kTelegram,
  kJson,
};

// One channel, read from its address.
struct PushChannel {
  PushService service = PushService::kJson;
  std::string address;  // the line as the user wrote it, trimmed
  bool tls = true;
  bool ownServer = false;  // a server the user named (its host goes into the label)
  std::string host;        // lower case; the service's own host where the address names none
  int port = 0;            // 0: the scheme's own (443, or 80 without TLS)
  std::string basePath;    // a self-hosted server's path before the service's own, "" or "/a/b"
  std::string token;       // SENDKEY, TOKEN, KEY, TOPIC, BOTTOKEN; the JSON receiver's path
  std::string secret;      // the signing secret of DingTalk and Feishu; "" when unsigned
  std::string chat;        // Telegram's chat
  std::string user;        // ntfy's basic authentication
  std::string password;
};

// What an alert tells, each field UTF-8.
struct PushMessage {
  std::string title;
  std::string text;  // the whole message, lines apart by "\n"
  // The facts, for the services that take them apart (the JSON receiver, Bark's link).
  std::string name;
  std::string code;
  std::string country;
  std::string price;
  std::string target;
  std::string url;
  std::string checkedAt;  // "YYYY-MM-DDTHH:MM:SS", local time
};

// Reads one address. nullopt when the line is no known, well-formed address.
std::optional<PushChannel> ParsePushAddress(std::string_view line);

// The service's name as the log shows it ("ServerChan", "ntfy").
std::string PushServiceName(PushService service);
// What the log and the screen show of a channel: the service's name, and for a server of the
// user's own its host ("Gotify push.example.org:8443"). Never a token or a secret.
std::string PushChannelLabel(const PushChannel& channel);
// The address with every token, secret, topic and password replaced by "******": what the
// box shows once an address is entered.
std::string MaskedPushAddress(const PushChannel& channel);

// The request that delivers `message` to the channel at `nowMillis` (Unix milliseconds, for
// the signed services). POST, JSON where the service takes it, the certificate verified,
// no redirect followed, no cookie; the whole exchange bounded at 10 s.
HttpRequest PushRequest(const PushChannel& channel, const PushMessage& message,
                        long long nowMillis);
// Why a reply is no delivery, in a few words (the service's own error code and message where
// it gives them); nullopt when the message was delivered. A body that reports an error counts
// as a failure even with status 200. The channel's secrets never appear in the text.
std::optional<std::string> PushReplyFault(const PushChannel& channel, const FetchResult& reply);

// The signatures of the signed bots: Base64 of HMAC-SHA256. DingTalk signs
// "TIMESTAMP\nSECRET" with the secret as key (timestamp in milliseconds; the result goes into
// the address percent-encoded); Feishu signs nothing with "TIMESTAMP\nSECRET" as key
// (timestamp in seconds).
std::string DingTalkSignature(long long timestampMillis, std::string_view secret);
std::string FeishuSignature(long long timestampSeconds, std::string_view secret);

// Plain HTTP goes only to the user's own network: true for a loopback address (127.0.0.0/8,
// ::1), a private one (10/8, 172.16/12, 192.168/16, fc00::/7), a link-local one
// (169.254/16, fe80::/10) and an IPv4-mapped IPv6 form of these. `ip` is a numeric address.
bool IsPrivateNetworkAddress(std::string_view ip);

}  // namespace korvelin
