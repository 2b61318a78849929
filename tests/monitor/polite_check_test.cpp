// How a check treats a marketplace: one request a check once the reviews page sends visitors
// to sign-in, a "slow down" (503, 429) that pauses the marketplace, the causes of a reply
// that gives no price, and the reading of replies off the transfer thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "monitor/engine_test_context.h"
#include "monitor/price_check.h"
#include "monitor/reviews_detour.h"
#include "support/fake_marketplace.h"
#include "support/saved_page.h"

namespace korvelin {
namespace {

using testing::CheckOnce;
using testing::MakeTestEngine;
using testing::SavedPage;
using testing::TestEngine;
using testing::TestRow;
using testing::WithoutStamp;


std::vector<std::string> RequestLines(const testing::FakeMarketplace& m) {
  std::vector<std::string> lines;
  for (const testing::RecordedRequest& request : m.Requests()) lines.push_back(request.requestLine);
  return lines;
}

// Today's marketplaces: the first check learns that the reviews page sends it to sign-in;
// every later check of that marketplace is one request, the product page.
TEST(PoliteCheck, OneRequestACheckOnceTheReviewsPageSendsToSignIn) {
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetProductPage("B0ONE00001", SavedPage("us-2024-sainsmart-relay.html.gz"));
  marketplace.SetProductPage("B0ONE00002", SavedPage("us-2025-instant-pot.html.gz"));
  TestEngine engine = MakeTestEngine(marketplace.HostPort());
  const RowId relay = engine.products().Append(TestRow("继电器", "B0ONE00001", "1", "美国"));
  const RowId pot = engine.products().Append(TestRow("电压力锅", "B0ONE00002", "1", "美国"));

  constexpr int kChecks = 10;
  for (int i = 0; i < kChecks / 2; ++i) {
    CheckOnce(engine, relay);
    CheckOnce(engine, pot);
  }
  EXPECT_EQ(engine.products().RowById(relay)->currentPrice, "8.99");
  EXPECT_EQ(engine.products().RowById(pot)->currentPrice, "99.95");
  const std::vector<std::string> lines = RequestLines(marketplace);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kChecks + 1));  // 1.1 requests a price
  EXPECT_EQ(lines[0], "GET /product-reviews/B0ONE00001 HTTP/1.1");
  for (std::size_t k = 1; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].rfind("GET /dp/", 0), 0u) << lines[k];
  }
  // The product page's cookies are its own; the reviews request sent none it was given.
  EXPECT_EQ(marketplace.Requests()[0].Header("Cookie"), "");
}

// A marketplace whose reviews page carries the price keeps the designed path: one request,
// the reviews page, check after check.
TEST(PoliteCheck, AReviewsPageWithThePriceKeepsTheDesignedPath) {
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetPrice("B00D8V0972", "54,99");
  TestEngine engine = MakeTestEngine(marketplace.HostPort());
  const RowId id = engine.products().Append(TestRow("爱他美1", "B00D8V0972", "60", "德国"));
  for (int i = 0; i < 3; ++i) CheckOnce(engine, id);
  EXPECT_EQ(RequestLines(marketplace),
            std::vector<std::string>(3, "GET /product-reviews/B00D8V0972 HTTP/1.1"));
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "54.99");
}

TEST(ReviewsDetour, AnHourOfProductPagesThenOneTryOfTheReviewsPage) {
  ReviewsDetour detour;
  const std::string us = "us";
  const auto t0 = ReviewsDetour::Clock::time_point{} + std::chrono::hours(5);
  EXPECT_TRUE(detour.AskReviewsPage(us, t0));
  detour.SentToSignIn(us, t0);
  EXPECT_FALSE(detour.AskReviewsPage(us, t0 + std::chrono::minutes(59)));
  EXPECT_TRUE(detour.AskReviewsPage("de", t0));  // other marketplaces are not touched
  // After the hour one check tries; the others go on to the product page meanwhile.
  const auto later = t0 + std::chrono::minutes(61);
  EXPECT_TRUE(detour.AskReviewsPage(us, later));
  EXPECT_FALSE(detour.AskReviewsPage(us, later));
  // The try got no answer: the next check tries.
  detour.TryFailed(us);
  EXPECT_TRUE(detour.AskReviewsPage(us, later));
  // Sign-in again: another hour.
  detour.SentToSignIn(us, later);
  EXPECT_FALSE(detour.AskReviewsPage(us, later + std::chrono::minutes(30)));
  // The reviews page served: it is asked for from then on.
  detour.ReviewsPageServed(us);
  EXPECT_TRUE(detour.AskReviewsPage(us, later + std::chrono::minutes(30)));
  EXPECT_TRUE(detour.AskReviewsPage(us, later + std::chrono::minutes(30)));
}

// A reply that says "slow down" names the cause and pauses the marketplace: 1 minute, or
// what Retry-After asks when that is longer; no request goes out while it lasts.
TEST(PoliteCheck, SlowDownRepliesPauseTheMarketplace) {
  struct Case {
    int status;
    const char* headers;
    const char* pause;
  };
  const Case cases[] = {
      {503, "", "英国 - 网站限制访问，暂停检查1分钟"},
      {429, "Retry-After: 30\r\n", "英国 - 网站限制访问，暂停检查1分钟"},
      {503, "Retry-After: 150\r\n", "英国 - 网站限制访问，暂停检查3分钟"},
      {429, "Retry-After: 7200\r\n", "英国 - 网站限制访问，暂停检查30分钟"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.headers);
    testing::FakeMarketplace marketplace;
    ASSERT_TRUE(marketplace.Ok());
    marketplace.SetProductPage("B0SLOW0001", "unused");  // its reviews page sends to sign-in
    marketplace.SetProductReply("B0SLOW0001", c.status, c.headers);
    TestEngine engine = MakeTestEngine(marketplace.HostPort());
    const RowId id = engine.products().Append(TestRow("茶壶", "B0SLOW0001", "1", "英国"));
    CheckOnce(engine, id);
    const std::vector<std::string> entries = engine.log->Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(WithoutStamp(entries[1]), Ansi("\r\n茶壶 - 超时了！\r\n\r\n"));
    EXPECT_EQ(WithoutStamp(entries[2]), Ansi("\r\n茶壶 - 原因：网站限制访问\r\n\r\n"));
    EXPECT_EQ(WithoutStamp(entries[3]), "\r\n" + Ansi(c.pause) + "\r\n\r\n");
    const std::size_t sent = marketplace.Requests().size();
    CheckOnce(engine, id);
    EXPECT_EQ(marketplace.Requests().size(), sent);
    EXPECT_EQ(engine.log->Entries().size(), 4u);
  }
}

// The cause of each kind of reply without a price, as the check logs it.
TEST(PoliteCheck, EachReplyWithoutAPriceNamesItsCause) {
  struct Case {
    const char* name;
    int status;        // of the product page; 0: its page
    std::string page;  // served at /dp/
    const char* cause;
  };
  const Case cases[] = {
      {"wrong code", 404, "", " - 原因：商品页面不存在（编码可能有误）"},
      {"server error", 500, "", " - 原因：页面上没有价格"},
      {"too large", 0, std::string(static_cast<std::size_t>(kMaxBodyBytes) + 1, 'x'),
       " - 原因：页面过大"},
      {"robot check", 0, SavedPage("br-2026-robot-check.html.gz"), " - 原因：网站要求验证码"},
      {"out of stock", 0, SavedPage("it-2026-out-of-stock.html.gz"), " - 原因：商品暂时无货"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeMarketplace marketplace;
    ASSERT_TRUE(marketplace.Ok());
    marketplace.SetProductPage("B0CAUSE001", c.page);
    if (c.status != 0) marketplace.SetProductReply("B0CAUSE001", c.status);
    TestEngine engine = MakeTestEngine(marketplace.HostPort());
    const RowId id = engine.products().Append(TestRow("产品", "B0CAUSE001", "1", "意大利"));
    CheckOnce(engine, id);
    const std::vector<std::string> entries = engine.log->Entries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(WithoutStamp(entries[2]), Ansi("\r\n产品") + Ansi(c.cause) + "\r\n\r\n");
  }
}

// ReadReply's rules on whole replies: a failed transfer is no reply whatever part of a body
// came, a body over the limit is too large, and the status decides only for a page without a
// price.
TEST(ReadReply, TheTransferAndTheStatusBeforeThePage) {
  const MarketplaceTable table;
  const Marketplace& de = table.MarketplaceFor(Ansi("德国"));
  const std::string priced = testing::PricePage("EUR 5,00");
  struct Case {
    const char* name;
    int curlCode;
    bool tooLarge;
    long status;
    std::string body;
    bool reviewsPage;
    NoPriceCause cause;
    const char* price;
  };
  const Case cases[] = {
      {"complete", 0, false, 200, priced, true, NoPriceCause::kNone, "5.00"},
      {"cut short after the price", 18, false, 200, priced, true, NoPriceCause::kNoReply, ""},
      {"timed out after the price", 28, false, 200, priced, true, NoPriceCause::kNoReply, ""},
      {"too large", 23, true, 200, "", false, NoPriceCause::kTooLarge, ""},
      {"503 with a price is a price", 0, false, 503, priced, true, NoPriceCause::kNone, "5.00"},
      {"503 without", 0, false, 503, "<html>busy</html>", false, NoPriceCause::kThrottled, ""},
      {"429 without", 0, false, 429, "", true, NoPriceCause::kThrottled, ""},
      {"404 product page", 0, false, 404, "<html>x</html>", false, NoPriceCause::kNotFound, ""},
      {"404 reviews page", 0, false, 404, "<html>x</html>", true, NoPriceCause::kNoPriceOnPage, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FetchResult reply;
    reply.curlCode = c.curlCode;
    reply.tooLarge = c.tooLarge;
    reply.httpStatus = c.status;
    reply.body = c.body;
    const PriceReading reading = ReadReply(reply, de, c.reviewsPage);
    EXPECT_EQ(reading.cause, c.cause);
    EXPECT_EQ(reading.priceText, c.price);
  }
}

// The name of the calling thread.
std::string ThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// A log that notes which thread appended each entry.
class ThreadNotingLog : public ActivityLog {
 public:
  void Append(const std::string&) override {
    std::lock_guard lock(mutex_);
    threads_.push_back(ThreadName());
  }
  std::vector<std::string> Threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> threads_;
};

// The reply is read (and the check concluded) on a reader thread, never on the transfer
// engine's, which only moves bytes.
TEST(PoliteCheck, RepliesAreReadOffTheTransferThread) {
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetPrice("B00D8V0972", "54,99");
  marketplace.SetProductPage("B0ONE00001", SavedPage("us-2024-sainsmart-relay.html.gz"));
  TestEngine engine = MakeTestEngine(marketplace.HostPort());
  auto log = std::make_shared<ThreadNotingLog>();
  engine.context->log = log;
  CheckOnce(engine, engine.products().Append(TestRow("a", "B00D8V0972", "1", "德国")));
  CheckOnce(engine, engine.products().Append(TestRow("b", "B0ONE00001", "1", "美国")));
  EXPECT_EQ(log->Threads(), (std::vector<std::string>{"readers", "readers"}));
}

}  // namespace
}  // namespace korvelin
