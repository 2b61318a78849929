// The check's second request: the product page of today, when the reviews page gives no price.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/code_page.h"
#include "monitor/captcha_pause.h"
#include "monitor/engine_test_context.h"
#include "support/loopback_page_server.h"
#include "monitor/price_check.h"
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


TEST(ProductPageCheck, SignInRedirectThenTheProductPageOverTlsWithBrowserHeaders) {
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetProductPage("B0TLS00001", SavedPage("us-2024-sainsmart-relay.html.gz"));
  TestEngine engine = MakeTestEngine(marketplace.HostPort(), marketplace.TlsHostPort());
  const RowId id = engine.products().Append(TestRow("继电器", "B0TLS00001", "5", "美国"));

  CheckOnce(engine, id);
  CheckOnce(engine, id);

  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 2u);  // two checks, one entry each: 8.99 is above 5
  for (const std::string& entry : entries) {
    EXPECT_TRUE(WithoutStamp(entry).starts_with(Ansi("\r\n继电器 - 价格：8.99 ---- 耗时:")))
        << AnsiToUtf8(entry);
  }
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "8.99");
  EXPECT_EQ(engine.products().RowById(id)->dropMark, "");

  // The first check: the reviews page's redirect to sign-in is not followed, the product page
  // comes next; the second check asks for the product page alone.
  const auto requests = marketplace.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].requestLine, "GET /product-reviews/B0TLS00001 HTTP/1.1");
  EXPECT_FALSE(requests[0].tls);
  const testing::RecordedRequest& product = requests[1];
  EXPECT_EQ(product.requestLine, "GET /dp/B0TLS00001 HTTP/1.1");
  EXPECT_TRUE(product.tls);
  // A desktop Firefox's navigation, header by header, in its order; no reviews cookie.
  const std::string tlsHost = marketplace.TlsHostPort();
  EXPECT_EQ(product.headerBlock,
            "Host: " + tlsHost + "\r\nUser-Agent: " + kBrowserAgent +
                "\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                "Accept-Language: en-US,en;q=0.9\r\nAccept-Encoding: " +
                DecodableEncodings() +
                "\r\nConnection: keep-alive\r\nUpgrade-Insecure-Requests: 1\r\n"
                "Sec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Site: none\r\n"
                "Priority: u=0, i\r\n");
  // The second check's product page carries the cookie the first one was given.
  EXPECT_EQ(requests[2].requestLine, "GET /dp/B0TLS00001 HTTP/1.1");
  EXPECT_EQ(requests[2].Header("Cookie"), "session-id=B0TLS00001") << requests[2].headerBlock;
}

TEST(ProductPageCheck, CaptchaGivesTheCauseAndPausesTheMarketplace) {
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetProductPage("B0CAPTCHA1", SavedPage("br-2026-robot-check.html.gz"));
  marketplace.SetPrice("B0OTHER001", "7,50");  // a reviews page that still carries the marker
  TestEngine engine = MakeTestEngine(marketplace.HostPort());
  const RowId blocked = engine.products().Append(TestRow("奶粉", "B0CAPTCHA1", "60", "德国"));
  const RowId other = engine.products().Append(TestRow("奶粉2", "B0OTHER001", "60", "德国"));
  const RowId elsewhere = engine.products().Append(TestRow("奶粉3", "B0OTHER001", "60", "法国"));

  CheckOnce(engine, blocked);
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(WithoutStamp(entries[1]), Ansi("\r\n奶粉 - 超时了！\r\n\r\n"));
  EXPECT_EQ(WithoutStamp(entries[2]), Ansi("\r\n奶粉 - 原因：网站要求验证码\r\n\r\n"));
  EXPECT_EQ(WithoutStamp(entries[3]), Ansi("\r\n德国 - 网站要求验证码，暂停检查1分钟\r\n\r\n"));
  const std::size_t requestsAfterCaptcha = marketplace.Requests().size();
  EXPECT_EQ(requestsAfterCaptcha, 2u);

  // While the pause runs, no check of that marketplace sends anything or logs anything.
  CheckOnce(engine, blocked);
  CheckOnce(engine, other);
  EXPECT_EQ(marketplace.Requests().size(), requestsAfterCaptcha);
  EXPECT_EQ(engine.log->Entries().size(), 4u);
  EXPECT_EQ(engine.products().RowById(other)->currentPrice, "");
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);

  // Another marketplace is not held back.
  CheckOnce(engine, elsewhere);
  EXPECT_EQ(engine.products().RowById(elsewhere)->currentPrice, "7.50");
}

TEST(CaptchaPause, DoublesUpTo30MinutesAndEndsWithTheFirstOtherReply) {
  CaptchaPause pause;
  const std::string de = Ansi("德国");
  auto at = CaptchaPause::Clock::time_point{} + std::chrono::hours(1);
  std::vector<int> minutes;
  for (int i = 0; i < 7; ++i) {
    EXPECT_FALSE(pause.Paused(de, at));
    minutes.push_back(pause.OnCaptcha(de, at));
    EXPECT_TRUE(pause.Paused(de, at));
    // A captcha seen by a check that was already under way adds nothing.
    EXPECT_EQ(pause.OnCaptcha(de, at + std::chrono::seconds(1)), 0);
    at += std::chrono::minutes(minutes.back());
  }
  EXPECT_EQ(minutes, (std::vector<int>{1, 2, 4, 8, 16, 30, 30}));
  EXPECT_FALSE(pause.Paused(Ansi("法国"), at));
  // A check that was under way when the pause began ends nothing with its good reply.
  EXPECT_EQ(pause.OnCaptcha(de, at), 30);
  pause.OnOtherReply(de, at - std::chrono::seconds(1));
  EXPECT_TRUE(pause.Paused(de, at));
  pause.OnOtherReply(de, at);
  EXPECT_FALSE(pause.Paused(de, at));
  EXPECT_EQ(pause.OnCaptcha(de, at), 1);
}

TEST(ProductPageCheck, TheTimeoutLimitBoundsBothRequestsTogether) {
  // The reviews page answers at once with the sign-in page; the product page's host takes
  // the connection and never answers.
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetProductPage("B0SLOW0001", "unused");
  testing::LoopbackSocket hanging;
  hanging.Listen(16);
  TestEngine engine = MakeTestEngine(marketplace.HostPort(), hanging.HostPort());
  engine.settings().SetTicked(Tick::Timeout, true);
  engine.settings().SetText(Edit::Timeout, "2");
  const RowId id = engine.products().Append(TestRow("奶粉", "B0SLOW0001", "60", "德国"));

  const auto started = std::chrono::steady_clock::now();
  CheckOnce(engine, id);
  const auto took = std::chrono::steady_clock::now() - started;

  // Without the whole-check limit the product page would wait for the 60 s stall guard.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(WithoutStamp(entries[2]), Ansi("\r\n奶粉 - 原因：没有收到回复\r\n\r\n"));
}

// Checks run side by side: one whose product page hangs holds up no other check.
TEST(ProductPageCheck, AHangingProductPageHoldsUpNoOtherCheck) {
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetProductPage("B0HANG0001", "unused");  // its reviews page sends to sign-in
  marketplace.SetPrice("B0QUICK001", "7,50");
  testing::LoopbackSocket hanging;  // the product page's host: takes connections, never answers
  hanging.Listen(16);
  TestEngine engine = MakeTestEngine(marketplace.HostPort(), hanging.HostPort());
  engine.settings().SetTicked(Tick::Timeout, true);
  engine.settings().SetText(Edit::Timeout, "20");
  const RowId hangs = engine.products().Append(TestRow("奶粉", "B0HANG0001", "1", "德国"));
  // Another marketplace: 德国's checks go to the (hanging) product page once it sent one to
  // sign-in.
  const RowId quick = engine.products().Append(TestRow("奶粉2", "B0QUICK001", "1", "法国"));

  StartCheck(engine.context, hangs, RunningCheckToken());
  const auto reviewsSeen = [&] { return !marketplace.Requests().empty(); };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reviewsSeen() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(reviewsSeen());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its product page goes out

  StartCheck(engine.context, quick, RunningCheckToken());
  engine.log->WaitForEntries(1, std::chrono::seconds(5));
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(WithoutStamp(entries[0]).starts_with(Ansi("\r\n奶粉2 - 价格：7.50 ---- 耗时:")))
      << AnsiToUtf8(entries[0]);
  EXPECT_EQ(engine.products().RowById(quick)->currentPrice, "7.50");
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 1);  // the hanging one still runs

  hanging.Close();  // resets its connection: that check ends without a price
  ASSERT_TRUE(engine.WaitUntilIdle(std::chrono::seconds(30)));
  EXPECT_EQ(engine.products().RowById(hangs)->currentPrice, "");
}

}  // namespace
}  // namespace korvelin
