// A push channel's address and a service's reply, on any bytes: the first line is read as an
// address, the rest as the reply body. An address read gives a request and a label and a
// masked form that hold none of its secrets; a reply of any shape gives a verdict, never an
// exception.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "notify/push_channels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvelin;
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::size_t newline = bytes.find('\n');
  const std::string_view line = bytes.substr(0, newline);
  const std::optional<PushChannel> channel = ParsePushAddress(line);
  if (!channel) return 0;

  const std::string label = PushChannelLabel(*channel);
  const std::string masked = MaskedPushAddress(*channel);
  // What may show: the scheme, the host and a self-hosted path. With those taken out, no
  // secret long enough to be one is left (one made of the mask's own "*" aside).
  auto withoutShown = [&](std::string text) {
    for (const std::string& shown : {channel->basePath, channel->host}) {  // the longer first
      if (shown.empty()) continue;
      for (size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at)) {
        text.erase(at, shown.size());
      }
    }
    return text;
  };
  const std::string labelRest = withoutShown(label);
  const std::string maskedRest = withoutShown(masked.substr(masked.find("://") + 3));
  for (const std::string* secret : {&channel->token, &channel->secret, &channel->password}) {
    if (secret->size() < 6 || secret->find('*') != std::string::npos ||
        channel->service == PushService::kJson) {
      continue;
    }
    KORVELIN_FUZZ_CHECK(labelRest.find(*secret) == std::string::npos);
    KORVELIN_FUZZ_CHECK(maskedRest.find(*secret) == std::string::npos);
  }
  // The address it was read from reads the same again.
  const std::optional<PushChannel> again = ParsePushAddress(channel->address);
  KORVELIN_FUZZ_CHECK(again && again->service == channel->service && again->token == channel->token);

  PushMessage message;
  message.title = "t";
  message.text = std::string(bytes.substr(0, 64));
  const HttpRequest request = PushRequest(*channel, message, 1700000000000LL);
  KORVELIN_FUZZ_CHECK(request.method == HttpMethod::Post && !request.url.empty());

  FetchResult reply;
  reply.httpStatus = 200;
  if (newline != std::string_view::npos) reply.body = std::string(bytes.substr(newline + 1));
  const std::optional<std::string> fault = PushReplyFault(*channel, reply);
  if (fault && channel->token.size() >= 6) {
    KORVELIN_FUZZ_CHECK(fault->find(channel->token) == std::string::npos);
  }
  return 0;
}
