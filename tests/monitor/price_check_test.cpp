/*
 * Runs the price check end to end. Each test starts a loopback page server or a fake marketplace,
 * builds a test engine pointed at it, appends a product row and runs CheckOnce. It then inspects
 * the log entries, the row, the desktop calls, the ledger and the requests the server saw. Log
 * entries are compared after WithoutStamp removes their stamp, and CheckEntryElapsed checks the
 * form of the first entry and returns its elapsed milliseconds. Threaded tests hold the server's
 * reply while they change shared state (the stop flag, the row list, a second overlapping check)
 * and then release it. After every check RunningCheckCount must be back at 0.
 */
#include "monitor/price_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "common/code_page.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/text.h"
#include "monitor/engine_test_context.h"
#include "support/fake_marketplace.h"
#include "support/loopback_page_server.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace korvelin {
namespace {

using testing::LoopbackPageServer;
using testing::CheckOnce;
using testing::MakeTestEngine;
using testing::PricePage;
using testing::TestEngine;
using testing::TestRow;
using testing::WithoutStamp;

// Pages by path; a path without a page gets an empty body.
LoopbackPageServer::Handler PagesHandler(std::map<std::string, std::string> pages) {
  // The map is moved into the lambda, so the handler owns its pages once the caller's map is gone.
  // An unknown path yields an empty body, which the no-price tests expect to be logged as no
  // reply.
  return [pages = std::move(pages)](const std::string& path) {
    const auto found = pages.find(path);
    return found == pages.end() ? std::string() : found->second;
  };
}

// The check entry: "\r\n" name " - 价格：" price " ---- 耗时:" digits "\r\n\r\n" after the stamp;
// gives the elapsed milliseconds, -1 when the form is wrong.
long long CheckEntryElapsed(const std::string& entry, const std::string& name,
                            const std::string& price) {
  // The log entries are in the ANSI code page, so every fixed piece of the expected head goes
  // through Ansi; the name and price are passed in already in that form.
  const std::string rest = WithoutStamp(entry);
  const std::string head = "\r\n" + name + Ansi(" - 价格：") + price + " ---- " + Ansi("耗时:");
  // Both the head and the four-byte "\r\n\r\n" tail must match. ADD_FAILURE records the mismatch
  // without ending the test, and the -1 also makes the caller's EXPECT_GE(..., 0) fail.
  if (rest.compare(0, head.size(), head) != 0 || !rest.ends_with("\r\n\r\n")) {
    ADD_FAILURE() << "check entry: " << AnsiToUtf8(entry);
    return -1;
  }
  // The elapsed time is whatever lies between the head and the last four bytes; for example, a
  // rest of head + "137\r\n\r\n" gives "137".
  const std::string digits = rest.substr(head.size(), rest.size() - head.size() - 4);
  // This rejects an empty field or any sign, space or letter before std::stoll sees it, so the
  // function only parses a plain run of decimal digits.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    ADD_FAILURE() << "elapsed: " << digits;
    return -1;
  }
  return std::stoll(digits);
}

// One row of the verdict table. The country picks the marketplace and so its decimal rule, marker
// and pagePrice make up the fake page, target goes into the row, and priceText is the normalised
// text expected in the log and the row.
struct VerdictCase {
  const char* label;
  const char* country;
  const char* marker;     // page bytes between class="price" and the price
  const char* pagePrice;  // UTF-8
  const char* target;
  const char* priceText;  // what the log and column 3 get
  // Whether the normalised price is at or below the target. This decides whether the second log
  // entry is written and whether the drop mark is set.
  bool atOrBelow;
};

// Worked cases: on a comma-decimal marketplace "1.299,00" loses its thousands dot and its comma
// becomes a dot, giving "1299.00". That is at or below 1300 but above 1298.99. "12.50" there stays
// "12.50" and is above 12. Text that is not a number, and an empty target, both read as 0, so
// "abc" against "0" is at or below, while 0.01 against an empty target is above.
const VerdictCase kVerdictCases[] = {
    {"equal whole", "美国", ">$", "60", "60", "60", true},
    {"equal with decimals", "美国", ">$", "60.00", "60", "60.00", true},
    {"a cent above", "美国", ">$", "60.01", "60", "60.01", false},
    {"a cent below", "美国", ">$", "59.99", "60", "59.99", true},
    {"decimal comma", "德国", ">EUR ", "54,99", "60", "54.99", true},
    {"thousands dot and decimal comma", "德国", ">EUR ", "1.299,00", "1300", "1299.00", true},
    {"thousands dot above target", "德国", ">EUR ", "1.299,00", "1298.99", "1299.00", false},
    {"two thousands dots", "法国", ">EUR ", "1.234.567,89", "1234567.89", "1234567.89", true},
    {"thousands comma", "美国", ">$", "1,299.00", "1299", "1299.00", true},
    {"thousands comma above target", "美国", ">$", "1,299.00", "1298", "1299.00", false},
    {"dot only on a comma marketplace", "德国", ">EUR ", "12.50", "12", "12.50", false},
    {"spaces kept in the text", "加拿大", ">CDN$ ", "5.00 ", "6", "5.00 ", true},
    {"yen sign read as two question marks", "日本", ">\x81\x8F ", "1,980", "2000", "1980", true},
    {"full-width yuan sign", "中国", ">\xEF\xBF\xA5 ", "99.5", "99", "99.5", false},
    {"not a number reads 0", "美国", ">$", "abc", "0", "abc", true},
    {"empty target reads 0", "美国", ">$", "0.01", "", "0.01", false},
};

// A fixture without state of its own; each instance gets one VerdictCase through GetParam.
class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, LogsWritesRowAndMarks) {
  const VerdictCase& c = GetParam();
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  marketplace.SetPrice("B00TEST", c.pagePrice, c.marker);
  TestEngine engine = MakeTestEngine("127.0.0.1:" + std::to_string(marketplace.Port()));
  // Balloons are switched off, so the desktop fake sees no balloon call from this check.
  engine.settings().SetTicked(Tick::Balloon, false);
  engine.desktop->active = true;
  ProductEntry row = TestRow("爱他美1", "B00TEST", c.target, c.country);
  // "old" lets the test see that the check overwrote the column with the text it read.
  row.currentPrice = "old";
  // The mark starts as the opposite of the expected outcome, so every case proves the check both
  // sets and clears it.
  row.dropMark = c.atOrBelow ? "" : Ansi("√");
  const RowId id = engine.products().Append(row);

  // CheckOnce runs the whole check on this thread, so everything below sees its finished effects.
  CheckOnce(engine, id);

  // The running-check token taken for the fetch has been returned.
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
  const std::vector<std::string> entries = engine.log->Entries();
  // An at-or-below verdict adds the "降价了" entry after the check entry; an above verdict logs the
  // check entry alone.
  ASSERT_EQ(entries.size(), c.atOrBelow ? 2u : 1u);
  EXPECT_GE(CheckEntryElapsed(entries[0], row.name, c.priceText), 0);
  if (c.atOrBelow) {
    EXPECT_EQ(WithoutStamp(entries[1]), "\r\n" + row.name + Ansi(" - 降价了！\r\n\r\n"));
  }
  const ProductEntry after = *engine.products().RowById(id);
  EXPECT_EQ(after.currentPrice, c.priceText);
  EXPECT_EQ(after.dropMark, c.atOrBelow ? Ansi("√") : "");
  // The reviews page carried a price, so the check made that single request and never fetched the
  // product page.
  const auto requests = marketplace.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /product-reviews/B00TEST HTTP/1.1");
}

// gtest names may hold only letters, digits and underscores, so each other byte of the label
// becomes '_': "a cent above" gives "a_cent_above". The cast keeps bytes of multi-byte text
// non-negative for std::isalnum.
INSTANTIATE_TEST_SUITE_P(Pages, VerdictTest, ::testing::ValuesIn(kVerdictCases),
                         [](const auto& info) {
                           std::string name = info.param.label;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// One normalisation case: a country naming the marketplace, the text cut from the page, and the
// text expected back.
struct NormaliseCase {
  const char* country;
  const char* cut;
  const char* expected;
};

TEST(NormalisePriceText, CommaRuleOfEachKindOfMarketplace) {
  const NormaliseCase cases[] = {
      {"德国", "1.299,00", "1299.00"},
      {"德国", "54,99", "54.99"},
      {"意大利", "1.000.000", "1000000"},  // dots grouping a whole number go
      {"荷兰", "1,2,3", "1.2.3"},          // only dots before the last comma go
      {"美国", "1,299.00", "1299.00"},
      {"日本", "1,980", "1980"},
      {"中国", "", ""},
  };
  // Port 1 is never contacted; the engine is built only for its marketplace table, which gives
  // each country's comma rule.
  TestEngine engine = MakeTestEngine("127.0.0.1:1");
  for (const NormaliseCase& c : cases) {
    // Each cut is normalised against the marketplace of its own country. For example, "54,99" on a
    // comma-decimal marketplace gives "54.99", while "1,299.00" on a dot-decimal one gives
    // "1299.00".
    EXPECT_EQ(NormalisePriceText(c.cut, engine.marketplace(c.country)), c.expected)
        << c.country << " " << c.cut;
  }
}

// A page that yields no price, together with the text the check entry still shows as its price.
struct NoPriceCase {
  const char* label;
  std::string page;
  std::string loggedPrice;
};

TEST(PriceCheck, NoPriceLogsBothEntriesAndLeavesTheRow) {
  // The cases are: a misspelled marker, a missing end marker, only spaces after the currency (the
  // spaces are logged as cut but count as no price), and an empty body.
  const NoPriceCase cases[] = {
      {"no marker", "<html><span class=\"prize\">EUR 5,00</span></html>", ""},
      {"no end marker", "<html><span class=\"price\">EUR 5,00", ""},
      {"spaces only", PricePage("EUR    "), "   "},
      {"empty body", "", ""},
  };
  for (const NoPriceCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the reviews path is served. The product page the check falls back to gets an empty
    // body, which produces the third, "no reply" entry.
    LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", c.page}}));
    TestEngine engine = MakeTestEngine(server.HostPort());
    ProductEntry row = TestRow("奶粉", "B01", "60", "德国");
    // The row is given a price and a mark, so the whole-row comparison at the end proves a
    // no-price check changes neither.
    row.currentPrice = "12.00";
    row.dropMark = Ansi("√");
    const RowId id = engine.products().Append(row);

    CheckOnce(engine, id);

    EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
    const std::vector<std::string> entries = engine.log->Entries();
    // The three entries are the check entry, the time-out entry and the cause entry, in that
    // order.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_GE(CheckEntryElapsed(entries[0], row.name, c.loggedPrice), 0);
    EXPECT_EQ(WithoutStamp(entries[1]), "\r\n" + row.name + Ansi(" - 超时了！\r\n\r\n"));
    // The product page (/dp/B01) had an empty reply too.
    EXPECT_EQ(WithoutStamp(entries[2]), "\r\n" + row.name + Ansi(" - 原因：没有收到回复\r\n\r\n"));
    EXPECT_EQ(*engine.products().RowById(id), row);
    // No alert of any kind reaches the desktop when there is no price.
    EXPECT_TRUE(engine.desktop->Calls().empty());
  }
}

TEST(PriceCheck, EveryPriceReadIsRecordedInTheHistoryAndNoPriceRecordsNothing) {
  const struct {
    const char* label;
    std::string page;
    std::size_t records;
  } cases[] = {
      {"above target", PricePage("EUR 60,01"), 1},
      {"at or below target", PricePage("EUR 1.299,00"), 1},
      {"no marker", "<html><span class=\"prize\">EUR 5,00</span></html>", 0},
      {"spaces only", PricePage("EUR    "), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", c.page}}));
    TestEngine engine = MakeTestEngine(server.HostPort());
    // Each case gets its own folder, so records written in one case cannot be counted in the next.
    testing::TempFolder folder("korvelin-check-history");
    // The engine's history is replaced by one stored in the temporary folder; it reports write
    // failures into the engine's log.
    engine.context->history = std::make_shared<PriceHistory>(folder.Path(), engine.log);
    const RowId id = engine.products().Append(TestRow("奶粉", "B01", "60", "德国"));
    // The time taken before the check and the time taken after it bound the Query window, so only
    // this check's record can match.
    const std::int64_t before = UnixMillisNow();

    CheckOnce(engine, id);
    // Flush before Query, so a record still buffered by the check is written and can be found.
    engine.context->history->Flush();

    const auto points =
        engine.context->history->Query("B01", Ansi("德国"), before, UnixMillisNow());
    ASSERT_EQ(points.size(), c.records);
    if (c.records == 1) {
      // The recorded point is the row's new price read as a number; for example, "1299.00" gives
      // 1299.
      EXPECT_EQ(points[0].price, TextToReal(engine.products().RowById(id)->currentPrice));
    }
    EXPECT_FALSE(engine.context->history->Failed());
  }
}

TEST(PriceCheck, AHistoryThatCannotBeWrittenCostsOneLogEntryAndNothingElse) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", PricePage("EUR 60,01")}}));
  TestEngine engine = MakeTestEngine(server.HostPort());
  testing::TempFolder folder("korvelin-check-history");
  const std::string file = PriceHistoryFilePath(folder.Path());
  // 4096 bytes of 'x' at the history file's path make opening it fail as not being a history file.
  ASSERT_TRUE(WriteFileBytes(file, std::string(4096, 'x')));  // not a database
  engine.context->history = std::make_shared<PriceHistory>(folder.Path(), engine.log);
  const RowId id = engine.products().Append(TestRow("奶粉", "B01", "60", "德国"));

  // Two checks with two flushes show that the failure is logged once, not on every write.
  for (int check = 0; check < 2; ++check) {
    CheckOnce(engine, id);
    engine.context->history->Flush();
  }

  // The failed history does not stop the row from taking the price.
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "60.01");
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 3u);  // two check entries, one history entry between them
  EXPECT_GE(CheckEntryElapsed(entries[0], Ansi("奶粉"), "60.01"), 0);
  EXPECT_EQ(WithoutStamp(entries[1]), Ansi("\r\n价格历史无法写入：") + Utf8ToAnsi(file) +
                                          Ansi(" - 不是价格历史文件\r\n\r\n"));
  EXPECT_GE(CheckEntryElapsed(entries[2], Ansi("奶粉"), "60.01"), 0);
}

TEST(PriceCheck, RefusedConnectionCountsAsNoPrice) {
  // A refused connection takes the same path as an empty reply: the same three entries, and the
  // token is returned.
  TestEngine engine = MakeTestEngine(testing::ClosedHostPort());
  const ProductEntry row = TestRow("奶粉", "B01", "60", "德国");
  const RowId id = engine.products().Append(row);
  CheckOnce(engine, id);
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_GE(CheckEntryElapsed(entries[0], row.name, ""), 0);
  EXPECT_EQ(WithoutStamp(entries[1]), "\r\n" + row.name + Ansi(" - 超时了！\r\n\r\n"));
  EXPECT_EQ(WithoutStamp(entries[2]), "\r\n" + row.name + Ansi(" - 原因：没有收到回复\r\n\r\n"));
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
}

TEST(PriceCheck, TimeoutTickBoundsASlowPage) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", PricePage("EUR 5,00")}}));
  // Hold keeps the server from answering until Release, so the page cannot arrive within the
  // one-second limit set below.
  server.Hold();
  TestEngine engine = MakeTestEngine(server.HostPort());
  engine.settings().SetTicked(Tick::Timeout, true);
  engine.settings().SetText(Edit::Timeout, "1");
  const ProductEntry row = TestRow("奶粉", "B01", "60", "德国");
  const RowId id = engine.products().Append(row);

  CheckOnce(engine, id);
  // The reply is released only after the check has given up, so the server thread can finish
  // before the server is destroyed.
  server.Release();

  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 3u);
  // The page never came within the one-second time-out; the entry shows the wait.
  EXPECT_GE(CheckEntryElapsed(entries[0], row.name, ""), 900);
  EXPECT_EQ(WithoutStamp(entries[1]), "\r\n" + row.name + Ansi(" - 超时了！\r\n\r\n"));
  EXPECT_EQ(WithoutStamp(entries[2]), "\r\n" + row.name + Ansi(" - 原因：没有收到回复\r\n\r\n"));
  // With no price read, the row's price stays empty.
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "");
}

// A marketplace that sends the page at once but never ends it (a space every half second):
// with "超时" ticked (T = 2 s) the limit bounds the whole check, and what arrived of a transfer
// that did not end is not read: no reply.
TEST(PriceCheckThreaded, ATricklingPageEndsAtTheCheckLimitAsNoReply) {
  // The handler reads the request's header lines up to the blank one, then sends a header with
  // Connection: close and no length, followed by a full price page. After that it keeps sending a
  // space between ReadSome(500) waits until the server stops or the client closes, so the body
  // never ends.
  auto server = std::make_unique<testing::LoopbackServer>([](testing::Connection& c) {
    std::string line;
    while (c.ReadLine(line) && !line.empty()) {
    }
    if (!c.Write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + PricePage("EUR 5,00"))) return;
    while (!c.Stopping() && !c.PeerClosed()) {
      c.ReadSome(500);
      if (!c.Write(" ")) return;
    }
  });
  TestEngine engine = MakeTestEngine("127.0.0.1:" + std::to_string(server->Port()));
  engine.settings().SetTicked(Tick::Timeout, true);
  engine.settings().SetText(Edit::Timeout, "2");
  const ProductEntry row = TestRow("奶粉", "B01", "60", "德国");
  const RowId id = engine.products().Append(row);

  // The check runs on another thread, so the test can give up after 10 s instead of hanging on a
  // check that never ends.
  std::future<void> check = std::async(std::launch::async, [&] { CheckOnce(engine, id); });
  if (check.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the check had not ended after 10 s";
    server.reset();  // ends the transfer
  }
  // get() waits for the check and rethrows anything it threw.
  check.get();
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 3u);
  const long long elapsed = CheckEntryElapsed(entries[0], row.name, "");
  // Printing the measured time makes the margin against the limit visible in the test output.
  std::printf("trickling page, T=2 s: the check ended after %lld ms\n", elapsed);
  // The check must have lasted about the full 2 s limit, and must have ended within one more
  // second.
  EXPECT_GE(elapsed, 1900);
  EXPECT_LE(elapsed, 3000);  // T + 1 s at most
  EXPECT_EQ(WithoutStamp(entries[2]), "\r\n" + row.name + Ansi(" - 原因：没有收到回复\r\n\r\n"));
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "");
}

// A code with a space and a control byte still makes its request, percent-encoded.
TEST(PriceCheck, ACodeWithASpaceIsRequestedEncoded) {
  // The server answers only the encoded path: the space becomes %20 and the tab becomes %09.
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B0%201%09", PricePage("EUR 7,00")}}));
  TestEngine engine = MakeTestEngine(server.HostPort());
  const RowId id = engine.products().Append(TestRow("奶粉", "B0 1\t", "60", "德国"));
  CheckOnce(engine, id);
  // Exactly one request was made, on the encoded path.
  EXPECT_EQ(server.Paths(), std::vector<std::string>{"/product-reviews/B0%201%09"});
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "7.00");
}

// The time-out is ticked with the edit left at its default; a page that answers at once is still
// read.
TEST(PriceCheck, TimeoutTickStillReadsAPromptPage) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", PricePage("EUR 70,00")}}));
  TestEngine engine = MakeTestEngine(server.HostPort());
  engine.settings().SetTicked(Tick::Timeout, true);
  const RowId id = engine.products().Append(TestRow("奶粉", "B01", "60", "德国"));
  CheckOnce(engine, id);
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "70.00");
  // 70.00 is above the target of 60, so only the check entry is logged.
  EXPECT_EQ(engine.log->Entries().size(), 1u);
}

TEST(PriceCheck, AtOrBelowRaisesTheAlertsOfTheRowsMarketplace) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B0JP", PricePage("?? 1,980")}}));
  TestEngine engine = MakeTestEngine(server.HostPort());
  engine.settings().SetTicked(Tick::OpenPage, true);
  engine.desktop->active = true;
  const RowId id = engine.products().Append(TestRow("日本产品", "B0JP", "2000", "日本"));

  CheckOnce(engine, id);

  const auto opened = engine.desktop->Calls("open");
  ASSERT_EQ(opened.size(), 1u);
  // The opened link is built from the engine's host and port with the /gp/product/ path and the
  // row's code.
  EXPECT_EQ(opened[0].text, "http://" + server.HostPort() + "/gp/product/B0JP");
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "1980");
  // The ledger now starts with the key this alert claimed, made of the row's name followed by
  // "_链接|".
  EXPECT_EQ(engine.ledger().Text().substr(0, Ansi("日本产品_链接|").size()),
            Ansi("日本产品_链接|"));
}

TEST(PriceCheck, AboveTargetRaisesNothing) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", PricePage("EUR 60,01")}}));
  TestEngine engine = MakeTestEngine(server.HostPort());
  engine.settings().SetTicked(Tick::OpenPage, true);
  engine.desktop->visible = false;  // a hidden window would get a balloon on any alert
  const RowId id = engine.products().Append(TestRow("奶粉", "B01", "60", "德国"));
  CheckOnce(engine, id);
  // 60.01 is above 60, so there are no desktop calls and no ledger key, even with OpenPage ticked.
  EXPECT_TRUE(engine.desktop->Calls().empty());
  EXPECT_EQ(engine.ledger().Text(), "");
}

TEST(PriceCheckThreaded, StopDuringTheFetchStillLogsAndWritesButRaisesNoAlert) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", PricePage("EUR 50,00")}}));
  server.Hold();
  TestEngine engine = MakeTestEngine(server.HostPort());
  engine.settings().SetTicked(Tick::OpenPage, true);
  engine.settings().SetTicked(Tick::Sms, true);
  engine.settings().SetTicked(Tick::MailAlerts, true);
  engine.desktop->visible = true;
  engine.desktop->active = false;  // a balloon would show while monitoring runs
  const ProductEntry row = TestRow("奶粉", "B01", "60", "德国");
  const RowId id = engine.products().Append(row);

  std::thread check([&] { CheckOnce(engine, id); });
  // Once the request has arrived, the check is inside its fetch and still holds its token.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 1);
  // The stop is set while the reply is held, so the check finishes after monitoring has stopped.
  engine.context->MonitoringStopped = 1;
  server.Release();
  check.join();

  const std::vector<std::string> entries = engine.log->Entries();
  // Logging and writing the row go on after the stop; only the alerts are held back.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_GE(CheckEntryElapsed(entries[0], row.name, "50.00"), 0);
  EXPECT_EQ(WithoutStamp(entries[1]), "\r\n" + row.name + Ansi(" - 降价了！\r\n\r\n"));
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "50.00");
  EXPECT_EQ(engine.products().RowById(id)->dropMark, Ansi("√"));
  // With OpenPage, Sms and MailAlerts ticked, no desktop call and no ledger key show that every
  // alert was skipped.
  EXPECT_TRUE(engine.desktop->Calls().empty());
  EXPECT_EQ(engine.ledger().Text(), "");
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
}

TEST(PriceCheckThreaded, ARowDeletedDuringTheFetchGetsNoWriteAndNoOtherRowIsTouched) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B02", PricePage("EUR 50,00")}}));
  server.Hold();
  TestEngine engine = MakeTestEngine(server.HostPort());
  // The neighbouring rows on each side show that the late write does not land by position on a row
  // that moved into the removed row's place.
  engine.products().Append(TestRow("第一", "B01", "60", "德国"));
  const RowId id = engine.products().Append(TestRow("第二", "B02", "60", "德国"));
  engine.products().Append(TestRow("第三", "B03", "60", "德国"));

  std::thread check([&] { CheckOnce(engine, id); });
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
  // The row is removed while its reply is held.
  ASSERT_TRUE(engine.products().RemoveAt(engine.products().IndexOf(id)));
  // A snapshot of the remaining rows, for comparison after the check ends.
  const std::vector<ProductEntry> before = engine.products().Rows();
  server.Release();
  check.join();

  // The remaining rows are exactly as they were before the check finished.
  EXPECT_EQ(engine.products().Rows(), before);
  EXPECT_EQ(engine.products().IndexOf(id), -1);
  // The check itself went on: it logged its price and verdict.
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_GE(CheckEntryElapsed(entries[0], Ansi("第二"), "50.00"), 0);
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
}

// Two checks of one row overlap and the older one ends last: the row keeps what the newer
// one wrote. The older check still logs what it found.
TEST(PriceCheckThreaded, AnOlderCheckEndingLastDoesNotOverwriteTheNewerPrice) {
  // The promise keeps the first reply blocked. requests counts arrivals. firstHeld is set just
  // before the handler blocks, so the test knows the older check is waiting.
  std::promise<void> releaseFirst;
  std::shared_future<void> firstReleased = releaseFirst.get_future().share();
  std::atomic<int> requests{0};
  std::atomic<bool> firstHeld{false};
  LoopbackPageServer server([&](const std::string&) {
    // fetch_add returns the count before this request, so only the very first request blocks and
    // gets 20,00; every later one gets 10,00 at once.
    if (requests.fetch_add(1) == 0) {
      firstHeld.store(true);
      firstReleased.wait();
      return PricePage("EUR 20,00");
    }
    return PricePage("EUR 10,00");
  });
  TestEngine engine = MakeTestEngine(server.HostPort());
  const RowId id = engine.products().Append(TestRow("奶粉", "B01", "15", "德国"));

  std::thread older([&] { CheckOnce(engine, id); });
  // The newer check starts once the older one's reply is held (not only once its request
  // arrived: on a busy machine the newer request could reach the page first).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop polls every millisecond for at most 10 s; the assertion below fails the test if the
  // first reply was never held.
  while (!firstHeld.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(firstHeld.load());
  CheckOnce(engine, id);  // the newer check, ending first
  // 10.00 is at or below the target of 15, so the newer check writes its price and sets the mark.
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "10.00");
  EXPECT_EQ(engine.products().RowById(id)->dropMark, Ansi("√"));
  releaseFirst.set_value();
  older.join();

  // The older check read 20.00 but finished last, so the row keeps the newer 10.00 and its mark.
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "10.00");
  EXPECT_EQ(engine.products().RowById(id)->dropMark, Ansi("√"));
  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_EQ(entries.size(), 3u);  // newer: check entry and 降价了; older: check entry
  EXPECT_GE(CheckEntryElapsed(entries[2], Ansi("奶粉"), "20.00"), 0);

  // Checks that do not overlap write in turn.
  CheckOnce(engine, id);
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "10.00");
  // 30.00 is above 15, so this check replaces the price and clears the mark.
  server.SetHandler([](const std::string&) { return PricePage("EUR 30,00"); });
  CheckOnce(engine, id);
  EXPECT_EQ(engine.products().RowById(id)->currentPrice, "30.00");
  EXPECT_EQ(engine.products().RowById(id)->dropMark, "");
}

// A check that began before a stop claims no ledger key, even when monitoring was started
// again by the time it reaches its alerts: the key would hold the next run's alert back.
TEST(PriceCheckThreaded, ACheckBegunBeforeAStopClaimsNoKeyAfterIt) {
  LoopbackPageServer server(PagesHandler({{"/product-reviews/B01", PricePage("EUR 50,00")}}));
  server.Hold();
  TestEngine engine = MakeTestEngine(server.HostPort());
  engine.settings().SetTicked(Tick::OpenPage, true);
  engine.settings().SetTicked(Tick::Sound, true);
  const RowId id = engine.products().Append(TestRow("奶粉", "B01", "60", "德国"));

  std::thread check([&] { CheckOnce(engine, id); });
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
  // The ledger is cleared and the flag set and reset while the fetch is held, as a stop followed
  // by a restart.
  engine.ledger().Clear();  // stop (the ledger emptied) ...
  engine.context->MonitoringStopped = 1;
  engine.context->MonitoringStopped = 0;  // ... and start again
  server.Release();
  check.join();

  // The row is still written after the stop: the mark is set for 50.00 against 60.
  EXPECT_EQ(engine.products().RowById(id)->dropMark, Ansi("√"));
  // An empty ledger and no open or play calls show that the early check claimed no key and raised
  // no alert.
  EXPECT_EQ(engine.ledger().Text(), "");
  EXPECT_TRUE(engine.desktop->Calls("open").empty());
  EXPECT_TRUE(engine.desktop->Calls("play").empty());

  // A check begun after the start claims as usual.
  CheckOnce(engine, id);
  // The new check finds no stale key, so it opens the page and claims its key.
  EXPECT_EQ(engine.desktop->Calls("open").size(), 1u);
  EXPECT_NE(engine.ledger().Text(), "");
}

TEST(PriceCheck, ARowGoneBeforeTheStartIsNotChecked) {
  LoopbackPageServer server(PagesHandler({}));
  TestEngine engine = MakeTestEngine(server.HostPort());
  const RowId id = engine.products().Append(TestRow("奶粉", "B01", "60", "德国"));
  // Clearing the list before the check means the id no longer names any row.
  engine.products().Clear();
  CheckOnce(engine, id);
  // A missing row ends the check before anything is logged, requested or counted.
  EXPECT_TRUE(engine.log->Entries().empty());
  EXPECT_TRUE(server.Paths().empty());
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
}

TEST(RunningCheckToken, TakesUpToTheBoundAndGivesBackOnce) {
  TestEngine engine = MakeTestEngine("127.0.0.1:1");
  std::vector<RunningCheckToken> tokens;
  for (int i = 0; i < 3; ++i) {
    // Each TryTake with a bound of 3 succeeds while fewer than 3 tokens are held.
    RunningCheckToken token = RunningCheckToken::TryTake(engine.context, 3);
    ASSERT_TRUE(token.held());
    tokens.push_back(std::move(token));
  }
  // A fourth take is refused and leaves the count at 3.
  EXPECT_FALSE(RunningCheckToken::TryTake(engine.context, 3).held());
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 3);
  // Moving a token leaves its source holding nothing.
  RunningCheckToken moved = std::move(tokens[0]);
  EXPECT_FALSE(tokens[0].held());
  // A second Return on the same token gives nothing back: 3 becomes 2, not 1.
  moved.Return();
  moved.Return();
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 2);
  // Destroying the remaining tokens returns the two still held, while the moved-from one gives
  // nothing back, so the count reaches 0.
  tokens.clear();
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
}

}  // namespace
}  // namespace korvelin
