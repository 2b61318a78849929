// The program's HTTP requests on libcurl: one request description, one start.
//
// What goes on the wire. The request head is the request line, "Host" (as libcurl writes
// it: the port only when it is not the scheme's default), then "User-Agent: " + the agent
// when the request has one, then the automatic store's "Cookie" line when it has cookies for
// the host, then the request's header lines in order, then, for a POST, "Content-Length".
// libcurl's own Accept and Expect headers are switched off. No request asks for a cache
// bypass with extra headers: libcurl keeps no HTTP cache, so every request goes to the
// network anyway.
//
// Every transfer runs on the one thread of the transfer engine (net/transfer_engine.h). A
// connection the server keeps open serves a later request to the same server.
//
// Limits: a reply body of more than kMaxBodyBytes, counted after decoding, fails the request
// (empty body); a Content-Length above it is refused before any of the body is read. A reply
// cut short (the connection reset or closed early, a time-out) keeps the bytes that arrived.
// Reply headers of any size are handed back whole.
//
// Addresses: the bytes an address cannot hold (controls, the space, DEL and every byte of
// 0x80 and above) are sent percent-encoded, the rest as given, so a product code with a
// space still makes a request.
#include "net/page_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "common/numbers.h"
#include "common/text.h"
#include "common/utilities.h"
#include "net/curl_request.h"
#include "net/transfer_engine.h"

namespace korvelin {

const char* const kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:153.0) Gecko/20100101 Firefox/153.0";

namespace {

constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr long kDefaultTimeoutMs = 15000;
constexpr long kLargestTimeoutSeconds = 2147483;  // seconds x 1000 stays a 32-bit int
constexpr long kStallSeconds = 60;
constexpr long kPhasesPerTransfer = 4;
constexpr long kMaxRedirects = 10;
constexpr long kCompressedBufferBytes = 128 * 1024;

// The automatic cookie store: one libcurl share for the process, never freed (transfers may
// still run while the process ends).
struct CookieShare {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};
CookieShare* g_cookieShare = nullptr;

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<CookieShare*>(user)->locks[data].lock();
}
void UnlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<CookieShare*>(user)->locks[data].unlock();
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Large bodies in flight. Every transfer may hold up to kSmallBody bytes; to grow beyond,
// it takes one of kLargeBodies places, held until it ends, or waits (paused) for one. So the
// bodies being read never take more than about kLargeBodies x kMaxBodyBytes however many
// transfers run and however slowly a server sends (without a length, a page is only known to
// be too large once the limit is reached). A transfer that holds a place never waits, so the
// places always come free. Only transfers the engine drives for StartFetch wait: everything
// about them (their body callback, their end, their resumption) happens on the engine's
// thread, so a waiting transfer is never freed while it is being resumed.
constexpr std::size_t kSmallBody = 1024 * 1024;
constexpr int kLargeBodies = 4;
// A body past this size is given room for the largest one at once.
constexpr std::size_t kHugeBody = 8 * 1024 * 1024;

struct Transfer;
class LargeBodies {
 public:
  // A place, at once; false when none is free.
  bool TryTake();
  // The transfer waits (paused) for a place.
  void Wait(Transfer* transfer);
  // A place given back, or passed on to the first waiting transfer, which is resumed.
  void Give();
  // A transfer that ends while it waits, or before it was resumed with the place passed to it.
  void Ended(Transfer* transfer);

 private:
  std::mutex mutex_;
  int held_ = 0;
  std::deque<Transfer*> waiting_;
  std::set<Transfer*> passed_;  // handed a place, not yet resumed
};

LargeBodies& Large() {
  static LargeBodies* const bodies = new LargeBodies();  // lives until the process ends
  return *bodies;
}

// What one transfer collects.
struct Transfer {
  CURL* easy = nullptr;
  bool mayWait = false;  // driven by the engine for StartFetch: may wait for a large place
  bool large = false;    // holds a place among the large bodies
  bool waiting = false;  // paused until a place comes free
  bool granted = false;  // a place was passed to it while it waited
  std::string body;
  std::string headers;
  bool tooLarge = false;
  long status = 0;  // of the reply whose head is being read
  std::string stopRedirectTo;
  std::string stoppedAt;
  // Set once a connection is ready and the request is about to go out (see OnRequestReady);
  // until then the connect time-out bounds the transfer, afterwards the stall limit.
  bool connected = false;
  // When the current phase began: the request going out, or a byte last going out or
  // coming in (see OnProgress).
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  curl_off_t uploaded = 0;
  std::chrono::milliseconds stallLimit{0};
};

bool LargeBodies::TryTake() {
  std::lock_guard lock(mutex_);
  if (held_ >= kLargeBodies) return false;
  ++held_;
  return true;
}

void LargeBodies::Wait(Transfer* transfer) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(transfer);
}

void LargeBodies::Give() {
  Transfer* next = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --held_;
      return;
    }
    next = waiting_.front();
    waiting_.pop_front();
    passed_.insert(next);
  }
  // Resumed on the engine's next turn, not from inside the callback of the transfer that
  // gave the place back: libcurl hands the held bytes over from within curl_easy_pause.
  TransferEngine::Shared().Post([this, next] {
    {
      std::lock_guard lock(mutex_);
      if (passed_.erase(next) == 0) return;  // it ended meanwhile and passed the place on
    }
    next->granted = true;
    curl_easy_pause(next->easy, CURLPAUSE_CONT);
  });
}

void LargeBodies::Ended(Transfer* transfer) {
  bool passOn = false;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find(waiting_.begin(), waiting_.end(), transfer);
    if (found != waiting_.end()) {
      waiting_.erase(found);
      return;
    }
    passOn = passed_.erase(transfer) != 0;
  }
  if (passOn) Give();
}

// libcurl's pre-request callback: a connection (after a redirect, a new one) is ready and
// the request goes out now. The send and receive phases are counted from here, so the time
// the connect took is not taken from them.
int OnRequestReady(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->lastActivity = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  transfer->lastActivity = std::chrono::steady_clock::now();
  if (transfer->body.size() + bytes > static_cast<size_t>(kMaxBodyBytes)) {
    transfer->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  if (transfer->mayWait && !transfer->large && transfer->body.size() + bytes > kSmallBody) {
    if (transfer->waiting && transfer->granted) {
      transfer->waiting = false;
      transfer->large = true;
    } else if (!transfer->waiting && Large().TryTake()) {
      transfer->large = true;
    }
    if (!transfer->large) {
      if (!transfer->waiting) Large().Wait(transfer);
      transfer->waiting = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes until it is resumed
    }
  }
  if (transfer->body.size() + bytes > kHugeBody && transfer->body.capacity() < kMaxBodyBytes) {
    // Room for the largest body at once: so large a block is mapped page by page as it is
    // written, and the body never moves again (growing by copies would hold it twice).
    transfer->body.reserve(static_cast<size_t>(kMaxBodyBytes));
  }
  transfer->body.append(data, bytes);
  return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  transfer->lastActivity = std::chrono::steady_clock::now();
  std::string_view line(data, bytes);
  // A new status line starts the head of a new reply (after a redirect or an interim
  // reply): only the final reply's head is handed back.
  if (line.substr(0, 5) == "HTTP/") {
    transfer->headers.clear();
    const std::size_t space = line.find(' ');
    transfer->status =
        space == std::string_view::npos ? 0 : TextToInt(std::string(line.substr(space + 1, 3)));
  }
  transfer->headers.append(line);
  if (!transfer->stopRedirectTo.empty() && transfer->status >= 300 && transfer->status < 400 &&
      StartsWithIgnoringCase(line, "location:") &&
      line.find(transfer->stopRedirectTo) != std::string_view::npos) {
    transfer->stoppedAt = TrimSpaces(std::string(line.substr(9)));
    while (!transfer->stoppedAt.empty() &&
           (transfer->stoppedAt.back() == '\r' || transfer->stoppedAt.back() == '\n'))
      transfer->stoppedAt.pop_back();
    return 0;  // ends the transfer here: the redirect is not followed
  }
  return bytes;
}

// The stall limit: once the request goes out, the transfer ends when no byte has gone out
// or come in for the limit (the first byte of the reply included). libcurl calls this at
// least once a second while the transfer waits; a slow line that keeps delivering is bounded
// by the whole-transfer deadline instead.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadedNow) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (!transfer->connected) return 0;  // still connecting: the connect time-out holds
  if (uploadedNow != transfer->uploaded) {
    transfer->uploaded = uploadedNow;
    transfer->lastActivity = now;
  }
  return now - transfer->lastActivity > transfer->stallLimit ? 1 : 0;  // 1 aborts
}

// The header lines of the text, in order, empty lines left out.
std::vector<std::string> HeaderLines(const std::string& headers) {
  std::vector<std::string> lines;
  for (std::string& line : SplitText(headers, "\r\n"))
    if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

long ClampMs(long long ms) {
  return ms < 1 ? 1L : ms > LONG_MAX ? LONG_MAX : static_cast<long>(ms);
}

}  // namespace

// A request made ready: the handle and everything it points to while it runs, in one place
// that outlives the call that started it.
struct PreparedFetch {
  HttpRequest request;
  std::string url;
  CurlRequest easy;
  Transfer transfer;

  FetchResult Finish(CURLcode code) {
    // Its place among the large bodies, or its wait for one, ends with the transfer.
    if (transfer.large) {
      transfer.large = false;
      Large().Give();
    } else if (transfer.waiting) {
      transfer.waiting = false;
      Large().Ended(&transfer);
    }
    FetchResult result;
    result.curlCode = static_cast<int>(code);
    if (code == CURLE_FILESIZE_EXCEEDED) transfer.tooLarge = true;
    result.tooLarge = transfer.tooLarge;
    if (!transfer.stoppedAt.empty()) {
      // The transfer was ended on purpose at a redirect: a complete reply of its kind.
      result.curlCode = 0;
      result.stoppedAt = std::move(transfer.stoppedAt);
    }
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.httpStatus);
    if (result.httpStatus == 0 && !result.stoppedAt.empty()) result.httpStatus = transfer.status;
    const char* last = nullptr;
    if (curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last != nullptr)
      result.finalAddress = last;
    // What arrived is kept, whatever ended the transfer, except a body over the size limit,
    // which is dropped whole.
    if (!result.tooLarge) {
      result.body = std::move(transfer.body);
      result.replyHeaders = std::move(transfer.headers);
    }
    return result;
  }
};

namespace {

// The outcome of a transfer that never started: libcurl could not make a handle.
FetchResult FailedToStart() {
  FetchResult failed;
  failed.curlCode = static_cast<int>(CURLE_FAILED_INIT);
  return failed;
}

// The transfer of `request`, ready to run; null when libcurl could not make a handle.
std::unique_ptr<PreparedFetch> Prepare(HttpRequest request) {
  InitHttp();
  auto prepared = std::make_unique<PreparedFetch>();
  prepared->request = std::move(request);
  const HttpRequest& r = prepared->request;
  CURL* easy = prepared->easy.get();
  if (easy == nullptr) return nullptr;
  prepared->url = SendableAddress(r.url);
  Transfer& transfer = prepared->transfer;
  transfer.easy = easy;
  transfer.stopRedirectTo = r.stopRedirectTo;

  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // direct access, never a proxy
  curl_easy_setopt(easy, CURLOPT_URL, prepared->url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   static_cast<long>(r.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnRequestReady);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  // A length above the limit is refused before the body is read.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  // The certificate and host name are checked against the system's CA store unless the
  // request says otherwise (stated here so that no change elsewhere can loosen them).
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, r.verifyCertificate ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, r.verifyCertificate ? 2L : 0L);
  if (!r.agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, r.agent.c_str());
  if (!r.acceptEncoding.empty()) {
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, r.acceptEncoding.c_str());
    // A compressed page unpacks to several times its size: larger pieces mean fewer calls of
    // the body callback and of the decoder.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCompressedBufferBytes);
  }

  switch (r.cookies) {
    case CookieStore::kThisRequest:
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
      break;
    case CookieStore::kShared:
      if (g_cookieShare->share != nullptr) {
        curl_easy_setopt(easy, CURLOPT_SHARE, g_cookieShare->share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
      }
      break;
    case CookieStore::kNone:
      break;
  }

  if (r.connectMs > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, r.connectMs);
  if (r.lowSpeedSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, r.lowSpeedSeconds);
  }
  if (r.deadlineMs > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, r.deadlineMs);
  if (r.stallMs > 0) {
    transfer.stallLimit = std::chrono::milliseconds(r.stallMs);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }

  switch (r.method) {
    case HttpMethod::Post:
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.c_str());  // lives in `request`
      break;
    case HttpMethod::Head:
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      break;
    default:
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      break;
  }
  if (!r.connectTo.empty()) {
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, prepared->easy.AddList(r.connectTo));
  }
  std::vector<std::string> lines = r.headers;
  lines.push_back("Accept:");  // never libcurl's own Accept (the lines above carry ours)
  lines.push_back("Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, prepared->easy.AddList(lines));
  return prepared;
}

// Every "Set-Cookie" of a reply head in that letter case.
std::string WithSetCookieCase(const std::string& replyHeaders) {
  return ReplaceText(replyHeaders, "Set-Cookie", "Set-Cookie", std::nullopt, std::nullopt,
                     /*caseSensitive=*/false);
}

}  // namespace

void InitHttp() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    auto* shared = new CookieShare();  // lives until the process ends
    shared->share = curl_share_init();
    if (shared->share != nullptr) {
      curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
      curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, LockShare);
      curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, UnlockShare);
      curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared);
    }
    g_cookieShare = shared;
  });
}

void StartFetch(HttpRequest request, std::function<void(FetchResult)> done) {
  std::unique_ptr<PreparedFetch> prepared = Prepare(std::move(request));
  if (!prepared) {
    done(FailedToStart());
    return;
  }
  std::shared_ptr<PreparedFetch> running = std::move(prepared);
  CURL* easy = running->easy.get();
  running->transfer.mayWait = true;
  TransferEngine::Shared().Start(
      easy, [running, done = std::move(done)](CURLcode code) { done(running->Finish(code)); });
}

FetchResult Fetch(HttpRequest request) {
  std::unique_ptr<PreparedFetch> prepared = Prepare(std::move(request));
  if (!prepared) return FailedToStart();
  return prepared->Finish(TransferEngine::Shared().Perform(prepared->easy.get()));
}

HttpRequest RequestObjectRequest(const std::string& address, int timeoutSeconds) {
  HttpRequest request;
  request.url = address;
  // The request object accepts an untrusted authority, a wrong host name and an outdated
  // certificate.
  request.verifyCertificate = false;
  // A store for this request alone: cookies set along a redirect chain go with it.
  request.cookies = CookieStore::kThisRequest;
  if (timeoutSeconds == -1) {
    // The client's own defaults, plus the stall guard every request has.
    request.connectMs = kStallSeconds * 1000;
    request.lowSpeedSeconds = kStallSeconds;
    request.deadlineMs = static_cast<long>(kWholeTransferDeadline.count());
  } else {
    long ms = kDefaultTimeoutMs;
    if (timeoutSeconds >= 1) ms = std::min<long>(timeoutSeconds, kLargestTimeoutSeconds) * 1000L;
    // The four phases, each with its own T: name resolution and connect (TLS handshake
    // included) share one clock of 2 x T; from the moment the request goes out, T for the
    // send and T for every wait on the reply. The whole transfer ends after 4 x T.
    request.connectMs = 2 * ms;
    request.stallMs = ms;
    request.deadlineMs = ClampMs(static_cast<long long>(kPhasesPerTransfer) * ms);
  }
  // Each line goes as "name: value", both trimmed, in order; a line with an empty value
  // sets nothing.
  const std::string sendable = SendableAddress(address);
  for (const std::string& line :
       HeaderLines(CompleteRequestHeaders({}, sendable, /*withUserAgent=*/true))) {
    const int colon = FindText(line, ":");
    if (colon == -1) continue;
    const std::string name = TrimSpaces(LeftText(line, colon - 1));
    const std::string value = TrimSpaces(line.substr(static_cast<std::size_t>(colon)));
    if (name.empty() || value.empty()) continue;
    request.headers.push_back(name + ": " + value);
  }
  return request;
}

HttpRequest InternetApiRequest(const std::string& givenAddress, HttpMethod method,
                               const std::string& body, const std::string* cookies,
                               std::string* headers, long totalTimeoutMs) {
  const std::string address = SendableAddress(givenAddress);
  std::string headerText = headers != nullptr ? *headers : std::string();

  HttpRequest request;
  // The agent: the caller's User-Agent line when it has one, else the fixed agent.
  request.agent = kUserAgent;
  if (FindText(headerText, "User-Agent:", std::nullopt, /*ignoreCase=*/true) != -1) {
    std::string agent = TrimSpaces(TextBetween(headerText, "User-Agent:", "\r\n"));
    if (agent.empty()) {
      const int colon = FindText(headerText, ":");
      agent = TrimSpaces(headerText.substr(static_cast<std::size_t>(colon)));
    }
    // The agent is one header value: it never runs into the next line.
    request.agent = TrimSpaces(agent.substr(0, agent.find_first_of("\r\n")));
  }

  headerText = CompleteRequestHeaders(std::move(headerText), address, /*withUserAgent=*/false);
  if (headers != nullptr) *headers = headerText;
  std::string sentHeaders = headerText;
  if (cookies != nullptr && !cookies->empty()) sentHeaders += "\r\nCookie: " + *cookies;
  request.headers = HeaderLines(sentHeaders);
  request.cookies = cookies == nullptr ? CookieStore::kShared : CookieStore::kNone;

  const SplitAddress split = SplitUrl(address);
  const bool secure = LowerCaseText(LeftText(address, 5)) == "https";
  request.url = std::string(secure ? "https://" : "http://") + split.host + ":" +
                std::to_string(split.port) + split.path;
  request.method =
      method == HttpMethod::Post || method == HttpMethod::Head ? method : HttpMethod::Get;
  if (request.method == HttpMethod::Post) request.body = body;
  request.connectMs = kStallSeconds * 1000;
  request.lowSpeedSeconds = kStallSeconds;
  request.deadlineMs =
      totalTimeoutMs > 0 ? totalTimeoutMs : static_cast<long>(kWholeTransferDeadline.count());
  return request;
}

void TakeInternetApiReply(FetchResult& result, std::string* cookies, std::string* replyCookies) {
  result.replyHeaders = WithSetCookieCase(result.replyHeaders);
  std::string extracted = ExtractReplyCookies(result.replyHeaders);
  if (cookies != nullptr) MergeCookies(*cookies, extracted);
  if (replyCookies != nullptr) *replyCookies = std::move(extracted);
}

const std::string& DecodableEncodings() {
  static const std::string encodings = [] {
    InitHttp();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::vector<std::string> names;
    if (info != nullptr && (info->features & CURL_VERSION_LIBZ) != 0) {
      names.push_back("gzip");
      names.push_back("deflate");
    }
    if (info != nullptr && (info->features & CURL_VERSION_BROTLI) != 0) names.push_back("br");
    if (info != nullptr && (info->features & CURL_VERSION_ZSTD) != 0) names.push_back("zstd");
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
  }();
  return encodings;
}

HttpRequest BrowserNavigation(const std::string& address, const std::string& language,
                              const std::string& cookies) {
  HttpRequest request;
  request.url = address;
  request.http2 = true;
  request.acceptEncoding = DecodableEncodings();
  request.headers = {
      std::string("User-Agent: ") + kBrowserAgent,
      "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
      "Accept-Language: " + language,
  };
  if (!request.acceptEncoding.empty())
    request.headers.push_back("Accept-Encoding: " + request.acceptEncoding);
  request.headers.push_back("Connection: keep-alive");
  if (!cookies.empty()) request.headers.push_back("Cookie: " + cookies);
  for (const char* line :
       {"Upgrade-Insecure-Requests: 1", "Sec-Fetch-Dest: document", "Sec-Fetch-Mode: navigate",
        "Sec-Fetch-Site: none", "Priority: u=0, i"}) {
    request.headers.emplace_back(line);
  }
  return request;
}

std::string CookieJar::Header() const {
  std::lock_guard lock(mutex_);
  return cookies_;
}

void CookieJar::Take(const std::string& replyHeaders) {
  if (FindText(replyHeaders, "set-cookie", std::nullopt, /*ignoreCase=*/true) == -1) return;
  std::string extracted = ExtractReplyCookies(WithSetCookieCase(replyHeaders));
  std::lock_guard lock(mutex_);
  MergeCookies(cookies_, extracted);
}

long RetryAfterSeconds(const std::string& replyHeaders, long long nowUnixSeconds) {
  for (const std::string& line : SplitText(replyHeaders, "\r\n")) {
    if (!StartsWithIgnoringCase(line, "retry-after:")) continue;
    const std::string value = TrimSpaces(line.substr(12));
    if (value.empty()) return 0;
    if (value.find_first_not_of("0123456789") == std::string::npos) {
      const long long seconds = TextToInt64(value.substr(0, 12));
      return seconds > LONG_MAX ? LONG_MAX : static_cast<long>(seconds);
    }
    const time_t at = curl_getdate(value.c_str(), nullptr);
    if (at == -1 || at <= nowUnixSeconds) return 0;
    return static_cast<long>(std::min<long long>(at - nowUnixSeconds, LONG_MAX));
  }
  return 0;
}

CookieJar& CookieJars::For(const std::string& host) {
  std::lock_guard lock(mutex_);
  return jars_[host];
}

std::string SendableAddress(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string sendable;
  sendable.reserve(address.size());
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      sendable += '%';
      sendable += kHex[byte >> 4];
      sendable += kHex[byte & 0x0F];
    } else {
      sendable += c;
    }
  }
  return sendable;
}

SplitAddress SplitUrl(const std::string& address) {
  SplitAddress result;
  const bool secure = LowerCaseText(LeftText(address, 5)) == "https";
  const std::string lower = LowerCaseText(address);
  // Where the host begins: after "https://" or "http://"; an address without either is
  // read as if it began with "http://".
  int hostStart = 1;
  if (lower.rfind("https://", 0) == 0) {
    hostStart = 9;
  } else if (lower.rfind("http://", 0) == 0) {
    hostStart = 8;
  }
  std::string withSlash = address;
  if (RightText(withSlash, 1) != "/") withSlash += "/";
  const int slash = FindText(withSlash, "/", hostStart);
  std::string hostText = MidText(withSlash, hostStart, slash - hostStart);

  result.port = secure ? 443 : 80;
  const int colon = FindTextBackward(hostText, ":");
  if (colon != -1) {
    const std::string digits = hostText.substr(static_cast<std::size_t>(colon));
    const bool allDigits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    if (allDigits) {
      result.port = TextToInt(digits);
      hostText = LeftText(hostText, colon - 1);
    }
  }
  result.host = LowerCaseText(hostText);

  const int pathStart = FindText(address, "/", hostStart);
  result.path = pathStart == -1 ? "/" : address.substr(static_cast<std::size_t>(pathStart - 1));
  return result;
}

std::string CompleteRequestHeaders(std::string headers, const std::string& address,
                                   bool withUserAgent) {
  if (headers.empty()) {
    headers = "Accept: */*";
  } else if (FindText(headers, "Accept:") == -1) {
    headers += "\r\nAccept: */*";
  }
  if (FindText(headers, "Referer:") == -1) headers += "\r\nReferer: " + address;
  if (FindText(headers, "Accept-Language:") == -1) headers += "\r\nAccept-Language: zh-cn";
  if (withUserAgent && FindText(headers, "User-Agent:") == -1)
    headers += std::string("\r\nUser-Agent: ") + kUserAgent;
  if (FindText(headers, "Content-Type:") == -1)
    headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  return headers;
}

std::string ExtractReplyCookies(const std::string& replyHeaders) {
  std::string cookies;
  for (const std::string& line : SplitText(replyHeaders, "\r\n")) {
    if (FindText(line, "Set-Cookie") == -1) continue;
    if (FindText(line, ";") == -1) {
      cookies += TrimSpaces(ReplaceText(line, "Set-Cookie:", "", std::nullopt, std::nullopt,
                                        /*caseSensitive=*/false));
    } else {
      cookies += TrimSpaces(TextBetween(line, "Set-Cookie:", ";"));
    }
    cookies += "; ";
  }
  return LeftText(cookies, static_cast<int>(cookies.size()) - 2);
}

void MergeCookies(std::string& sent, std::string& reply) {
  sent = RemoveSpaces(sent);
  reply = RemoveSpaces(reply);
  auto nameOf = [](const std::string& item) {
    const int equals = FindText(item, "=");
    return TrimSpaces(equals == -1 ? item : LeftText(item, equals - 1));
  };
  std::vector<std::string> merged = SplitText(reply, ";");
  for (const std::string& old : SplitText(sent, ";")) {
    const std::string name = nameOf(old);
    bool present = false;
    for (const std::string& item : merged) {
      if (nameOf(item) == name) {
        present = true;
        break;
      }
    }
    if (!present) merged.push_back(old);
  }
  std::string joined;
  for (const std::string& item : merged) {
    if (RightText(item, 8) != "=deleted") joined += item + "; ";
  }
  joined = LeftText(joined, static_cast<int>(joined.size()) - 2);

  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (std::string& item : SplitText(joined, "; ")) {
    if (seen.insert(item).second) distinct.push_back(std::move(item));
  }
  sent.clear();
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (i > 0) sent += "; ";
    sent += distinct[i];
  }
}

}  // namespace korvelin
