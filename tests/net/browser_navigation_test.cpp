// The product page's request, a desktop Firefox's navigation: its exact head, compressed
// replies and their decoded limit, the redirect to sign-in that is not followed, the
// marketplace's Retry-After, and the cookies a kind of request keeps.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net/page_fetcher.h"
#include "support/fake_marketplace.h"

namespace korvelin {
namespace {

using testing::FakeMarketplace;
using testing::RecordedRequest;

// The language value every navigation in this fixture sends; Head repeats it verbatim, so the
// tests check that the string passed to BrowserNavigation reaches the Accept-Language line
// unchanged.
constexpr char kLanguage[] = "de-DE,de;q=0.9,en-US;q=0.6,en;q=0.4";

// Gives each test its own FakeMarketplace; Head builds the exact request head expected and
// OnlyRequest reads back the one request the server recorded, so a test compares what was sent
// byte for byte.
class BrowserNavigationTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp ends the test before its body runs, so a server that failed to start shows
  // as one failure rather than a run of fetch errors.
  void SetUp() override { ASSERT_TRUE(server_.Ok()); }
  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  // Expects exactly one recorded request; with none it still returns an empty RecordedRequest, so
  // the caller's field comparisons fail instead of reading past the end of the list.
  RecordedRequest OnlyRequest() {
    auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.front();
  }
  // Every line of a head, in order, "Host" first.
  std::string Head(const std::string& cookieLine) const {
    // The port comes from the running server, so the Host line matches whichever port it bound. A
    // cookie line, when given, must end in CRLF and sits between Connection and
    // Upgrade-Insecure-Requests; an empty argument leaves no Cookie line at all.
    return "Host: 127.0.0.1:" + std::to_string(server_.Port()) +
           "\r\n"
           "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:153.0) Gecko/20100101 "
           "Firefox/153.0\r\n"
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
           "Accept-Language: " +
           std::string(kLanguage) +
           "\r\n"
           "Accept-Encoding: " +
           DecodableEncodings() +
           "\r\n"
           "Connection: keep-alive\r\n" +
           cookieLine +
           "Upgrade-Insecure-Requests: 1\r\n"
           "Sec-Fetch-Dest: document\r\n"
           "Sec-Fetch-Mode: navigate\r\n"
           "Sec-Fetch-Site: none\r\n"
           "Priority: u=0, i\r\n";
  }

  FakeMarketplace server_;
};

// Builds the expected list from the linked libcurl's feature bits, in the order gzip, deflate, br,
// zstd, joined by ", ". With zlib and brotli but no zstd, for example, the expected string is
// "gzip, deflate, br".
TEST(DecodableEncodings, AsksOnlyForWhatTheLinkedLibcurlDecodes) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string expected;
  auto add = [&](const char* name) {
    expected += (expected.empty() ? "" : ", ") + std::string(name);
  };
  if ((info->features & CURL_VERSION_LIBZ) != 0) {
    add("gzip");
    add("deflate");
  }
  if ((info->features & CURL_VERSION_BROTLI) != 0) add("br");
  if ((info->features & CURL_VERSION_ZSTD) != 0) add("zstd");
  EXPECT_EQ(DecodableEncodings(), expected);
  // rfind with start position 0 can only match at the front, so this asserts that the list begins
  // with gzip and deflate.
  EXPECT_EQ(DecodableEncodings().rfind("gzip, deflate", 0), 0u);  // zlib is always linked here
}

TEST_F(BrowserNavigationTest, SendsAFirefoxNavigationHeadAndNothingElse) {
  server_.SetProductPage("B0HEAD0001", "<html>page</html>");
  const FetchResult plain = Fetch(BrowserNavigation(Url("/dp/B0HEAD0001"), kLanguage, ""));
  EXPECT_TRUE(plain.Ok());
  const RecordedRequest first = OnlyRequest();
  EXPECT_EQ(first.requestLine, "GET /dp/B0HEAD0001 HTTP/1.1");
  EXPECT_EQ(first.headerBlock, Head(""));

  // Clears the first fetch's record so that OnlyRequest sees only the request sent with cookies.
  server_.ClearRequests();
  Fetch(BrowserNavigation(Url("/dp/B0HEAD0001"), kLanguage, "session-id=1; i18n-prefs=EUR"));
  EXPECT_EQ(OnlyRequest().headerBlock, Head("Cookie: session-id=1; i18n-prefs=EUR\r\n"));
}

TEST_F(BrowserNavigationTest, ACompressedPageIsHandedBackDecoded) {
  std::string page = "<html><body>";
  // Twenty thousand numbered rows make a large, highly compressible page; the reply must name gzip
  // in its headers while the body handed back equals the page byte for byte.
  for (int i = 0; i < 20000; ++i) page += "<div class=\"a-row\">" + std::to_string(i) + "</div>";
  page += "</body></html>";
  server_.SetProductPage("B0GZIP0001", page);
  const FetchResult result = Fetch(BrowserNavigation(Url("/dp/B0GZIP0001"), kLanguage, ""));
  ASSERT_TRUE(result.Ok());
  EXPECT_NE(result.replyHeaders.find("Content-Encoding: gzip"), std::string::npos);
  EXPECT_EQ(result.body, page);
}

TEST_F(BrowserNavigationTest, TheSizeLimitCountsDecodedBytes) {
  // A few kilobytes on the wire that unpack to more than the limit: stopped at the limit.
  const std::string bomb = Url("/gzip/bytes/" + std::to_string(kMaxBodyBytes + 1));
  const FetchResult stopped = Fetch(BrowserNavigation(bomb, kLanguage, ""));
  EXPECT_TRUE(stopped.tooLarge);
  EXPECT_FALSE(stopped.Ok());
  EXPECT_TRUE(stopped.body.empty());
  // Exactly the limit comes through.
  const FetchResult whole =
      Fetch(BrowserNavigation(Url("/gzip/bytes/" + std::to_string(kMaxBodyBytes)), kLanguage, ""));
  EXPECT_TRUE(whole.Ok());
  EXPECT_EQ(whole.body.size(), static_cast<std::size_t>(kMaxBodyBytes));
}

TEST_F(BrowserNavigationTest, ARedirectToTheStoppingPlaceIsNotFollowed) {
  // With stopRedirectTo set, a redirect whose target is that path ends the fetch: the result is
  // Ok, carries the 302 status and stoppedAt, and no second request goes out.
  HttpRequest request = RequestObjectRequest(Url("/redirect/ap/signin"), 5);
  request.stopRedirectTo = "/ap/signin";
  const FetchResult stopped = Fetch(request);
  EXPECT_TRUE(stopped.Ok());
  EXPECT_EQ(stopped.stoppedAt, "/ap/signin");
  EXPECT_EQ(stopped.httpStatus, 302);
  EXPECT_EQ(OnlyRequest().requestLine, "GET /redirect/ap/signin HTTP/1.1");

  // Any other redirect is followed as before.
  server_.ClearRequests();
  // The same request with stopRedirectTo still set; this redirect's target is another path, so it
  // is followed, ending at 200 with two recorded requests.
  request.url = Url("/redirect/no-marker");
  const FetchResult followed = Fetch(request);
  EXPECT_TRUE(followed.stoppedAt.empty());
  EXPECT_EQ(followed.httpStatus, 200);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST(RetryAfterSeconds, DelaySecondsAndHttpDates) {
  const long long now = 1765584000;  // Sat, 13 Dec 2025 00:00:00 GMT
  struct Case {
    const char* head;
    long seconds;
  };
  // Covers delay seconds, a lower-case header name with padding, a date five minutes after now
  // (300), a date already passed (0), an unparsable value (0) and no header at all (0).
  const Case cases[] = {
      {"HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\n\r\n", 120},
      {"HTTP/1.1 429 Too Many Requests\r\nretry-after:  7 \r\n\r\n", 7},
      {"HTTP/1.1 503 x\r\nRetry-After: Sat, 13 Dec 2025 00:05:00 GMT\r\n\r\n", 300},
      {"HTTP/1.1 503 x\r\nRetry-After: Fri, 12 Dec 2025 23:00:00 GMT\r\n\r\n", 0},  // passed
      {"HTTP/1.1 503 x\r\nRetry-After: soon\r\n\r\n", 0},
      {"HTTP/1.1 503 x\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RetryAfterSeconds(c.head, now), c.seconds) << c.head;
  }
}

TEST(CookieJar, KeepsTheLatestOfEachNameAndDropsDeletedOnes) {
  // Take reads Set-Cookie lines whatever their case and keeps name=value without attributes,
  // joined by "; " in first-seen order; a later value for a name replaces it, and one set to
  // deleted with a past expiry is dropped.
  CookieJar jar;
  EXPECT_EQ(jar.Header(), "");
  jar.Take("HTTP/1.1 200 OK\r\nset-cookie: session-id=1; Path=/\r\nSet-Cookie: i18n=EUR\r\n\r\n");
  EXPECT_EQ(jar.Header(), "session-id=1; i18n=EUR");
  jar.Take("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");  // no cookies: nothing changes
  EXPECT_EQ(jar.Header(), "session-id=1; i18n=EUR");
  jar.Take(
      "HTTP/1.1 200 OK\r\nSet-Cookie: session-id=2; Path=/\r\n"
      "Set-Cookie: i18n=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT\r\n\r\n");
  EXPECT_EQ(jar.Header(), "session-id=2");
}

}  // namespace
}  // namespace korvelin

namespace korvelin {
namespace {

// Many large bodies at once: each past 1 MiB waits for one of a few places, and every one of
// them comes through whole, in time, with or without a length.
TEST(LargeBodies, ManyLargePagesAtOnceAllComeThroughWhole) {
  // Four runs, plain and TLS each with and without Content-Length, each against a fresh server.
  for (const bool tls : {false, true})
    for (const bool withLength : {true, false}) {
      SCOPED_TRACE(withLength ? "with a length" : "without a length");
      SCOPED_TRACE(tls ? "TLS" : "plain");
      testing::FakeMarketplace server;
      ASSERT_TRUE(server.Ok());
      // A 3 MiB body with a letter every 4096 bytes, 'a' + i % 26, so a lost or swapped block
      // changes the comparison; at i = 4096, 4096 % 26 = 14 gives 'o'.
      std::string page(3 * 1024 * 1024, 'p');
      for (std::size_t i = 0; i < page.size(); i += 4096) page[i] = static_cast<char>('a' + i % 26);
      server.SetProductPage("B0LARGE001", page);
      // Sent uncompressed, so each reply carries the full 3 MiB; without a length the body is sent
      // without Content-Length.
      server.SetProductPageForm(/*compressed=*/false, withLength);
      constexpr int kFetches = 40;
      std::mutex mutex;
      std::condition_variable done;
      int ended = 0;
      int whole = 0;
      const auto started = std::chrono::steady_clock::now();
      for (int i = 0; i < kFetches; ++i) {
        HttpRequest request = BrowserNavigation(
            (tls ? server.TlsBaseUrl() : server.BaseUrl()) + "/dp/B0LARGE001", "en", "");
        request.deadlineMs = 60000;
        // Callbacks take the mutex before counting; whole counts only Ok results whose body equals
        // the page exactly.
        StartFetch(std::move(request), [&](FetchResult result) {
          std::lock_guard lock(mutex);
          ++ended;
          if (result.Ok() && result.body == page) ++whole;
          done.notify_all();
        });
      }
      std::unique_lock lock(mutex);
      // Waits up to 30 s for all 40 callbacks; the predicate also covers a notify that came before
      // the wait began.
      ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return ended == kFetches; }));
      EXPECT_EQ(whole, kFetches);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    }
}

}  // namespace
}  // namespace korvelin
