#include "monitor/monitor_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/code_page.h"
#include "monitor/engine_test_context.h"
#include "monitor/price_check.h"
#include "support/loopback_page_server.h"

namespace korvelin {
namespace {

using testing::LoopbackPageServer;
using testing::LoopbackSocket;
using testing::MakeTestEngine;
using testing::PricePage;
using testing::TestEngine;
using testing::TestRow;
using testing::WithoutStamp;

// One ordered record of everything the scheduler does to its widgets, the log and the ledger.
using Sequence = testing::TextRecord;

class RecordingControls : public SchedulerControls {
 public:
  explicit RecordingControls(Sequence& sequence) : sequence_(sequence) {}
  void SetTickTimerPeriod(int ms) override { sequence_.Add("tick " + std::to_string(ms)); }
  void SetSweepTimerPeriod(int ms) override { sequence_.Add("sweep " + std::to_string(ms)); }
  void SetStartEnabled(bool on) override { sequence_.Add(on ? "start on" : "start off"); }
  void SetStopEnabled(bool on) override { sequence_.Add(on ? "stop on" : "stop off"); }
  void SetRunningCountCaption(const std::string& caption) override {
    sequence_.Add("caption " + caption);
  }

 private:
  Sequence& sequence_;
};

class SequenceLog : public ActivityLog {
 public:
  explicit SequenceLog(Sequence& sequence) : sequence_(sequence) {}
  void Append(const std::string& entry) override { sequence_.Add("log " + WithoutStamp(entry)); }

 private:
  Sequence& sequence_;
};

// The checks the last tick started, once its launcher has finished; -1 when it never does.
int StartedByLastTick(const MonitorScheduler& scheduler) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (const std::optional<int> started = scheduler.LastTickStarted()) return *started;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

struct SchedulerRig {
  Sequence sequence;
  RecordingControls controls{sequence};
  TestEngine engine;
  std::unique_ptr<MonitorScheduler> scheduler;

  // Checks log into the rig's record: the rig goes only once they have ended, whatever way
  // the test ended.
  ~SchedulerRig() { engine.WaitUntilIdle(); }
  explicit SchedulerRig(const std::string& hostPort) : engine(MakeTestEngine(hostPort)) {
    engine.context->log = std::make_shared<SequenceLog>(sequence);
    engine.ledger().SetListener(
        [this](const std::string& text) { sequence.Add("ledger " + text); });
    scheduler = std::make_unique<MonitorScheduler>(engine.context, controls);
  }
};

TEST(MonitorScheduler, StartStepsInOrderWithTheFrequencyAsTyped) {
  struct Case {
    const char* typed;
    int period;
  };
  const Case cases[] = {{"5", 5000}, {"0", 0},     {"", 0},         {"-3", -3000},
                        {"abc", 0},  {" 7", 7000}, {"１２", 12000}, {"99999999", INT_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SchedulerRig rig("127.0.0.1:1");
    rig.engine.settings().SetText(Edit::Frequency, Ansi(c.typed));
    rig.engine.context->MonitoringStopped = 1;
    rig.engine.ledger().SetText("kept_报警|1\r\n");
    const std::size_t before = rig.sequence.Items().size();

    rig.scheduler->StartMonitoring();

    std::vector<std::string> steps = rig.sequence.Items();
    steps.erase(steps.begin(), steps.begin() + before);
    const std::vector<std::string> expected = {
        "sweep 4000", "start off", "stop on",
        "log \r\n" + Ansi(c.typed) + Ansi("秒后进行监控~\r\n"), "tick " + std::to_string(c.period)};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(rig.engine.context->MonitoringStopped.load(), 0);
    EXPECT_EQ(rig.engine.ledger().Text(), "kept_报警|1\r\n");  // not cleared on start
  }
}

TEST(MonitorScheduler, StopStepsInOrder) {
  SchedulerRig rig("127.0.0.1:1");
  rig.scheduler->StartMonitoring();
  rig.engine.ledger().Add(Ansi("奶粉_报警|"));
  const std::size_t before = rig.sequence.Items().size();

  rig.scheduler->StopMonitoring();

  std::vector<std::string> steps = rig.sequence.Items();
  steps.erase(steps.begin(), steps.begin() + before);
  const std::vector<std::string> expected = {
      "sweep 0", "ledger ",  "log " + Ansi("监控停止\r\n仍有线程在工作中，整等待停止...\r\n"),
      "tick 0",  "start on", "stop off"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(rig.engine.context->MonitoringStopped.load(), 1);
  EXPECT_EQ(rig.engine.ledger().Text(), "");
}

TEST(MonitorScheduler, ShowRunningCountCaption) {
  SchedulerRig rig("127.0.0.1:1");
  rig.scheduler->ShowRunningCount();
  rig.engine.context->RunningCheckCount = 12;
  rig.scheduler->ShowRunningCount();
  rig.engine.context->RunningCheckCount = 0;
  const std::vector<std::string> expected = {"caption " + Ansi("当前监控数：0"),
                                             "caption " + Ansi("当前监控数：12")};
  EXPECT_EQ(rig.sequence.Items(), expected);
}

TEST(MonitorSchedulerThreaded, TickChecksEveryTickedRowOnItsOwnThread) {
  LoopbackPageServer server([](const std::string& path) {
    return PricePage("EUR " + path.substr(path.rfind('/') + 1) + ",00");
  });
  TestEngine engine = MakeTestEngine(server.HostPort());
  Sequence sequence;
  RecordingControls controls(sequence);
  MonitorScheduler scheduler(engine.context, controls);
  const RowId a = engine.products().Append(TestRow("一", "11", "5", "德国", true));
  const RowId b = engine.products().Append(TestRow("二", "22", "5", "德国", false));
  const RowId c = engine.products().Append(TestRow("三", "33", "5", "德国", true));

  scheduler.MonitoringTick();
  EXPECT_EQ(StartedByLastTick(scheduler), 2);
  ASSERT_TRUE(engine.WaitUntilIdle());

  EXPECT_EQ(engine.products().RowById(a)->currentPrice, "11.00");
  EXPECT_EQ(engine.products().RowById(b)->currentPrice, "");
  EXPECT_EQ(engine.products().RowById(c)->currentPrice, "33.00");
  EXPECT_EQ(engine.log->Entries().size(), 2u);

  // No ticked rows: the tick starts nothing.
  engine.products().SetAllMonitored(false);
  scheduler.MonitoringTick();
  EXPECT_EQ(StartedByLastTick(scheduler), 0);
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 0);
}

TEST(MonitorSchedulerThreaded, NoCheckStartsAfterAStop) {
  LoopbackPageServer server([](const std::string&) { return PricePage("EUR 1,00"); });
  TestEngine engine = MakeTestEngine(server.HostPort());
  Sequence sequence;
  RecordingControls controls(sequence);
  MonitorScheduler scheduler(engine.context, controls);
  for (int i = 0; i < 50; ++i) engine.products().Append(TestRow("产品", "1", "5", "德国"));
  scheduler.StopMonitoring();
  scheduler.MonitoringTick();  // a tick already queued when the stop came
  EXPECT_EQ(StartedByLastTick(scheduler), 0);
  EXPECT_TRUE(server.Paths().empty());
}

// The bound entries of a log, without their date-time stamps.
std::vector<std::string> BoundEntries(const testing::MemoryLog& log) {
  std::vector<std::string> found;
  for (const std::string& entry : log.Entries()) {
    if (entry.find(Ansi("上限")) != std::string::npos) found.push_back(WithoutStamp(entry));
  }
  return found;
}

std::string BoundEntry(int left) {
  return Ansi("\r\n当前监控数已达上限256，还有") + std::to_string(left) +
         Ansi("个产品留到下次检查\r\n\r\n");
}

// Waits, at most 30 s, until `done()` holds.
template <class Done>
bool WaitFor(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(MonitorSchedulerThreaded, AtMost256ChecksRunAtOnceAndATickStartsTheRestAsTheyEnd) {
  // A listener that never accepts: every check hangs in its fetch until the listener closes,
  // which resets the waiting connections (the time-out ends them in any case).
  LoopbackSocket hanging;
  hanging.Listen(1024);
  TestEngine engine = MakeTestEngine(hanging.HostPort());
  engine.settings().SetTicked(Tick::Timeout, true);
  engine.settings().SetText(Edit::Timeout, "20");
  Sequence sequence;
  RecordingControls controls(sequence);
  MonitorScheduler scheduler(engine.context, controls);
  for (int i = 0; i < 300; ++i) {
    engine.products().Append(TestRow("产品", std::to_string(i).c_str(), "5", "德国"));
  }
  std::atomic<bool> watching{true};
  std::atomic<int> most{0};
  std::thread watch([&] {
    while (watching.load()) {
      most.store(std::max(most.load(), engine.context->RunningCheckCount.load()));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  // The first 256 rows start; the tick waits for room for the other 44.
  scheduler.MonitoringTick();
  ASSERT_TRUE(WaitFor([&] { return engine.context->RunningCheckCount.load() == 256; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(engine.context->RunningCheckCount.load(), 256);
  EXPECT_FALSE(scheduler.LastTickStarted());
  EXPECT_TRUE(BoundEntries(*engine.log).empty());

  // The next tick comes before any check has ended: the 44 are left to it, and it finds no
  // room for any row before the third tick comes.
  scheduler.MonitoringTick();
  ASSERT_TRUE(WaitFor([&] { return BoundEntries(*engine.log).size() == 1; }));
  scheduler.MonitoringTick();
  ASSERT_TRUE(WaitFor([&] { return BoundEntries(*engine.log).size() == 2; }));
  EXPECT_EQ(BoundEntries(*engine.log), (std::vector<std::string>{BoundEntry(44), BoundEntry(300)}));

  // The checks end (the port refuses now), and the third tick starts every row as they do.
  hanging.Close();
  EXPECT_EQ(StartedByLastTick(scheduler), 300);
  ASSERT_TRUE(engine.WaitUntilIdle(std::chrono::seconds(60)));
  watching.store(false);
  watch.join();
  EXPECT_EQ(most.load(), MonitorScheduler::kMaxRunningChecks);
  // Every started check logged its three entries (no price: the connection was reset, the
  // product page refused; then the cause), and the first two ticks one bound entry each.
  const std::size_t expectedEntries = 3u * (256u + 300u) + 2u;
  engine.log->WaitForEntries(expectedEntries, std::chrono::seconds(10));
  const std::vector<std::string> entries = engine.log->Entries();
  EXPECT_EQ(entries.size(), expectedEntries);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string()), 0);
  EXPECT_EQ(BoundEntries(*engine.log).size(), 2u);
}

// A scheduler over ticked rows with the codes 0, 1, 2 ... against a marketplace that holds
// its replies until released. The test holds places of the bound of running checks itself
// and makes room a piece at a time, so that a tick starts exactly as many checks as it is
// given.
struct HeldRoomRig {
  LoopbackPageServer server{[](const std::string&) { return PricePage("EUR 1,00"); }};
  TestEngine engine = MakeTestEngine(server.HostPort());
  Sequence sequence;
  RecordingControls controls{sequence};
  MonitorScheduler scheduler{engine.context, controls};
  std::vector<RunningCheckToken> room;  // the places of the bound the test holds

  explicit HeldRoomRig(int rows) {
    server.Hold();
    for (int i = 0; i < rows; ++i) {
      engine.products().Append(TestRow("产品", std::to_string(i).c_str(), "0", "德国"));
    }
  }
  // The test holds every place of the bound but `free`.
  void HoldAllBut(int free) {
    while (static_cast<int>(room.size()) < MonitorScheduler::kMaxRunningChecks - free) {
      room.push_back(RunningCheckToken::Take(engine.context));
    }
  }
  void MakeRoom(int count) {
    for (int i = 0; i < count; ++i) room.pop_back();
  }
};

// With the bound full, the rows after it are not starved: a tick begins with the first row
// the last one left, goes on to the end and round to the rows before it; a row that went
// away in between hands its turn to the next ticked row.
TEST(MonitorSchedulerThreaded, ATickGoesOnWhereTheBoundStoppedTheLastOne) {
  constexpr int kRows = 300;
  HeldRoomRig rig(kRows);
  LoopbackPageServer& server = rig.server;
  MonitorScheduler& scheduler = rig.scheduler;
  const testing::MemoryLog& log = *rig.engine.log;
  rig.HoldAllBut(0);
  // Codes of the requests that arrived from index `from` on, sorted.
  const auto codesFrom = [&](std::size_t from) {
    std::vector<int> codes;
    const std::vector<std::string> paths = server.Paths();
    for (std::size_t i = from; i < paths.size(); ++i) {
      codes.push_back(std::stoi(paths[i].substr(paths[i].rfind('/') + 1)));
    }
    std::sort(codes.begin(), codes.end());
    return codes;
  };
  const auto range = [](int first, int last) {  // first..last inclusive, sorted
    std::vector<int> codes;
    for (int i = first; i <= last; ++i) codes.push_back(i);
    return codes;
  };

  scheduler.MonitoringTick();
  rig.MakeRoom(100);
  ASSERT_TRUE(server.WaitForRequests(100, std::chrono::seconds(30)));
  EXPECT_EQ(codesFrom(0), range(0, 99));

  // The row to begin with (100) goes away; the next tick leaves 200 rows of the first one
  // and begins with 101.
  ASSERT_TRUE(rig.engine.products().RemoveAt(100));
  scheduler.MonitoringTick();
  ASSERT_TRUE(WaitFor([&] { return BoundEntries(log).size() == 1; }));
  rig.MakeRoom(150);
  ASSERT_TRUE(server.WaitForRequests(250, std::chrono::seconds(30)));
  EXPECT_EQ(codesFrom(100), range(101, 250));

  // The third tick leaves 251..299 and 0..99 of the second one, 149 rows, and begins with
  // 251; once the checks end it goes round the whole list.
  scheduler.MonitoringTick();
  ASSERT_TRUE(WaitFor([&] { return BoundEntries(log).size() == 2; }));
  EXPECT_EQ(BoundEntries(log), (std::vector<std::string>{BoundEntry(200), BoundEntry(149)}));
  rig.MakeRoom(1);
  ASSERT_TRUE(server.WaitForRequests(251, std::chrono::seconds(30)));
  EXPECT_EQ(server.Paths().at(250), "/product-reviews/251");
  rig.room.clear();
  server.Release();
  EXPECT_EQ(StartedByLastTick(scheduler), kRows - 1);
  ASSERT_TRUE(rig.engine.WaitUntilIdle(std::chrono::seconds(60)));
  std::vector<int> all = range(0, 99);
  for (int code : range(101, 299)) all.push_back(code);
  EXPECT_EQ(codesFrom(250), all);
}

// A stop ends a tick that waits for room: it starts nothing more and leaves no rows for a
// next tick (the next run begins with the first row).
TEST(MonitorSchedulerThreaded, AStopEndsATickWaitingForRoom) {
  HeldRoomRig rig(10);
  LoopbackPageServer& server = rig.server;
  MonitorScheduler& scheduler = rig.scheduler;
  rig.engine.settings().SetText(Edit::Frequency, "1");  // the starts 100 ms apart
  rig.HoldAllBut(3);
  scheduler.StartMonitoring();
  scheduler.MonitoringTick();
  ASSERT_TRUE(server.WaitForRequests(3, std::chrono::seconds(10)));
  scheduler.StopMonitoring();
  EXPECT_EQ(StartedByLastTick(scheduler), 3);
  rig.room.clear();
  server.Release();
  ASSERT_TRUE(rig.engine.WaitUntilIdle());
  EXPECT_EQ(server.Paths().size(), 3u);
  EXPECT_TRUE(BoundEntries(*rig.engine.log).empty());

  // Room for one check at a time: the requests come in the order the checks start.
  rig.HoldAllBut(1);
  scheduler.StartMonitoring();
  scheduler.MonitoringTick();
  EXPECT_EQ(StartedByLastTick(scheduler), 10);
  rig.room.clear();
  ASSERT_TRUE(rig.engine.WaitUntilIdle());
  const std::vector<std::string> paths = server.Paths();
  ASSERT_EQ(paths.size(), 13u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(paths[3 + i], "/product-reviews/" + std::to_string(i));
}

// Each marketplace's rows are spread over the period: the first at the tick, the k-th k x
// period/n after it, moved by at most a tenth of the spacing; marketplaces side by side; the
// order of a marketplace's rows kept.
TEST(SpreadChecks, EachMarketplaceSpreadEvenlyOverThePeriod) {
  using std::chrono::duration;
  std::vector<std::pair<RowId, std::string>> rows;
  for (RowId id = 1; id <= 10; ++id) rows.emplace_back(id, id % 2 == 0 ? "de" : "uk");
  rows.emplace_back(11, "fr");
  for (std::uint64_t seed : {1u, 2u, 3u, 99u}) {
    SCOPED_TRACE(seed);
    const std::vector<CheckStart> starts = SpreadChecks(rows, std::chrono::milliseconds(5000), seed);
    ASSERT_EQ(starts.size(), rows.size());
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end(), [](const auto& a, const auto& b) {
      return a.offset < b.offset;
    }));
    std::map<std::string, std::vector<double>> seconds;  // by marketplace, in order of start
    std::map<std::string, std::vector<RowId>> ids;
    for (const CheckStart& start : starts) {
      const std::string& marketplace = rows[start.id - 1].second;
      seconds[marketplace].push_back(duration<double>(start.offset).count());
      ids[marketplace].push_back(start.id);
    }
    EXPECT_EQ(ids["de"], (std::vector<RowId>{2, 4, 6, 8, 10}));
    EXPECT_EQ(ids["uk"], (std::vector<RowId>{1, 3, 5, 7, 9}));
    EXPECT_EQ(seconds["fr"], std::vector<double>{0.0});
    for (const char* marketplace : {"de", "uk"}) {
      const std::vector<double>& at = seconds[marketplace];
      EXPECT_EQ(at[0], 0.0);
      for (std::size_t k = 1; k < at.size(); ++k) {
        EXPECT_NEAR(at[k], static_cast<double>(k), 0.1 + 1e-9) << marketplace << " " << k;
      }
    }
  }
  // Another seed, other jitters.
  EXPECT_NE(SpreadChecks(rows, std::chrono::milliseconds(5000), 1)[3].offset,
            SpreadChecks(rows, std::chrono::milliseconds(5000), 2)[3].offset);
  // Without a period, every row at once, in order.
  const std::vector<CheckStart> atOnce = SpreadChecks(rows, std::chrono::milliseconds(0), 1);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(atOnce[k].id, rows[k].first);
    EXPECT_EQ(atOnce[k].offset.count(), 0);
  }
}

// Against a real marketplace: a tick's requests to one marketplace arrive spread over the
// period, not in a burst, and every row is still checked within it.
TEST(MonitorSchedulerThreaded, ATicksRequestsToAMarketplaceArriveSpreadOverThePeriod) {
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  LoopbackPageServer server([&](const std::string&) {
    std::lock_guard lock(mutex);
    arrivals.push_back(std::chrono::steady_clock::now());
    return PricePage("EUR 1,00");
  });
  SchedulerRig rig(server.HostPort());
  for (int i = 0; i < 8; ++i) {
    rig.engine.products().Append(TestRow("产品", std::to_string(i).c_str(), "0", "德国"));
  }
  rig.engine.settings().SetText(Edit::Frequency, "2");
  rig.scheduler->StartMonitoring();
  const auto tick = std::chrono::steady_clock::now();
  rig.scheduler->MonitoringTick();
  EXPECT_EQ(StartedByLastTick(*rig.scheduler), 8);
  ASSERT_TRUE(server.WaitForRequests(8, std::chrono::seconds(10)));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return arrivals.size() == 8;  // every page handed out, not only every request read
  }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(arrivals.size(), 8u);
  const auto ms = [&](std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - tick).count();
  };
  EXPECT_LT(ms(arrivals.front()), 150);  // the first at the tick
  EXPECT_GE(ms(arrivals.back()), 1500);  // the last one 7/8 of the period later, less jitter
  EXPECT_LT(ms(arrivals.back()), 2000);  // within the period
  for (std::size_t k = 1; k < arrivals.size(); ++k) {
    EXPECT_GE(ms(arrivals[k]) - ms(arrivals[k - 1]), 100) << k;  // spacing 250 ms, jitter 25
  }
  rig.scheduler->StopMonitoring();
}

// A tick whose rows are not all started when the next one comes, while the bound was never
// full, leaves no bound entry: the entry says only what the bound held back.
TEST(MonitorSchedulerThreaded, ATickCutShortByTheNextOneWithRoomLogsNoBoundEntry) {
  LoopbackPageServer server([](const std::string&) { return PricePage("EUR 1,00"); });
  TestEngine engine = MakeTestEngine(server.HostPort());
  Sequence sequence;
  RecordingControls controls(sequence);
  MonitorScheduler scheduler(engine.context, controls);
  for (int i = 0; i < 5; ++i) engine.products().Append(TestRow("产品", "1", "5", "德国"));
  engine.settings().SetText(Edit::Frequency, "60");  // starts 12 s apart
  scheduler.StartMonitoring();
  scheduler.MonitoringTick();
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));
  scheduler.MonitoringTick();  // the next tick, long before the first one's second start
  ASSERT_TRUE(server.WaitForRequests(2, std::chrono::seconds(10)));
  scheduler.StopMonitoring();
  ASSERT_TRUE(engine.WaitUntilIdle());
  EXPECT_TRUE(BoundEntries(*engine.log).empty());
  EXPECT_EQ(server.Paths().size(), 2u);
}

TEST(MonitorScheduler, StartWarnsOfEachMarketplaceAskedMoreThanOnceASecond) {
  struct Case {
    const char* frequency;
    int uk;
    int de;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"5", 5, 3, {}},                                                   // once a second: fine
      {"5", 11, 3, {"英国 - 检查太频繁（每秒3次），网站可能限制访问"}},  // 2.2: rounded up
      {"1", 2, 4, {"德国 - 检查太频繁（每秒4次），网站可能限制访问",
                   "英国 - 检查太频繁（每秒2次），网站可能限制访问"}},
      {"0", 50, 50, {}},  // no ticks at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    SchedulerRig rig("127.0.0.1:1");
    for (int i = 0; i < c.uk; ++i) rig.engine.products().Append(TestRow("a", "1", "5", "英国"));
    for (int i = 0; i < c.de; ++i) rig.engine.products().Append(TestRow("b", "1", "5", "德国"));
    rig.engine.products().Append(TestRow("c", "1", "5", "英国", /*monitored=*/false));
    rig.engine.settings().SetText(Edit::Frequency, c.frequency);
    rig.scheduler->StartMonitoring();
    std::vector<std::string> warnings;
    for (const std::string& item : rig.sequence.Items()) {
      if (item.find(Ansi("检查太频繁")) != std::string::npos) {
        warnings.push_back(item);
      }
    }
    std::vector<std::string> expected;
    for (const std::string& text : c.warnings) expected.push_back("log \r\n" + Ansi(text) + "\r\n\r\n");
    EXPECT_EQ(warnings, expected);
  }
}

}  // namespace
}  // namespace korvelin
