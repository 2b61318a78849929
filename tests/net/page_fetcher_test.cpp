// The page fetcher against a real HTTP server on loopback: the exact request heads both
// routines send, bodies, cookies, redirects to TLS, time-outs and every failure path; and
// the address, cookie and header rules as tables.
#include "net/page_fetcher.h"
#include "net/fetch_routines.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_marketplace.h"
#include "support/http_request.h"
#include "support/loopback_page_server.h"

namespace korvelin {
namespace {

using testing::FetchViaInternetApi;
using testing::FetchViaInternetApiResult;
using testing::FetchViaRequestObject;
using testing::FetchViaRequestObjectResult;
using testing::FakeMarketplace;
using testing::PricePage;
using testing::RecordedRequest;
namespace page_marker = testing::page_marker;

// The User-Agent value both routines send when the caller gives none; every expected header block
// below is built from it, so changing it changes no expectation by hand.
constexpr char kAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// The product code SetUp registers a page for; the request paths below spell the same text
// literally, so the two must change together.
constexpr char kCode[] = "B00D8V0972";

// Each test gets its own FakeMarketplace, so the request log starts empty; the automatic cookie
// store is not part of the fixture.
class PageFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An assertion in SetUp stops the test before its body runs, so no test talks to a server that
    // failed to start.
    ASSERT_TRUE(server_.Ok());
    // PageOfCode builds the page from the same price and marker, and every body comparison depends
    // on the two agreeing.
    server_.SetPrice(kCode, "54,99", page_marker::kEuro);
  }
  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  // Every recorded head begins with this line because the client writes Host first. The port
  // differs from run to run, so it cannot be a literal.
  std::string HostLine() const {
    return "Host: 127.0.0.1:" + std::to_string(server_.Port()) + "\r\n";
  }
  // A count other than one is reported as a failure, but a value is still returned: an empty
  // RecordedRequest when there is none, the first when there are several. The checks that follow
  // then fail rather than crash.
  RecordedRequest OnlyRequest() {
    auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.front();
  }
  std::string PageOfCode() const { return PricePage(page_marker::kEuro, "54,99"); }

  FakeMarketplace server_;
};

// ------------------------------------------------------------------ exact request heads

TEST_F(PageFetcherTest, RequestObjectSendsHostThenTheDefaultLinesAndNothingElse) {
  // The whole head is compared, so one extra, missing or reordered line fails the test. Referer
  // repeats the request's own address.
  const std::string url = Url("/product-reviews/B00D8V0972");
  EXPECT_EQ(FetchViaRequestObject(url, 5), PageOfCode());
  const RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.requestLine, "GET /product-reviews/B00D8V0972 HTTP/1.1");
  EXPECT_EQ(r.headerBlock, HostLine() +
                               "Accept: */*\r\n"
                               "Referer: " + url + "\r\n"
                               "Accept-Language: zh-cn\r\n"
                               "User-Agent: " + kAgent + "\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n");
  // A GET carries no body even though the form Content-Type is declared.
  EXPECT_EQ(r.body, "");
}

// Here User-Agent comes right after Host, and the rest equals what CompleteRequestHeaders gives
// when its last argument is false.
TEST_F(PageFetcherTest, InternetApiSendsTheAgentAfterHostThenTheDefaultLines) {
  const std::string url = Url("/product-reviews/B00D8V0972");
  EXPECT_EQ(FetchViaInternetApi(url), PageOfCode());
  const RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.requestLine, "GET /product-reviews/B00D8V0972 HTTP/1.1");
  EXPECT_EQ(r.headerBlock, HostLine() + "User-Agent: " + kAgent + "\r\n" +
                               "Accept: */*\r\n"
                               "Referer: " + url + "\r\n"
                               "Accept-Language: zh-cn\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n");
}

// The caller's lines: completed case-sensitively, written back, sent in order as written.
struct HeaderCase {
  const char* given;
  const char* completed;  // "@" stands for the request address
  // Expected head after the Host line, with "~" for kAgent and "@" for the address. Each line ends
  // in CRLF here, while the completed text has none after its last line.
  const char* sentAfterHost;
};

// The caller's header text is in and out: the routine writes the completed text back and sends it
// after Host.
TEST_F(PageFetcherTest, InternetApiCompletesAndSendsTheCallersLines) {
  const HeaderCase cases[] = {
      // A lower-case accept line is not found by the case-sensitive search.
      {"accept: text/html",
       "accept: text/html\r\nAccept: */*\r\nReferer: @\r\nAccept-Language: zh-cn\r\n"
       "Content-Type: application/x-www-form-urlencoded",
       "User-Agent: ~\r\naccept: text/html\r\nAccept: */*\r\nReferer: @\r\n"
       "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n"},
      // The caller's user-agent line is the one User-Agent sent, in its own place.
      {"user-agent: Probe/1.0",
       "user-agent: Probe/1.0\r\nAccept: */*\r\nReferer: @\r\nAccept-Language: zh-cn\r\n"
       "Content-Type: application/x-www-form-urlencoded",
       "user-agent: Probe/1.0\r\nAccept: */*\r\nReferer: @\r\nAccept-Language: zh-cn\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\n"},
      // Lines already present are kept as they are and not repeated.
      {"Referer: http://example/\r\nAccept: text/plain\r\nContent-Type: text/plain\r\n"
       "Accept-Language: en",
       "Referer: http://example/\r\nAccept: text/plain\r\nContent-Type: text/plain\r\n"
       "Accept-Language: en",
       "User-Agent: ~\r\nReferer: http://example/\r\nAccept: text/plain\r\n"
       "Content-Type: text/plain\r\nAccept-Language: en\r\n"},
  };
  const std::string url = Url("/no-marker");
  // Each loop searches again from the front after every replacement. It ends only because neither
  // the address nor kAgent contains '@' or '~'.
  auto expand = [&](std::string s) {
    for (std::size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, url);
    for (std::size_t p; (p = s.find('~')) != std::string::npos;) s.replace(p, 1, kAgent);
    return s;
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.given);
    // Clearing the log lets OnlyRequest see just this case's request.
    server_.ClearRequests();
    // A copy, because the routine overwrites the text it is given.
    std::string headers = c.given;
    // The non-empty body only shows the request went through; the header checks follow.
    EXPECT_FALSE(FetchViaInternetApi(url, HttpMethod::Get, {}, nullptr, &headers).empty());
    EXPECT_EQ(headers, expand(c.completed));
    EXPECT_EQ(OnlyRequest().headerBlock, HostLine() + expand(c.sentAfterHost));
  }
}

// Missing lines are appended in a fixed order (Accept, Referer with the address, Accept-Language,
// User-Agent only when the third argument is true, Content-Type), joined by CRLF with none at the
// end.
TEST(CompleteRequestHeaders, AddsTheDefaultsInOrderCaseSensitively) {
  const std::string a = "http://h/p";
  EXPECT_EQ(CompleteRequestHeaders("", a, true),
            "Accept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\nUser-Agent: " +
                std::string(kAgent) + "\r\nContent-Type: application/x-www-form-urlencoded");
  EXPECT_EQ(CompleteRequestHeaders("", a, false),
            "Accept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"
            "Content-Type: application/x-www-form-urlencoded");
  // A lower-case "user-agent" does not count as present, so a second, default User-Agent is added
  // after it.
  EXPECT_EQ(CompleteRequestHeaders("user-agent: x", a, true),
            "user-agent: x\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"
            "User-Agent: " + std::string(kAgent) +
                "\r\nContent-Type: application/x-www-form-urlencoded");
}

// ------------------------------------------------------------------ methods and bodies

TEST_F(PageFetcherTest, PostSendsTheBodyWithItsLengthAfterTheLines) {
  const std::string url = Url("/echo");
  const std::string form = "phone=5555555555&message=hello%20there&key=textbelt";
  // The echo path answers with the request body, so getting the form back shows it arrived whole.
  EXPECT_EQ(FetchViaInternetApi(url, HttpMethod::Post, form), form);
  const RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.requestLine, "POST /echo HTTP/1.1");
  EXPECT_EQ(r.body, form);
  // Content-Length follows the completed lines and is taken from form.size().
  EXPECT_EQ(r.headerBlock, HostLine() + "User-Agent: " + kAgent + "\r\n" +
                               "Accept: */*\r\nReferer: " + url +
                               "\r\nAccept-Language: zh-cn\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: " + std::to_string(form.size()) + "\r\n");
}

TEST_F(PageFetcherTest, HeadAndUnknownMethods) {
  std::string replyHeaders;
  EXPECT_EQ(FetchViaInternetApi(Url("/product-reviews/B00D8V0972"), HttpMethod::Head, "ignored",
                                nullptr, nullptr, &replyHeaders),
            "");
  // rfind with position 0 is a starts-with test: the reply head begins with the status line even
  // though the body is empty.
  EXPECT_EQ(replyHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(OnlyRequest().requestLine, "HEAD /product-reviews/B00D8V0972 HTTP/1.1");
  server_.ClearRequests();
  // Any other method is a GET without a body.
  EXPECT_EQ(FetchViaInternetApi(Url("/echo"), static_cast<HttpMethod>(7), "not sent"), "");
  const RecordedRequest r = OnlyRequest();
  EXPECT_EQ(r.requestLine, "GET /echo HTTP/1.1");
  EXPECT_EQ(r.body, "");
}

// The plain routines give no failure signal for an error status: the error page is returned as the
// body.
TEST_F(PageFetcherTest, ErrorStatusBodiesAreReturnedLikeAnyOther) {
  const std::string notFound = FetchViaRequestObject(Url("/missing"), 5);
  EXPECT_NE(notFound.find("404 Not Found"), std::string::npos);
  std::string replyHeaders;
  // Both routines return the same 503 body, and the reply head still carries the 503 status line.
  EXPECT_EQ(
      FetchViaInternetApi(Url("/status/503"), HttpMethod::Get, {}, nullptr, nullptr, &replyHeaders),
      FetchViaRequestObject(Url("/status/503"), 5));
  EXPECT_EQ(replyHeaders.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
}

// Both ends of the range must fetch the page: -1 hands the time-out to the client's defaults, and
// 2147483647 must not act as a short limit.
TEST_F(PageFetcherTest, TimeOutMinusOneUsesTheClientDefaults) {
  EXPECT_EQ(FetchViaRequestObject(Url("/product-reviews/B00D8V0972"), -1), PageOfCode());
  EXPECT_EQ(FetchViaRequestObject(Url("/product-reviews/B00D8V0972"), 2147483647), PageOfCode());
}

// ------------------------------------------------------------------ failures: empty body

TEST_F(PageFetcherTest, ASlowServerBeyondTheTimeOutGivesAnEmptyBody) {
  // The delay in the path (4000 ms) exceeds the 1 s time-out, so the body is empty; 100 ms within
  // 3 s gets the page.
  EXPECT_EQ(FetchViaRequestObject(Url("/slow/4000/product-reviews/B00D8V0972"), 1), "");
  // The same page within the time-out comes through.
  EXPECT_EQ(FetchViaRequestObject(Url("/slow/100/product-reviews/B00D8V0972"), 3), PageOfCode());
}

// One connection on loopback answered with a head at once and then its body one byte at a
// time, `gapMs` apart: a slow line that never stalls.
class TricklingServer {
 public:
  TricklingServer(std::string body, int gapMs)
      : server_([body = std::move(body), gapMs](testing::Connection& c) {
          testing::HttpRequest request;
          // A request that cannot be read ends the connection with no answer.
          if (!testing::ReadHttpRequest(c, request)) return;
          // An exact Content-Length and Connection: close let the client know when the body is
          // complete.
          bool open = c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n");
          // Writing stops at the first failed write, so a client that gave up does not keep the
          // handler sleeping through the remaining bytes.
          for (std::size_t i = 0; open && i < body.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            open = c.Write(body.substr(i, 1));
          }
        }) {}
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/"; }

 private:
  // The handler is served only while this object lives; the test keeps it alive across the fetch.
  testing::LoopbackServer server_;
};

TEST(PageFetcherTimeOut, BoundsEachWaitNotTheWholeTransfer) {
  // Every byte comes well within the 1 s time-out, the whole body takes about 3 s: a slow
  // line delivers the page instead of timing out.
  const std::string body = "0123456789abcde";
  // 15 bytes at 200 ms apart: each wait of 0.2 s is under the 1 s time-out, while the whole
  // transfer takes about 3 s.
  TricklingServer server(body, 200);
  EXPECT_EQ(FetchViaRequestObject(server.Url(), 1), body);
}

TEST_F(PageFetcherTest, FailuresGiveAnEmptyBodyFromBothRoutines) {
  // A port nobody listens on.
  const std::string closedPort = "http://" + testing::ClosedHostPort() + "/";

  // Each address fails a different way: refused connection, reset, endless body, a declared length
  // one byte over the cap, and an unsupported scheme.
  const std::string addresses[] = {
      closedPort,
      Url("/reset"),
      Url("/endless"),                                   // beyond the 16 MiB cap
      Url("/bytes/" + std::to_string(16 * 1024 * 1024 + 1)),
      "ftp://127.0.0.1/",  // not an address of either scheme
  };
  for (const std::string& a : addresses) {
    SCOPED_TRACE(a);
    EXPECT_EQ(FetchViaRequestObject(a, 5), "");
    // Both outputs start as "stale", so the test sees that a failure clears them instead of
    // leaving them as they were.
    std::string replyHeaders = "stale", replyCookies = "stale";
    EXPECT_EQ(
        FetchViaInternetApi(a, HttpMethod::Get, {}, nullptr, nullptr, &replyHeaders, &replyCookies),
        "");
    EXPECT_EQ(replyHeaders, "");
    EXPECT_EQ(replyCookies, "");
  }
  // A body of exactly 16 MiB is still whole.
  EXPECT_EQ(FetchViaInternetApi(Url("/bytes/" + std::to_string(16 * 1024 * 1024))).size(),
            16u * 1024u * 1024u);
}

// The result forms keep why a request ended as it did; the plain routines give the same
// body.
TEST_F(PageFetcherTest, ResultFormsKeepTheCause) {
  const std::string closedPort = "http://" + testing::ClosedHostPort() + "/";

  // httpStatus is 0 when no reply head arrived; finalAddress is where the last request went after
  // any redirects; withBody means both a body and a reply head are expected.
  struct Case {
    std::string address;
    int curlCode;
    bool tooLarge;
    long httpStatus;
    std::string finalAddress;
    bool withBody;
  };
  // For the redirect case finalAddress is the TLS address, not the one requested.
  const Case cases[] = {
      {Url("/product-reviews/B00D8V0972"), CURLE_OK, false, 200, Url("/product-reviews/B00D8V0972"),
       true},
      {Url("/status/503"), CURLE_OK, false, 503, Url("/status/503"), true},
      {Url("/redirect-https/product-reviews/B00D8V0972"), CURLE_OK, false, 200,
       server_.TlsBaseUrl() + "/product-reviews/B00D8V0972", true},
      {closedPort, CURLE_COULDNT_CONNECT, false, 0, closedPort, false},
      // A length over the limit is refused before the body is read.
      {Url("/bytes/" + std::to_string(16 * 1024 * 1024 + 1)), CURLE_FILESIZE_EXCEEDED, true, 200,
       Url("/bytes/" + std::to_string(16 * 1024 * 1024 + 1)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const FetchResult viaObject = FetchViaRequestObjectResult(c.address, 5);
    const FetchResult viaApi = FetchViaInternetApiResult(c.address);
    for (const FetchResult* r : {&viaObject, &viaApi}) {
      EXPECT_EQ(r->curlCode, c.curlCode);
      EXPECT_EQ(r->tooLarge, c.tooLarge);
      // Ok() follows curlCode alone: a 503 is Ok, while a refused oversize 200 is not.
      EXPECT_EQ(r->Ok(), c.curlCode == CURLE_OK);
      EXPECT_EQ(r->httpStatus, c.httpStatus);
      EXPECT_EQ(r->finalAddress, c.finalAddress);
      EXPECT_EQ(r->body.empty(), !c.withBody);
      // Reply headers come back only alongside a body. In the oversize case the head was read
      // (status 200), but replyHeaders is still empty.
      EXPECT_EQ(r->replyHeaders.empty(), !c.withBody);
      if (c.withBody) {
        EXPECT_EQ(r->replyHeaders.rfind("HTTP/1.1 " + std::to_string(c.httpStatus) + " ", 0), 0u);
      }
    }
    // The plain routines return the result form's body, failures included.
    EXPECT_EQ(viaObject.body, FetchViaRequestObject(c.address, 5));
    EXPECT_EQ(viaApi.body, FetchViaInternetApi(c.address));
  }
}

// ------------------------------------------------------------------ redirects

TEST_F(PageFetcherTest, RedirectsToHttpsWithASelfSignedCertificateAreFollowed) {
  const std::string url = Url("/redirect-https/product-reviews/B00D8V0972");
  EXPECT_EQ(FetchViaRequestObject(url, 5), PageOfCode());
  EXPECT_EQ(FetchViaInternetApi(url), PageOfCode());
  const auto requests = server_.Requests();
  // Four requests: each routine sends a plain request that redirects (0 and 2), then a TLS one (1
  // and 3).
  ASSERT_EQ(requests.size(), 4u);
  for (int i : {1, 3}) {
    EXPECT_TRUE(requests[i].tls);
    EXPECT_EQ(requests[i].requestLine, "GET /product-reviews/B00D8V0972 HTTP/1.1");
    // Host carries the TLS port, so the follow-up request is addressed from the redirect target.
    EXPECT_EQ(requests[i].Header("Host"), "127.0.0.1:" + std::to_string(server_.TlsPort()));
  }
  // Direct https too.
  EXPECT_EQ(FetchViaInternetApi(server_.TlsBaseUrl() + "/product-reviews/B00D8V0972"),
            PageOfCode());
}

// ------------------------------------------------------------------ reply head and cookies

TEST_F(PageFetcherTest, GivenCookiesAreSentAsACookieLineAndMergedWithTheReply) {
  // The cookie text is in and out: it is sent, then replaced with the merge of the reply's
  // cookies.
  std::string cookies = "session=old; x=1";
  std::string replyHeaders, replyCookies;
  EXPECT_EQ(FetchViaInternetApi(Url("/set-cookie"), HttpMethod::Get, {}, &cookies, nullptr,
                                &replyHeaders, &replyCookies),
            "cookies set\n");
  // The caller's cookies go out unchanged as the last line, after the completed request lines.
  EXPECT_EQ(OnlyRequest().headerBlock,
            HostLine() + "User-Agent: " + kAgent + "\r\n" + "Accept: */*\r\nReferer: " +
                Url("/set-cookie") +
                "\r\nAccept-Language: zh-cn\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n"
                "Cookie: session=old; x=1\r\n");
  // Every Set-Cookie, whatever its letter case, is written "Set-Cookie".
  EXPECT_NE(replyHeaders.find("\r\nSet-Cookie: session=abc123; Path=/\r\n"), std::string::npos);
  EXPECT_NE(replyHeaders.find("\r\nSet-Cookie: lang=en; path=/\r\n"), std::string::npos);
  EXPECT_NE(replyHeaders.find("\r\nSet-Cookie: theme=dark\r\n"), std::string::npos);
  EXPECT_EQ(replyHeaders.find("set-cookie"), std::string::npos);
  EXPECT_EQ(replyCookies, "session=abc123;lang=en;theme=dark");  // spaces removed by the merge
  // Reply cookies come first, in reply order; then the old ones whose names the reply did not set
  // (x=1). session=old is replaced.
  EXPECT_EQ(cookies, "session=abc123; lang=en; theme=dark; x=1");

  // The reply's cookies went to the caller only, not into the automatic store.
  server_.ClearRequests();
  // With no cookies given, an empty Cookie line shows the store gained nothing from the call
  // before.
  FetchViaInternetApi(Url("/no-marker"));
  EXPECT_EQ(OnlyRequest().Header("Cookie"), "");

  // An expired cookie leaves the caller's text.
  FetchViaInternetApi(Url("/delete-cookie"), HttpMethod::Get, {}, &cookies);
  // The expired session cookie is removed; the others keep their order.
  EXPECT_EQ(cookies, "lang=en; theme=dark; x=1");
}

TEST_F(PageFetcherTest, WithoutGivenCookiesTheAutomaticStoreCarriesThemToTheNextRequest) {
  // "localhost" keeps this store's cookies apart from the other tests' host 127.0.0.1.
  const std::string base = "http://localhost:" + std::to_string(server_.Port());
  std::string replyCookies;
  // Passing no cookie text makes the routine use the automatic store.
  FetchViaInternetApi(base + "/set-cookie", HttpMethod::Get, {}, nullptr, nullptr, nullptr,
                      &replyCookies);
  EXPECT_EQ(replyCookies, "session=abc123; lang=en; theme=dark");
  EXPECT_EQ(FetchViaInternetApi(base + "/product-reviews/B00D8V0972"), PageOfCode());
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string cookieLine = requests[1].Header("Cookie");
  // Only presence is checked, not order, within the store's Cookie line.
  for (const char* c : {"session=abc123", "lang=en", "theme=dark"})
    EXPECT_NE(cookieLine.find(c), std::string::npos) << cookieLine;
  // The store's Cookie line comes right after the agent, before the request lines.
  EXPECT_EQ(requests[1].headerBlock.rfind("Host: localhost:" + std::to_string(server_.Port()) +
                                              "\r\nUser-Agent: " + kAgent +
                                              "\r\nCookie: ",
                                          0),
            0u);

  // The request-object routine keeps no cookies between calls.
  server_.ClearRequests();
  // The same host that holds stored cookies gets no Cookie line from this routine.
  FetchViaRequestObject(base + "/no-marker", 5);
  EXPECT_EQ(OnlyRequest().Header("Cookie"), "");

  // An expired cookie is dropped from the store.
  FetchViaInternetApi(base + "/delete-cookie");
  server_.ClearRequests();
  FetchViaInternetApi(base + "/no-marker");
  // The expired cookie's name is gone; the others may remain.
  EXPECT_EQ(OnlyRequest().Header("Cookie").find("session="), std::string::npos);
}

TEST_F(PageFetcherTest, ReplyHeadsOfAnySizeComeBackWhole) {
  std::string replyHeaders, replyCookies;
  FetchViaInternetApi(Url("/long-headers/20000"), HttpMethod::Get, {}, nullptr, nullptr,
                      &replyHeaders, &replyCookies);
  EXPECT_NE(replyHeaders.find("X-Filler: " + std::string(20000, 'f') + "\r\n"),
            std::string::npos);
  EXPECT_EQ(replyCookies, "late=1");
}

// ------------------------------------------------------------------ the rule tables

TEST(SplitUrl, HostPortAndPath) {
  // Cases show a case-insensitive scheme, a lower-cased host, default ports 80 and 443, "/" for a
  // missing path, a kept query, and http assumed when no scheme is given.
  struct Case {
    const char* address;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://www.amazon.de/product-reviews/B00D8V0972", "www.amazon.de", 80,
       "/product-reviews/B00D8V0972"},
      {"http://Example.COM:8080/a/b?x=1", "example.com", 8080, "/a/b?x=1"},
      {"http://www.amazon.de", "www.amazon.de", 80, "/"},
      {"https://textbelt.com/text", "textbelt.com", 443, "/text"},
      {"HTTPS://Host:8443", "host", 8443, "/"},
      {"www.amazon.cn/dp/X", "www.amazon.cn", 80, "/dp/X"},
      {"http://127.0.0.1:5000/", "127.0.0.1", 5000, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const SplitAddress s = SplitUrl(c.address);
    EXPECT_EQ(s.host, c.host);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.path, c.path);
  }
}

// Only the name=value part before the first ';' is kept, trimmed, and items are joined by "; ": "
// a=1 ; path=/" gives "a=1".
TEST(ExtractReplyCookies, OneItemPerSetCookieLine) {
  struct Case {
    const char* headers;
    const char* cookies;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: lang=en; path=/\r\n\r\n", "lang=en"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: lang=en\r\n\r\n", "lang=en"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie:  a=1 ; path=/\r\nX: y\r\nSet-Cookie: b=2\r\n", "a=1; b=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractReplyCookies(c.headers), c.cookies) << c.headers;
}

// Traced on case one: the reply items "b=3; c=4" come first, then the sent items whose names the
// reply lacks (a=1). The reply is rewritten without spaces. A value of "deleted" drops the name
// and keeps the reply as is. Attributes in the reply text stay as items (path=/). A repeated sent
// item appears once, and an item without '=' is kept.
TEST(MergeCookies, ReplyWinsOldOnesFollowDeletedOnesGo) {
  struct Case {
    const char* sent;
    const char* reply;
    const char* merged;
    const char* replyAfter;
  } cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3;c=4"},
      {"a=1; b=2", "a=deleted", "b=2", "a=deleted"},
      {"a=1", "", "a=1", ""},
      {"", "x=1; path=/", "x=1; path=/", "x=1;path=/"},
      {"a=1; a=1; b", "c=3", "c=3; a=1; b", "c=3"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sent) + " + " + c.reply);
    // Both strings are changed in place: the first becomes the merge, the second the reply without
    // spaces.
    std::string sent = c.sent, reply = c.reply;
    MergeCookies(sent, reply);
    EXPECT_EQ(sent, c.merged);
    EXPECT_EQ(reply, c.replyAfter);
  }
}

}  // namespace
}  // namespace korvelin
