/*
 * Runs two loopback HTTP servers, one plain and one TLS, and sends every connection on both
 * through ServeOne. Each request is recorded, and logged when a log is set, under the shared
 * mutex. Leading path segments such as /gzip/, /slow/, /trickle/ and /cut/ are peeled off to set
 * how the reply goes out, and the remaining path picks a canned page. The price, product page,
 * product reply and page-form tables are filled by the public setters and read under the same
 * mutex by the server threads, so a test may change them between requests. Reviews pages come from
 * PricePage, with a marker fixed by SetPrice or chosen from the Host header by PageMarkerForHost.
 */
#include "support/fake_marketplace.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace korvelin::testing {
namespace {

std::string Lower(std::string_view s) { return LowerAscii(s); }

bool EndsWith(std::string_view s, std::string_view tail) {
  // The size check comes first so the offset of substr cannot wrap; "a.cn" against ".co.jp" is
  // simply false.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool StartsWith(std::string_view s, std::string_view head) {
  // substr clamps to the length of s, so an s shorter than head just compares unequal.
  return s.substr(0, head.size()) == head;
}

std::string HostWithoutPort(std::string_view host) {
  std::size_t colon = host.rfind(':');
  return std::string(colon == std::string_view::npos ? host : host.substr(0, colon));
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 429:
      return "Too Many Requests";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    // Any other status gets this phrase, so /status/418 answers "418 Status".
    default:
      return "Status";
  }
}

std::string ShortPage(int status) {
  return "<html><head><title>" + std::to_string(status) + "</title></head><body><h1>" +
         std::to_string(status) + " " + Reason(status) + "</h1></body></html>\n";
}

// A reviews page of a product that is not for sale: no price span at all.
std::string ReviewsPageWithoutPrice() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Customer reviews</title>"
         "</head>\n<body>\n<div id=\"cm_cr-product_info\"><h1>Customer reviews</h1>\n"
         "<div class=\"a-row\"><span class=\"a-color-state\">Currently unavailable.</span>"
         "</div>\n</div>\n</body></html>\n";
}

}  // namespace

// A windowBits of 15 + 16 makes zlib write a gzip header and trailer instead of the zlib wrapper.
// A failed init, or a deflate that does not reach Z_STREAM_END, gives an empty string.
std::string GzipCompress(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  // deflateBound plus a little slack is enough room for one deflate call with Z_FINISH to finish
  // the whole stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Drops the unused tail of the buffer.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

std::string_view PageMarkerForHost(std::string_view host) {
  std::string h = Lower(HostWithoutPort(host));
  if (EndsWith(h, ".co.jp")) return page_marker::kJapan;
  if (EndsWith(h, ".co.uk")) return page_marker::kUk;
  if (EndsWith(h, ".cn")) return page_marker::kChina;
  if (EndsWith(h, ".ca")) return page_marker::kCanada;
  if (EndsWith(h, ".com")) return page_marker::kUsa;
  return page_marker::kEuro;
}

// The marker follows class="price" directly, so it has to close the tag itself; each marker starts
// with ">". The price text then runs up to "</span>", which is where a reader stops when it takes
// the text up to the next "<".
std::string PricePage(std::string_view marker, std::string_view priceText) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Customer reviews</title>"
      "</head>\n<body>\n<div id=\"cm_cr-product_info\"><h1>Customer reviews</h1>\n"
      "<div class=\"a-row\"><span class=\"a-size-base\">4.5 out of 5 stars</span></div>\n"
      "<div class=\"a-row product-price-line\"><span class=\"price\"";
  page += marker;
  page += priceText;
  page +=
      "</span></div>\n</div>\n<div id=\"cm_cr-review_list\"><p>Great product, fast "
      "delivery.</p></div>\n</body></html>\n";
  return page;
}

FakeMarketplace::FakeMarketplace(int port, int tlsPort, TlsIdentity tlsIdentity) {
  // Both handlers capture this and run on the servers' threads, so everything they reach goes
  // through mutex_.
  plain_ = std::make_unique<LoopbackServer>([this](Connection& c) { Serve(c, false); }, port);
  secure_ = std::make_unique<LoopbackServer>([this](Connection& c) { Serve(c, true); }, tlsPort,
                                             tlsIdentity);
}

FakeMarketplace::~FakeMarketplace() {
  // Drops the plain server, then the TLS one, while the maps and the mutex that their handlers
  // reach through this are still alive.
  plain_.reset();
  secure_.reset();
}

bool FakeMarketplace::Ok() const { return plain_->Ok() && secure_->Ok(); }
int FakeMarketplace::Port() const { return plain_->Port(); }
int FakeMarketplace::TlsPort() const { return secure_->Port(); }
std::string FakeMarketplace::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(Port());
}
std::string FakeMarketplace::TlsBaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(TlsPort());
}

void FakeMarketplace::SetPrice(const std::string& code, const std::string& priceText,
                               std::string_view marker) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty marker sets markerByHost, so each request picks its marker from its own Host header.
  // A later call for the same code replaces the entry.
  prices_[code] = Price{priceText, std::string(marker), marker.empty()};
}

void FakeMarketplace::ClearPrice(const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  prices_.erase(code);
}

void FakeMarketplace::SetProductPage(const std::string& code, std::string page) {
  std::lock_guard<std::mutex> lock(mutex_);
  productPages_[code] = std::move(page);
}

bool FakeMarketplace::SetLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The old log is dropped first, so a path that fails to open leaves no logging at all, and an
  // empty path turns logging off and returns true.
  log_.reset();
  if (path.empty()) return true;
  auto log = std::make_unique<AppendLog>(path);
  if (!log->Ok()) return false;
  log_ = std::move(log);
  return true;
}

std::vector<RecordedRequest> FakeMarketplace::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so a test can inspect it while server threads keep appending.
  return requests_;
}

void FakeMarketplace::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void FakeMarketplace::Record(const RecordedRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Appending and writing under one lock keeps the log's order the same as requests_, which the
  // test compares byte for byte.
  requests_.push_back(request);
  if (log_) log_->Write(request.requestLine + "\r\n" + request.headerBlock + "\r\n");
}

std::string FakeMarketplace::Compressed(const std::string& body) {
  // The product pages are the same bytes request after request: compressed once, as a
  // server's cache of its static pages does.
  std::lock_guard<std::mutex> lock(mutex_);
  // Only one page is kept, and the check compares whole bodies, so alternating between two pages
  // compresses again each time.
  if (compressedFrom_ != body) {
    compressedFrom_ = body;
    compressed_ = GzipCompress(body);
  }
  return compressed_;
}

void FakeMarketplace::SetProductPageForm(bool compressed, bool withLength) {
  std::lock_guard<std::mutex> lock(mutex_);
  compressProductPages_ = compressed;
  productPageLength_ = withLength;
}

void FakeMarketplace::SetProductReply(const std::string& code, int status,
                                      std::string extraHeaders) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Status 0 removes the override, so /dp/CODE falls back to its product page.
  if (status == 0) {
    productReplies_.erase(code);
  } else {
    productReplies_[code] = ProductReply{status, std::move(extraHeaders)};
  }
}

void FakeMarketplace::Serve(Connection& c, bool tls) {
  // A failed TLS handshake ends the connection before any request is read or recorded.
  if (tls && !c.StartTls()) return;
  // One ServeOne call per request; the loop ends when a reply ends keep-alive or the read fails.
  while (ServeOne(c, tls)) {
  }
}

bool FakeMarketplace::ServeOne(Connection& c, bool tls) {
  RecordedRequest request;
  request.tls = tls;
  // A read failure or a client that closed ends the connection, and nothing is recorded.
  if (!ReadHttpRequest(c, request)) return false;
  // Recorded before any routing, so /reset, /slow/ waits the client abandons and trickles all show
  // in Requests().
  Record(request);

  const std::string method = request.Method();
  std::string path = request.Path();
  const bool head = method == "HEAD";
  const std::string host = request.Header("Host");
  // Keep-alive unless the header is "close" in any case; a missing header reads as empty and so
  // keeps the connection.
  bool keepAlive = Lower(request.Header("Connection")) != "close";

  // Set by /trickle/, /cut/ and /gzip/ below; product pages go compressed where the client
  // takes gzip, as the marketplaces send them.
  long trickleMs = 0;
  // -1 means no cut; 0 is a real cut that announces the length and sends no body bytes.
  long cutAfter = -1;
  bool gzip = false;
  // Changed only on the /dp/ path, from SetProductPageForm.
  bool withLength = true;
  // Any Accept-Encoding that contains "gzip" counts.
  const bool takesGzip = Lower(request.Header("Accept-Encoding")).find("gzip") != std::string::npos;
  // Returns whether the connection stays open. The body is swapped for its compressed form before
  // it is measured, so Content-Length counts compressed bytes.
  auto reply = [&](int status, std::string extraHeaders, std::string body) {
    if (gzip && takesGzip) {
      body = Compressed(body);
      extraHeaders += "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n";
    }
    const std::string statusLine = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                                   "\r\n" + "Content-Type: text/html; charset=utf-8\r\n";
    // A trickle ignores cutAfter and withLength and sends no Content-Length; a HEAD skips it and
    // takes the normal path.
    if (trickleMs > 0 && !head) {
      // The head at once, then the body a byte at a time and after it spaces, without end:
      // a line that never stalls and never finishes.
      if (!c.Write(statusLine + extraHeaders + "Connection: close\r\n\r\n")) return false;
      // Runs until the server stops, the peer closes or a write fails; once i passes the body's
      // end, each step writes a space.
      for (std::size_t i = 0; !c.Stopping(); ++i) {
        c.ReadSome(static_cast<int>(trickleMs));  // the gap; ends early when the peer goes
        if (c.PeerClosed() || !c.Write(i < body.size() ? body.substr(i, 1) : " ")) break;
      }
      // A trickled reply always ends the connection.
      return false;
    }
    if (!withLength) {
      // The body to the connection's end, as servers send what they do not measure first.
      if (!head) c.Write(statusLine + extraHeaders + "Connection: close\r\n\r\n" + body);
      // Closing is what marks the end of a body sent without a length.
      c.Close();
      return false;
    }
    // For HEAD too the length is that of the body that would be sent, so a HEAD and a GET announce
    // the same size.
    std::string out = statusLine + "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                      extraHeaders + (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    // The substr clamps, so a cut longer than the body sends the whole body and still closes:
    // /cut/10/bytes/100 announces 100 and sends 10, /cut/500/bytes/100 sends all 100.
    if (cutAfter >= 0 && !head) {
      // The full length announced, the first bytes sent, then the connection closed.
      c.Write(out + body.substr(0, static_cast<std::size_t>(cutAfter)));
      c.Close();
      return false;
    }
    if (!head) out += body;
    // The connection stays open only when the write succeeded and the client did not ask for
    // close.
    return c.Write(out) && keepAlive;
  };

  // Modifiers in front of a path, any number of them:
  //   /slow/MS/REST     wait, then serve REST (the wait ends early when the client goes
  //                     away or the server stops);
  //   /trickle/MS/REST  serve REST's body one byte every MS ms, then spaces, without end;
  //   /cut/N/REST       announce REST's full length, send N bytes of its body and close.
  for (;;) {
    if (StartsWith(path, "/gzip/")) {
      gzip = true;
      // "/gzip/dp/A" becomes "/dp/A"; the leading slash stays for the next round of the loop.
      path = path.substr(5);
      continue;
    }
    if (StartsWith(path, "/trickle/") || StartsWith(path, "/cut/")) {
      const bool trickle = StartsWith(path, "/trickle/");
      const std::size_t start = trickle ? 9 : 5;
      const std::size_t slash = path.find('/', start);
      // strtol reads the leading digits and stops at the next slash: "/trickle/200/dp/A" gives 200
      // and the path "/dp/A". A value that is not a number reads as 0, which means no trickle or a
      // cut of zero bytes.
      const long value = std::strtol(path.c_str() + start, nullptr, 10);
      (trickle ? trickleMs : cutAfter) = value;
      // A modifier with nothing after it leaves "/", which ends at the 404.
      path = slash == std::string::npos ? "/" : path.substr(slash);
      continue;
    }
    // The loop ends at the first path without a known modifier, so modifiers chain in any order,
    // as in /slow/100/gzip/dp/A.
    if (!StartsWith(path, "/slow/")) break;
    std::size_t slash = path.find('/', 6);
    long ms = std::strtol(path.c_str() + 6, nullptr, 10);
    path = slash == std::string::npos ? "/" : path.substr(slash);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      // The read's timeout is what waits; it is at least 1 ms so the loop cannot spin, and it
      // returns early when the peer sends or goes away.
      c.ReadSome(static_cast<int>(std::max<long long>(1, left.count())));
      // A client that left, or a server that is stopping, ends the connection with no reply at
      // all.
      if (c.PeerClosed() || c.Stopping()) return false;
    }
  }
  // The query is dropped only after the modifiers, so /dp/A?x=1 looks up code A.
  path = path.substr(0, path.find('?'));

  if (StartsWith(path, "/product-reviews/")) {
    // 17 is the length of "/product-reviews/"; the code is everything after it, slashes included.
    const std::string code = path.substr(17);
    Price price;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = prices_.find(code);
      if (it != prices_.end()) {
        price = it->second;
        found = true;
      }
    }
    if (!found) {
      bool productPage = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        productPage = productPages_.count(code) != 0;
      }
      // Only a code with no price but with a product page is sent to sign-in; a code with a price
      // gets its price page even when it also has a product page.
      if (productPage) return reply(302, "Location: /ap/signin\r\n", ShortPage(302));
      return reply(200, "", ReviewsPageWithoutPrice());
    }
    std::string marker = price.markerByHost ? std::string(PageMarkerForHost(host)) : price.marker;
    return reply(200, "", PricePage(marker, price.text));
  }
  if (StartsWith(path, "/dp/")) {
    std::string page;
    bool found = false;
    ProductReply answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The override is looked up whatever the page lookup found, and the form flags apply to
      // every reply of this path, including the 404 for an unknown code.
      auto it = productPages_.find(path.substr(4));
      if (it != productPages_.end()) {
        page = it->second;
        found = true;
      }
      auto special = productReplies_.find(path.substr(4));
      if (special != productReplies_.end()) answer = special->second;
      // Replaces any setting made by a /gzip/ prefix.
      gzip = compressProductPages_;
      withLength = productPageLength_;
    }
    // An override wins over a stored page.
    if (answer.status != 0) return reply(answer.status, answer.headers, ShortPage(answer.status));
    // A session cookie, as the marketplaces set on a first visit.
    if (found) return reply(200, "Set-Cookie: session-id=" + path.substr(4) + "; Path=/\r\n", page);
  }
  if (path == "/ap/signin") {
    return reply(
        200, "",
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Amazon Sign-In</title>"
        "</head><body><form name=\"signIn\" action=\"/ap/signin\"><input name=\"email\">"
        "</form></body></html>\n");
  }
  if (path == "/no-marker") {
    return reply(200, "",
                 "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sign in</title>"
                 "</head><body><form action=\"/signin\"><input name=\"email\"></form></body>"
                 "</html>\n");
  }
  if (StartsWith(path, "/redirect-https/")) {
    return reply(302,
                 "Location: https://" + HostWithoutPort(host) + ":" +
                     std::to_string(secure_->Port()) + "/" + path.substr(16) + "\r\n",
                 ShortPage(302));
  }
  if (StartsWith(path, "/redirect/")) {
    // A relative Location, so the client stays on the same scheme and port.
    return reply(302, "Location: /" + path.substr(10) + "\r\n", ShortPage(302));
  }
  if (path == "/reset") {
    c.Reset();
    return false;
  }
  if (path == "/endless") {
    // No length: 64 KiB chunks go out until a write fails, while a HEAD gets only the head.
    if (!c.Write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n") || head)
      return false;
    const std::string chunk(65536, 'x');
    while (c.Write(chunk)) {
    }
    return false;
  }
  if (StartsWith(path, "/bytes/")) {
    // A count that is not a number reads as 0 and gives an empty body.
    return reply(200, "", std::string(std::strtoul(path.c_str() + 7, nullptr, 10), 'x'));
  }
  if (path == "/set-cookie") {
    return reply(200,
                 "Set-Cookie: session=abc123; Path=/\r\n"
                 "set-cookie: lang=en; path=/\r\n"
                 "SET-COOKIE: theme=dark\r\n",
                 "cookies set\n");
  }
  if (path == "/delete-cookie") {
    return reply(200,
                 "Set-Cookie: session=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT; path=/\r\n",
                 "cookie deleted\n");
  }
  if (path == "/echo") return reply(200, "", request.body);
  if (StartsWith(path, "/long-headers/")) {
    const std::size_t size = std::strtoul(path.c_str() + 14, nullptr, 10);
    // The filler comes before the cookie, so the Set-Cookie line only arrives after N bytes of
    // head.
    return reply(200, "X-Filler: " + std::string(size, 'f') + "\r\nSet-Cookie: late=1; path=/\r\n",
                 "long head\n");
  }
  if (StartsWith(path, "/status/")) {
    int status = std::atoi(path.c_str() + 8);
    return reply(status, "", ShortPage(status));
  }
  return reply(404, "", ShortPage(404));
}

}  // namespace korvelin::testing
