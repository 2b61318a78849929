#include "notify/push_channels.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/numbers.h"
#include "common/text.h"

namespace korvelin {

namespace {

using Json = nlohmann::json;

// Stands in for every secret, both in masked addresses and in fault texts.
constexpr std::string_view kMask = "******";
// Used both as the connect limit and as the limit on the whole request.
constexpr long kPushDeadlineMs = 10000;
constexpr const char* kJsonContent = "Content-Type: application/json; charset=utf-8";
constexpr const char* kAgent = "Korvelin";

// How an address names where it goes.
enum class Form {
  kToken,         // SCHEME://TOKEN on the service's own host
  kSignedToken,   // SCHEME://[SECRET@]TOKEN
  kBotAndChat,    // SCHEME://BOTTOKEN/CHATID
  kServerToken,   // SCHEME://HOST[:PORT][/PATH]/TOKEN
  kNtfy,          // SCHEME://TOPIC, or SCHEME://[USER:PASS@]HOST[:PORT][/PATH]/TOPIC
  kServerPath,    // SCHEME://HOST[:PORT][/PATH]
};

// One row of the table: a scheme and what it means.
struct Scheme {
  std::string_view scheme;
  PushService service;
  Form form;
  bool tls;
  std::string_view host;  // the service's own host; "" where the address names it
};

// Rows with an empty host take their server from the address. The rows whose scheme ends in "s"
// (barks, ntfys, gotifys, jsons) differ from their plain twins in tls or form.
constexpr std::array<Scheme, 15> kSchemes{{
    {"schan", PushService::kServerChan, Form::kToken, true, "sctapi.ftqq.com"},
    {"pushplus", PushService::kPushPlus, Form::kToken, true, "www.pushplus.plus"},
    {"wecombot", PushService::kWeCom, Form::kToken, true, "qyapi.weixin.qq.com"},
    {"dingtalk", PushService::kDingTalk, Form::kSignedToken, true, "oapi.dingtalk.com"},
    {"feishu", PushService::kFeishu, Form::kSignedToken, true, "open.feishu.cn"},
    {"bark", PushService::kBark, Form::kToken, true, "api.day.app"},
    {"barks", PushService::kBark, Form::kServerToken, true, ""},
    {"ntfy", PushService::kNtfy, Form::kNtfy, false, "ntfy.sh"},
    {"ntfys", PushService::kNtfy, Form::kServerToken, true, ""},
    {"gotify", PushService::kGotify, Form::kServerToken, false, ""},
    {"gotifys", PushService::kGotify, Form::kServerToken, true, ""},
    {"tgram", PushService::kTelegram, Form::kBotAndChat, true, "api.telegram.org"},
    {"json", PushService::kJson, Form::kServerPath, false, ""},
    {"jsons", PushService::kJson, Form::kServerPath, true, ""},
    // Spelled as Apprise also accepts it.
    {"serverchan", PushService::kServerChan, Form::kToken, true, "sctapi.ftqq.com"},
}};

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A token, key, topic or secret: unreserved characters only (so it goes into an address
// as it is).
bool IsTokenText(std::string_view text) {
  // An empty text is refused, and so is one longer than 512 bytes.
  if (text.empty() || text.size() > 512) return false;
  for (char c : text) {
    if (!IsUnreserved(c)) return false;
  }
  return true;
}

// A Telegram bot token: the bot's number, ":" and its key.
bool IsBotToken(std::string_view text) {
  const size_t colon = text.find(':');
  // "123:abc" passes, with bot number "123" and key "abc"; ":abc" and a token without a colon are
  // refused.
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return IsTokenText(text.substr(colon + 1));
}

// A chat: a number (negative for groups) or "@" and a public name.
bool IsChat(std::string_view text) {
  if (!text.empty() && text.front() == '@') return IsTokenText(text.substr(1));
  // "-100123" is read as its digits after the minus; "-" alone leaves nothing and is refused.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; nullopt for a broken escape or a control character.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two hex digits after "%", so "%4" at the end of the text or "%G1" returns
      // nullopt.
      if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) {
        return std::nullopt;
      }
      c = static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    }
    // The check runs after decoding, so an escaped control such as "%0A" is refused as well as a
    // raw one.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    out += c;
  }
  return out;
}

// HOST[:PORT]: a name of letters, digits, "-" and "." or an IPv4 address, or "[IPv6]".
bool ReadHostPort(std::string_view text, std::string& host, int& port) {
  std::string_view portText;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    // The host keeps its brackets, as an address needs them: "[::1]:8080" gives host "[::1]", port
    // 8080.
    host = std::string(text.substr(0, close + 1));
    const std::string bare(text.substr(1, close - 1));
    in6_addr v6{};
    if (inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return false;
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      portText = after.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    // A name may be at most 253 bytes and may not start with "." or "-".
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') {
      return false;
    }
    for (char c : name) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.')) {
        return false;
      }
    }
    host = LowerCaseText(name);
    if (colon != std::string_view::npos) {
      portText = text.substr(colon + 1);
      if (portText.empty()) return false;
    }
  }
  // Port 0 means none was given; ServerText then writes no port.
  port = 0;
  if (!portText.empty()) {
    // At most five digits, then the range check: "host:0" and "host:70000" are both refused.
    if (portText.size() > 5) return false;
    for (char c : portText) {
      if (c < '0' || c > '9') return false;
    }
    port = TextToInt(portText);
    if (port < 1 || port > 65535) return false;
  }
  return true;
}

// A path's segments: each unreserved text (or percent escapes of such).
bool IsPathText(std::string_view path) {
  for (char c : path) {
    if (!(IsUnreserved(c) || c == '/' || c == '%' || c == '=' || c == '+' || c == ',' || c == ':' ||
          c == '@')) {
      return false;
    }
  }
  // An empty path passes; "//" is refused, so no segment is empty.
  return path.find("//") == std::string_view::npos;
}

// Splits "HOST[:PORT][/PATH]/LAST" into the server, its path and the last segment.
bool ReadServerAndLast(std::string_view rest, PushChannel& channel, std::string& last) {
  const size_t slash = rest.find('/');
  // A server without any "/" has no last segment and is refused.
  if (slash == std::string_view::npos) return false;
  if (!ReadHostPort(rest.substr(0, slash), channel.host, channel.port)) return false;
  const std::string_view path = rest.substr(slash);  // "/.../LAST"
  const size_t lastSlash = path.rfind('/');
  // "host:8080/a/b/TOKEN" gives host "host", port 8080, basePath "/a/b" and last "TOKEN";
  // "host/TOKEN" leaves basePath empty.
  last = std::string(path.substr(lastSlash + 1));
  channel.basePath = std::string(path.substr(0, lastSlash));
  return IsPathText(channel.basePath) && !last.empty();
}

// "[USER:PASS@]" in front of a server, taken off `rest`: it lies within the authority, before
// the first "/".
bool ReadUserInfo(std::string_view& rest, PushChannel& channel) {
  // Only an "@" before the first "/" counts, and the last such one ends the user info, so a raw
  // "@" in the password stays in it.
  const size_t at = rest.substr(0, rest.find('/')).rfind('@');
  if (at == std::string_view::npos) return true;
  const std::string_view info = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  const size_t colon = info.find(':');
  // A colon is required and the user before it may not be empty.
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::optional<std::string> user = PercentDecoded(info.substr(0, colon));
  const std::optional<std::string> password = PercentDecoded(info.substr(colon + 1));
  // A decoded user may not hold ":", which would move the split of the Basic credentials built
  // from "user:password".
  if (!user || !password || user->find(':') != std::string::npos) return false;
  channel.user = *user;
  channel.password = *password;
  return true;
}

std::string ServerText(const PushChannel& channel) {
  std::string text = channel.host;
  if (channel.port != 0) text += ":" + IntToText(channel.port);
  return text;
}

std::string BaseAddress(const PushChannel& channel) {
  return std::string(channel.tls ? "https://" : "http://") + ServerText(channel) +
         channel.basePath;
}

// Markdown's line break: every "\n" doubled (byte by byte; the text is UTF-8).
std::string DoubledLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    // "a\nb" becomes "a\n\nb".
    if (c == '\n') out += '\n';
  }
  return out;
}

std::string Utf8Line(const PushMessage& message) {
  // Only the title when there is no text; otherwise title, line break, text.
  return message.title + (message.text.empty() ? "" : "\n" + message.text);
}

// A price as a number where it reads as one, else null.
Json PriceValue(const std::string& text) {
  if (text.empty()) return nullptr;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "12.5" gives the number 12.5, "12.5x" the text as it stands, and only an empty text gives
  // null.
  if (end == text.c_str() || *end != '\0') return text;
  return value;
}

std::string Hmac256Base64(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
           &length) == nullptr) {
    // An HMAC failure gives an empty signature.
    return {};
  }
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// The fault text with every secret of the channel blotted out.
std::string WithoutSecrets(std::string text, const PushChannel& channel) {
  for (const std::string* secret :
       {&channel.token, &channel.secret, &channel.password, &channel.chat}) {
    // Secrets shorter than four bytes are not searched for.
    if (secret->size() < 4) continue;
    for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at)) {
      text.replace(at, secret->size(), kMask);
      // The search goes on after the inserted mask, so a match is never looked for inside it.
      at += kMask.size();
    }
  }
  return text;
}

// A member as a short text: a number or a string; "" when absent.
std::string MemberText(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  // A number or any other value is written out as JSON text, so 40001 gives "40001".
  return it->dump();
}

// "code: message" of an error reply, or as much of it as there is.
std::string CodeAndMessage(const std::string& code, const std::string& message) {
  std::string text = code;
  if (!message.empty()) text += (text.empty() ? "" : " ") + message;
  return text;
}

// What a service's reply body says of the delivery: nullopt when it reports success, else
// its own code and message.
std::optional<std::string> BodyFault(PushService service, const Json& body) {
  auto integerOf = [&](const char* name) -> std::optional<long long> {
    const auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_string()) {
      const std::string text = it->get<std::string>();
      if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos) {
        return TextToInt64(text);
      }
    }
    // The smallest long long never equals a good code, so a present member that is no number
    // always reads as a fault.
    return std::numeric_limits<long long>::min();  // present but no number: a fault
  };
  auto expect = [&](const char* name, long long good, const char* messageName)
      -> std::optional<std::string> {
    const std::optional<long long> value = integerOf(name);
    // A missing member gives nullopt here and so counts as a fault, e.g. "code " with nothing
    // after it.
    if (value && *value == good) return std::nullopt;
    // PushPlus's {"code":903,"msg":"x"} gives "code 903 x"; {"code":200} gives nullopt.
    return CodeAndMessage(std::string(name) + " " + MemberText(body, name),
                          MemberText(body, messageName));
  };
  switch (service) {
    case PushService::kServerChan:
      return expect("code", 0, "message");
    case PushService::kPushPlus:
      return expect("code", 200, "msg");
    case PushService::kWeCom:
    case PushService::kDingTalk:
      return expect("errcode", 0, "errmsg");
    case PushService::kFeishu:
      // Today's replies carry "code"; older ones "StatusCode".
      if (body.contains("code")) return expect("code", 0, "msg");
      if (body.contains("StatusCode")) return expect("StatusCode", 0, "StatusMessage");
      // A Feishu reply with neither code member is taken as a fault.
      return std::string("no code");
    case PushService::kBark:
      return expect("code", 200, "message");
    case PushService::kTelegram: {
      const auto ok = body.find("ok");
      // Only a boolean "ok" that is true counts as delivered.
      if (ok != body.end() && ok->is_boolean() && ok->get<bool>()) return std::nullopt;
      return CodeAndMessage("error_code " + MemberText(body, "error_code"),
                            MemberText(body, "description"));
    }
    case PushService::kNtfy:
    case PushService::kGotify:
    case PushService::kJson:
      // These services are judged by the HTTP status alone, which PushReplyFault has already
      // checked.
      return std::nullopt;  // the status tells
  }
  return std::nullopt;
}

}  // namespace

std::optional<PushChannel> ParsePushAddress(std::string_view line) {
  constexpr std::string_view kBlank = " \t\r\n";
  const size_t first = line.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::nullopt;
  // Blanks, tabs and line breaks are trimmed from both ends before anything is read.
  const std::string trimmed(line.substr(first, line.find_last_not_of(kBlank) - first + 1));
  std::string_view text = trimmed;
  const size_t sep = text.find("://");
  // Neither a line without "://" nor one that starts with it has a scheme.
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  const std::string scheme = LowerCaseText(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '?' || c == '#' ||
        static_cast<unsigned char>(c) >= 0x80) {
      return std::nullopt;
    }
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;

  const Scheme* row = nullptr;
  for (const Scheme& candidate : kSchemes) {
    if (candidate.scheme == scheme) row = &candidate;
  }
  if (row == nullptr) return std::nullopt;

  PushChannel channel;
  channel.service = row->service;
  // The address keeps the trimmed line with its scheme's own case; MaskedPushAddress lowercases it
  // again.
  channel.address = trimmed;
  channel.tls = row->tls;
  channel.host = std::string(row->host);
  std::string last;
  switch (row->form) {
    case Form::kToken:
      if (!IsTokenText(rest)) return std::nullopt;
      channel.token = std::string(rest);
      if (channel.service == PushService::kServerChan && channel.token.rfind("sctp", 0) == 0) {
        // A ServerChan³ key, "sctp" + the user's number + "t...", goes to that user's host.
        const size_t t = channel.token.find('t', 4);
        // For "sctp123tabc" the first "t" after the prefix is at index 7, giving number "123";
        // with no "t" the number is empty and the line is refused.
        const std::string number = channel.token.substr(4, t == std::string::npos ? 0 : t - 4);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
          return std::nullopt;
        }
        // The per-user host also makes PushRequest use the "/send/TOKEN.send" path.
        channel.host = number + ".push.ft07.com";
      }
      break;
    case Form::kSignedToken: {
      const size_t at = rest.find('@');
      if (at != std::string_view::npos) {
        // The secret is what lies before the first "@"; the token after it is checked on its own.
        channel.secret = std::string(rest.substr(0, at));
        rest.remove_prefix(at + 1);
        if (!IsTokenText(channel.secret)) return std::nullopt;
      }
      if (!IsTokenText(rest)) return std::nullopt;
      channel.token = std::string(rest);
      break;
    }
    case Form::kBotAndChat: {
      // Split at the first "/"; IsChat then refuses a chat with any further "/".
      const size_t slash = rest.find('/');
      if (slash == std::string_view::npos) return std::nullopt;
      channel.token = std::string(rest.substr(0, slash));
      channel.chat = std::string(rest.substr(slash + 1));
      if (!IsBotToken(channel.token) || !IsChat(channel.chat)) return std::nullopt;
      break;
    }
    case Form::kNtfy:
      // Only a line with neither "/" nor "@" is a bare topic; anything else is read as a server of
      // its own.
      if (rest.find('/') == std::string_view::npos && rest.find('@') == std::string_view::npos) {
        // ntfy://TOPIC: the public server, over TLS.
        if (!IsTokenText(rest)) return std::nullopt;
        channel.token = std::string(rest);
        channel.tls = true;
        break;
      }
      [[fallthrough]];
    case Form::kServerToken:
      if (channel.service == PushService::kNtfy && !ReadUserInfo(rest, channel)) {
        return std::nullopt;
      }
      // The row's own host must not stay when the address names a server.
      channel.host.clear();
      if (!ReadServerAndLast(rest, channel, last) || !IsTokenText(last)) return std::nullopt;
      channel.token = last;
      channel.ownServer = true;
      break;
    case Form::kServerPath: {
      const size_t slash = rest.find('/');
      if (!ReadHostPort(rest.substr(0, slash), channel.host, channel.port)) return std::nullopt;
      channel.token = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
      if (!IsPathText(channel.token)) return std::nullopt;
      channel.ownServer = true;
      break;
    }
  }
  return channel;
}

std::string PushServiceName(PushService service) {
  switch (service) {
    case PushService::kServerChan: return "ServerChan";
    case PushService::kPushPlus: return "PushPlus";
    case PushService::kWeCom: return "WeCom";
    case PushService::kDingTalk: return "DingTalk";
    case PushService::kFeishu: return "Feishu";
    case PushService::kBark: return "Bark";
    case PushService::kNtfy: return "ntfy";
    case PushService::kGotify: return "Gotify";
    case PushService::kTelegram: return "Telegram";
    case PushService::kJson: return "JSON";
  }
  // The fallback for a value outside the enum's listed cases.
  return "JSON";
}

std::string PushChannelLabel(const PushChannel& channel) {
  std::string label = PushServiceName(channel.service);
  // Own-server channels show their server, e.g. "Gotify host:8080", so two of them can be told
  // apart.
  if (channel.ownServer) label += " " + ServerText(channel);
  return label;
}

std::string MaskedPushAddress(const PushChannel& channel) {
  const std::string scheme = LowerCaseText(channel.address.substr(0, channel.address.find("://")));
  std::string out = scheme + "://";
  const std::string mask(kMask);
  switch (channel.service) {
    case PushService::kDingTalk:
    case PushService::kFeishu:
      return out + (channel.secret.empty() ? "" : mask + "@") + mask;
    case PushService::kTelegram:
      return out + mask + "/" + mask;
    case PushService::kJson:
      // The path is masked unless it is the bare "/", which stays hidden by being left out.
      return out + ServerText(channel) + (channel.token == "/" ? "" : "/" + mask);
    default:
      break;
  }
  if (!channel.ownServer) return out + mask;
  if (!channel.user.empty()) out += mask + ":" + mask + "@";
  // A self-hosted channel shows its server and base path, with user and password masked when
  // present and the token masked last.
  return out + ServerText(channel) + channel.basePath + "/" + mask;
}

HttpRequest PushRequest(const PushChannel& channel, const PushMessage& message,
                        long long nowMillis) {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.agent = kAgent;
  request.headers = {kJsonContent};
  request.cookies = CookieStore::kNone;
  request.verifyCertificate = true;
  // Redirects are not followed, so a 3xx reply falls outside 200 to 299 and PushReplyFault reports
  // it.
  request.followRedirects = false;
  request.connectMs = kPushDeadlineMs;
  request.deadlineMs = kPushDeadlineMs;

  const std::string base = BaseAddress(channel);
  const std::string line = Utf8Line(message);
  Json body;
  switch (channel.service) {
    case PushService::kServerChan: {
      // ServerChan's desp is Markdown: a line of its own needs a blank line before it.
      request.url = channel.host == "sctapi.ftqq.com"
                        ? base + "/" + channel.token + ".send"
                        : base + "/send/" + channel.token + ".send";
      body = {{"title", message.title}, {"desp", DoubledLineBreaks(message.text)}};
      break;
    }
    case PushService::kPushPlus:
      request.url = base + "/send";
      body = {{"token", channel.token},
              {"title", message.title},
              {"content", message.text},
              {"template", "txt"}};
      break;
    case PushService::kWeCom:
      // The token goes into the query without escaping; ParsePushAddress allowed it only
      // unreserved characters.
      request.url = base + "/cgi-bin/webhook/send?key=" + channel.token;
      body = {{"msgtype", "text"}, {"text", {{"content", line}}}};
      break;
    case PushService::kDingTalk:
      request.url = base + "/robot/send?access_token=" + channel.token;
      if (!channel.secret.empty()) {
        // The same millisecond timestamp is both sent and signed, and the base64 signature is
        // percent-encoded because "+", "/" and "=" may occur in it.
        request.url += "&timestamp=" + IntToText(nowMillis) + "&sign=" +
                       PercentEncode(DingTalkSignature(nowMillis, channel.secret));
      }
      body = {{"msgtype", "text"}, {"text", {{"content", line}}}};
      break;
    case PushService::kFeishu:
      request.url = base + "/open-apis/bot/v2/hook/" + channel.token;
      if (!channel.secret.empty()) {
        // This signature and its timestamp use whole seconds, not milliseconds.
        const long long seconds = nowMillis / 1000;
        body["timestamp"] = IntToText(seconds);
        body["sign"] = FeishuSignature(seconds, channel.secret);
      }
      body["msg_type"] = "text";
      body["content"] = {{"text", line}};
      break;
    case PushService::kBark:
      request.url = base + "/push";
      body = {{"device_key", channel.token},
              {"title", message.title},
              {"body", message.text},
              {"group", "Korvelin"}};
      if (!message.url.empty()) body["url"] = message.url;
      break;
    case PushService::kNtfy:
      // Published as JSON to the server's root, so the title may be any text.
      request.url = channel.ownServer ? base + "/" : "https://ntfy.sh/";
      if (!channel.user.empty()) {
        request.headers.push_back("Authorization: Basic " +
                                  Base64Encode(channel.user + ":" + channel.password));
      }
      body = {{"topic", channel.token}, {"title", message.title}, {"message", message.text}};
      if (!message.url.empty()) body["click"] = message.url;
      break;
    case PushService::kGotify:
      request.url = base + "/message";
      request.headers.push_back("X-Gotify-Key: " + channel.token);
      // The fixed priority 8 is sent with every message.
      body = {{"title", message.title}, {"message", message.text}, {"priority", 8}};
      if (!message.url.empty()) {
        body["extras"] = {{"client::notification", {{"click", {{"url", message.url}}}}}};
      }
      break;
    case PushService::kTelegram:
      request.url = base + "/bot" + channel.token + "/sendMessage";
      body = {{"chat_id", channel.chat}, {"text", line}, {"disable_web_page_preview", true}};
      break;
    case PushService::kJson:
      // For JSON channels the token is the path read by ParsePushAddress, always starting with
      // "/".
      request.url = base + channel.token;
      body = {{"title", message.title},     {"message", message.text},
              {"name", message.name},       {"code", message.code},
              {"country", message.country}, {"price", PriceValue(message.price)},
              {"target", PriceValue(message.target)},
              {"url", message.url},         {"checked_at", message.checkedAt}};
      break;
  }
  // The replace handler puts a substitute for invalid UTF-8 instead of throwing, so a broken byte
  // in a product name cannot stop the push.
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return request;
}

std::optional<std::string> PushReplyFault(const PushChannel& channel, const FetchResult& reply) {
  if (reply.curlCode != 0) {
    // Each libcurl failure maps to one of four fixed texts: the four codes named here each have
    // their own text, and all other codes share the last.
    switch (reply.curlCode) {
      case 28:  // CURLE_OPERATION_TIMEDOUT
        return std::string("超时");
      case 35:  // CURLE_SSL_CONNECT_ERROR
      case 60:  // CURLE_PEER_FAILED_VERIFICATION
        return std::string("证书无效");
      case 6:  // CURLE_COULDNT_RESOLVE_HOST
        return std::string("找不到服务器");
      default:
        return std::string("没有回复");
    }
  }
  if (reply.tooLarge) return std::string("回复过大");
  // Parsed without exceptions: a body that is not JSON is marked discarded rather than thrown.
  Json body = Json::parse(reply.body, nullptr, false);
  const bool jsonObject = !body.is_discarded() && body.is_object();
  if (reply.httpStatus < 200 || reply.httpStatus > 299) {
    // A 403 with {"errmsg":"bad key"} gives "HTTP 403 bad key"; the first non-empty member of this
    // list wins.
    std::string text = "HTTP " + IntToText(reply.httpStatus);
    if (jsonObject) {
      std::string detail;
      for (const char* name : {"errmsg", "msg", "message", "description", "error"}) {
        detail = MemberText(body, name);
        if (!detail.empty()) break;
      }
      if (!detail.empty()) text += " " + detail;
    }
    return WithoutSecrets(text, channel);
  }
  switch (channel.service) {
    case PushService::kNtfy:
    case PushService::kGotify:
    case PushService::kJson:
      // A 2xx reply is enough for these services; their bodies are not read.
      return std::nullopt;
    default:
      break;
  }
  // The other services must answer with a JSON object that BodyFault can read.
  if (!jsonObject) return std::string("回复无法识别");
  std::optional<std::string> fault = BodyFault(channel.service, body);
  if (fault) *fault = WithoutSecrets(*fault, channel);
  return fault;
}

std::string DingTalkSignature(long long timestampMillis, std::string_view secret) {
  // The key is the secret and the data is the millisecond timestamp, a line break and the secret.
  return Hmac256Base64(secret, IntToText(timestampMillis) + "\n" + std::string(secret));
}

std::string FeishuSignature(long long timestampSeconds, std::string_view secret) {
  // Here the key is the second count, a line break and the secret, and the data is empty.
  return Hmac256Base64(IntToText(timestampSeconds) + "\n" + std::string(secret), "");
}

bool IsPrivateNetworkAddress(std::string_view ip) {
  std::string text(ip);
  // A bracketed IPv6 literal as written in an address, such as "[fe80::1]", is unwrapped first.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  unsigned char v4[4];
  in_addr a4{};
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
    std::memcpy(v4, &a4, 4);
  } else {
    in6_addr a6{};
    // Anything that parses as neither IPv4 nor IPv6, a host name included, is not counted as
    // private.
    if (inet_pton(AF_INET6, text.c_str(), &a6) != 1) return false;
    const unsigned char* b = a6.s6_addr;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, kLoopback, 16) == 0) return true;
    if ((b[0] & 0xFE) == 0xFC) return true;                 // fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kMapped, 12) != 0) return false;
    std::memcpy(v4, b + 12, 4);
  }
  // The ranges are 127/8, 10/8, 172.16/12, 192.168/16 and 169.254/16: for 172.20.x.x, 20 & 0xF0 is
  // 16 and it counts; for 172.32.x.x, 32 & 0xF0 is 32 and it does not.
  return v4[0] == 127 || v4[0] == 10 || (v4[0] == 172 && (v4[1] & 0xF0) == 16) ||
         (v4[0] == 192 && v4[1] == 168) || (v4[0] == 169 && v4[1] == 254);
}

}  // namespace korvelin
