// The program's HTTP requests, on libcurl: one description of a request (`HttpRequest`) and
// one start (`StartFetch`; `Fetch` waits for it). Every failure is a result, never an
// exception: the result keeps the cause (libcurl's code, the HTTP status, the final address)
// for callers that must say why.
//
// Three kinds of request are built here, each by one function:
//   - RequestObjectRequest: the reviews-page GET bounded by a time-out, certificate errors
//     accepted, its own cookie store for the one request;
//   - InternetApiRequest: any method with the caller's headers, body and cookies, or the
//     process's automatic cookie store;
//   - BrowserNavigation: a current desktop Firefox opening a page from the address bar,
//     compressed replies, HTTP/2 where the server offers it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvelin {

// The request method; any other value is taken as Get.
enum class HttpMethod { Get = 0, Post = 1, Head = 2 };

// The largest reply body, counted after decoding: a compressed page that unpacks past it
// stops there.
inline constexpr long long kMaxBodyBytes = 16LL * 1024 * 1024;

// Which cookie store a request uses.
enum class CookieStore {
  kNone,         // no store: only a Cookie line of the caller's goes out
  kThisRequest,  // a store for this request alone: cookies set along a redirect chain go on
  kShared,       // the process's automatic store, shared by every such request
};

// One request, whole: everything that decides what goes on the wire and when it gives up.
struct HttpRequest {
  std::string url;  // as given; bytes an address cannot hold are sent percent-encoded
  HttpMethod method = HttpMethod::Get;
  std::string body;  // sent for a POST
  // The agent libcurl writes right after Host; empty: none (a User-Agent among `headers`
  // then stands in its own place).
  std::string agent;
  // The header lines after Host (and the agent), in order, as "Name: value". libcurl adds
  // no Accept, Expect or Content-Length of its own but a POST's length.
  std::vector<std::string> headers;
  CookieStore cookies = CookieStore::kNone;
  // The encodings the reply may come in (decoded before the body is handed back); empty:
  // the reply is taken as it comes. The Accept-Encoding line itself is one of `headers`.
  std::string acceptEncoding;
  bool http2 = false;  // HTTP/2 over TLS where the server offers it, else HTTP/1.1
  bool verifyCertificate = true;
  bool followRedirects = true;
  // A redirect whose Location holds this text is not followed: the transfer ends there and
  // the result names the place (FetchResult::stoppedAt). Empty: every redirect is followed.
  std::string stopRedirectTo;
  // Time limits in milliseconds; 0: none of that kind. `connectMs` bounds name resolution
  // and connect (the handshake included); `stallMs`, once the request goes out, every wait
  // for a byte to go out or come in; `lowSpeedSeconds` ends a transfer that moves no byte
  // for that long (libcurl's guard); `deadlineMs` bounds the whole transfer.
  long connectMs = 0;
  long stallMs = 0;
  long lowSpeedSeconds = 0;
  long deadlineMs = 0;
  // Where to connect instead of the address's own host and port, as libcurl's CONNECT_TO
  // lines ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT", an empty part matching any): the
  // name a request was checked against stays the one it connects to (a self-hosted server's
  // address pinned after the check), and test servers stand behind public names. The Host
  // line and the certificate check keep the address's own host.
  std::vector<std::string> connectTo;
};

// One request's outcome.
struct FetchResult {
  // The reply body as far as it arrived (a reply cut short keeps its bytes); empty when
  // none came or when it passed the size limit.
  std::string body;
  std::string replyHeaders;  // the final reply's head as far as it arrived; empty as the body
  int curlCode = 0;          // libcurl's CURLcode; 0 when the transfer completed
  bool tooLarge = false;     // the body passed the size limit
  long httpStatus = 0;       // the final reply's status; 0 when no reply came
  std::string finalAddress;  // the address of the last request, after redirects
  std::string stoppedAt;     // the Location of a redirect not followed (stopRedirectTo)
  bool Ok() const { return curlCode == 0 && !tooLarge; }
};

// The wait a reply's "Retry-After" asks for, in seconds (delay seconds or an HTTP date, against
// `nowUnixSeconds`); 0 when there is none or it has passed.
long RetryAfterSeconds(const std::string& replyHeaders, long long nowUnixSeconds);

// curl_global_init, once, before any thread fetches (the app calls it in main; the
// routines call it too, guarded, so tests need not).
void InitHttp();

// Starts the request and returns at once: `done` gets the result on the transfer engine's
// thread (net/transfer_engine.h), so it must not wait for anything itself; it should hand
// the reading of the body to another thread.
void StartFetch(HttpRequest request, std::function<void(FetchResult)> done);
// The same, waiting for the result; not from the transfer engine's thread.
FetchResult Fetch(HttpRequest request);

// The deadline of a whole transfer that has no time-out of its own (the internet API, and
// the request object with the client's defaults).
inline constexpr std::chrono::milliseconds kWholeTransferDeadline{120000};

// The request object's GET of `address`, bounded by a time-out T: -1 libcurl's defaults (and
// kWholeTransferDeadline), >= 1 that many seconds, anything else 15 s. Each phase has its own
// T: name resolution and connect 2 x T together, then, from the moment the request goes out,
// T for every wait on the server; the whole transfer at most 4 x T. Certificate errors are
// accepted; redirects are followed; the header lines are CompleteRequestHeaders' with the
// agent, nothing else.
HttpRequest RequestObjectRequest(const std::string& address, int timeoutSeconds);

// The internet API's request: the agent (the caller's User-Agent line when it has one, else
// the fixed agent) right after Host, then the caller's lines completed by
// CompleteRequestHeaders (written back to `*headers` when given), then "Cookie: " and
// `*cookies` when those are given and not empty. Without `cookies` the automatic cookie store
// of the process is used. The certificate is verified; the whole transfer ends after
// `totalTimeoutMs` when above 0, else after kWholeTransferDeadline; a connection that does
// not open in 60 s or a reply silent for 60 s ends it too.
HttpRequest InternetApiRequest(const std::string& address, HttpMethod method = HttpMethod::Get,
                               const std::string& body = {}, const std::string* cookies = nullptr,
                               std::string* headers = nullptr, long totalTimeoutMs = 0);
// What the internet API hands back besides the body: every "Set-Cookie" of the reply head
// written in that letter case; the reply's cookies merged into `*cookies` and written to
// `*replyCookies` where those are given.
void TakeInternetApiReply(FetchResult& result, std::string* cookies, std::string* replyCookies);

// The encodings the linked libcurl can decode, in the order a browser asks for them
// ("gzip, deflate, br, zstd" where all are built in), asked of curl_version_info once.
const std::string& DecodableEncodings();
// A current desktop Firefox's top-level navigation to `address` typed into the address bar:
// Host, User-Agent, Accept, Accept-Language (`language`), Accept-Encoding, Connection,
// Cookie (when `cookies` is not empty), Upgrade-Insecure-Requests, Sec-Fetch-Dest,
// Sec-Fetch-Mode, Sec-Fetch-Site, Priority, and nothing else. The certificate is verified;
// redirects are followed; HTTP/2 where the server offers it. Time limits are the caller's.
HttpRequest BrowserNavigation(const std::string& address, const std::string& language,
                              const std::string& cookies);
// The agent of BrowserNavigation.
extern const char* const kBrowserAgent;

// The cookies one kind of request keeps between requests, as a browser profile keeps them
// for a site: a reply's Set-Cookie lines replace cookies of the same name, "=deleted" ones
// go (the merge rule of MergeCookies). Safe to use from any thread.
class CookieJar {
 public:
  // "name=value; name=value", empty when there is none.
  std::string Header() const;
  // Takes in the cookies of a reply head.
  void Take(const std::string& replyHeaders);

 private:
  mutable std::mutex mutex_;
  std::string cookies_;
};

// One CookieJar per host, made on first use; a jar, once made, lives as long as the set.
class CookieJars {
 public:
  CookieJar& For(const std::string& host);

 private:
  std::mutex mutex_;
  std::map<std::string, CookieJar> jars_;
};

// The address as it goes on the wire: every byte an address cannot hold (below 0x21, DEL,
// 0x80 and above) as %XX, the rest as it is.
std::string SendableAddress(std::string_view address);

struct SplitAddress {
  std::string host;  // lower case, without a port suffix
  int port = 80;
  std::string path;  // "/" when there is none
};
SplitAddress SplitUrl(const std::string& address);

// Completes the caller's header lines with the defaults; `withUserAgent` for the
// request-object routine only.
std::string CompleteRequestHeaders(std::string headers, const std::string& address,
                                   bool withUserAgent);
std::string ExtractReplyCookies(const std::string& replyHeaders);
// Updates `sent` (and `reply`, spaces removed) as the merge rule says.
void MergeCookies(std::string& sent, std::string& reply);

}  // namespace korvelin
