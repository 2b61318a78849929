// The transfer engine against real loopback servers: many transfers from many threads at
// once, each with its own reply; outcomes handed on the engine's one thread; a transfer
// started or waited for from there; a stalled server that holds up nothing but its own
// transfer, also where an outcome started it; connections kept open by the server used
// again, closed ones never.
#include "net/transfer_engine.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/http_request.h"
#include "support/loopback_page_server.h"
#include "support/loopback_server.h"

namespace korvelin {
namespace {

using testing::Connection;
using testing::HttpRequest;
using testing::LoopbackPageServer;
using testing::LoopbackServer;

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One GET with its own handle and body.
struct Fetch {
  explicit Fetch(const std::string& url, long timeoutMs = 10000) : easy(curl_easy_init()) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  }
  ~Fetch() { curl_easy_cleanup(easy); }
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;
  CURL* easy;
  std::string body;
};

// A server that would take further requests on a connection (HTTP/1.1 keep-alive), so that
// a client reusing connections would be seen: every connection it accepts is counted.
class KeepAliveServer {
 public:
  KeepAliveServer()
      : server_([](Connection& c) {
          HttpRequest request;
          while (testing::ReadHttpRequest(c, request, 5000)) {
            const std::string body = "page " + request.Path();
            if (!c.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: keep-alive\r\n\r\n" + body)) {
              return;
            }
          }
        }) {}
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + path;
  }
  int Connections() const { return server_.AcceptedCount(); }
  bool Ok() const { return server_.Ok(); }

 private:
  LoopbackServer server_;
};

// Counts down to zero and lets a test wait for it, at most a while.
class Countdown {
 public:
  explicit Countdown(int count) : count_(count) {}
  void Done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return zero_.wait_for(lock, limit, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_;
};

TEST(TransferEngineTest, ManyTransfersFromManyThreadsEachGetTheirOwnReply) {
  KeepAliveServer server;
  ASSERT_TRUE(server.Ok());
  constexpr int kThreads = 6;
  constexpr int kEach = 20;
  std::vector<std::unique_ptr<Fetch>> fetches;
  for (int i = 0; i < kThreads * kEach; ++i) {
    fetches.push_back(std::make_unique<Fetch>(server.Url("/p" + std::to_string(i))));
  }
  std::mutex mutex;
  std::vector<CURLcode> results(fetches.size(), CURLE_FAILED_INIT);
  std::set<std::thread::id> doneThreads;
  std::set<std::thread::id> callers;
  Countdown remaining(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      {
        std::lock_guard lock(mutex);
        callers.insert(std::this_thread::get_id());
      }
      for (int k = 0; k < kEach; ++k) {
        const int i = t * kEach + k;
        TransferEngine::Shared().Start(fetches[i]->easy, [&, i](CURLcode code) {
          {
            std::lock_guard lock(mutex);
            results[i] = code;
            doneThreads.insert(std::this_thread::get_id());
          }
          remaining.Done();
        });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(remaining.Wait(std::chrono::seconds(20)));
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    EXPECT_EQ(results[i], CURLE_OK) << i;
    EXPECT_EQ(fetches[i]->body, "page /p" + std::to_string(i));
  }
  // Every outcome came on the engine's one thread, none on a thread that asked.
  ASSERT_EQ(doneThreads.size(), 1u);
  EXPECT_EQ(callers.count(*doneThreads.begin()), 0u);
  // Transfers running at once each had a connection; none was opened without need.
  EXPECT_LE(server.Connections(), kThreads * kEach);
}

TEST(TransferEngineTest, AConnectionTheServerKeepsOpenServesTheNextTransfers) {
  KeepAliveServer server;
  ASSERT_TRUE(server.Ok());
  for (int i = 0; i < 5; ++i) {
    Fetch fetch(server.Url("/again" + std::to_string(i)));
    ASSERT_EQ(TransferEngine::Shared().Perform(fetch.easy), CURLE_OK);
    EXPECT_EQ(fetch.body, "page /again" + std::to_string(i));
  }
  EXPECT_EQ(server.Connections(), 1);
}

TEST(TransferEngineTest, AServerThatClosesEachConnectionGetsANewOneEachTime) {
  LoopbackPageServer server([](const std::string& path) { return "closed " + path; });
  for (int i = 0; i < 5; ++i) {
    Fetch fetch("http://" + server.HostPort() + "/once" + std::to_string(i));
    ASSERT_EQ(TransferEngine::Shared().Perform(fetch.easy), CURLE_OK);
    EXPECT_EQ(fetch.body, "closed /once" + std::to_string(i));
  }
  EXPECT_EQ(server.Paths().size(), 5u);
}

TEST(TransferEngineTest, AnOutcomeMayStartTheNextTransferAndMayWaitForOne) {
  KeepAliveServer server;
  ASSERT_TRUE(server.Ok());
  Fetch first(server.Url("/first"));
  Fetch started(server.Url("/started"));
  Fetch waited(server.Url("/waited"));
  std::promise<CURLcode> startedResult;
  std::promise<CURLcode> waitedResult;
  TransferEngine::Shared().Start(first.easy, [&](CURLcode) {
    TransferEngine::Shared().Start(started.easy,
                                   [&](CURLcode code) { startedResult.set_value(code); });
    // Waiting for a transfer on the engine's own thread runs it there.
    waitedResult.set_value(TransferEngine::Shared().Perform(waited.easy));
  });
  auto startedDone = startedResult.get_future();
  auto waitedDone = waitedResult.get_future();
  ASSERT_EQ(waitedDone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(startedDone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waitedDone.get(), CURLE_OK);
  EXPECT_EQ(startedDone.get(), CURLE_OK);
  EXPECT_EQ(first.body, "page /first");
  EXPECT_EQ(started.body, "page /started");
  EXPECT_EQ(waited.body, "page /waited");
}

// A stalled transfer holds up nothing but itself, whether a thread that asks started it or
// an outcome on the engine's thread did (a check whose second page stalls must not stop
// every other check).
TEST(TransferEngineTest, AStalledServerHoldsUpOnlyItsOwnTransfer) {
  for (const bool fromAnOutcome : {false, true}) {
    SCOPED_TRACE(fromAnOutcome ? "started from an outcome" : "started by a thread that asks");
    LoopbackPageServer stalled([](const std::string&) { return std::string("late"); });
    stalled.Hold();
    KeepAliveServer quick;
    ASSERT_TRUE(quick.Ok());
    Fetch first(quick.Url("/first"));
    Fetch slow("http://" + stalled.HostPort() + "/slow", /*timeoutMs=*/8000);
    std::promise<CURLcode> slowResult;
    const auto startSlow = [&] {
      TransferEngine::Shared().Start(slow.easy,
                                     [&](CURLcode code) { slowResult.set_value(code); });
    };
    if (fromAnOutcome) {
      TransferEngine::Shared().Start(first.easy, [&](CURLcode) { startSlow(); });
    } else {
      startSlow();
    }
    ASSERT_TRUE(stalled.WaitForRequests(1, std::chrono::seconds(5)));

    // While the stalled reply is outstanding, other transfers start and end as usual.
    const auto before = std::chrono::steady_clock::now();
    Fetch waited(quick.Url("/waited"));
    EXPECT_EQ(TransferEngine::Shared().Perform(waited.easy), CURLE_OK);
    EXPECT_EQ(waited.body, "page /waited");
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    auto slowDone = slowResult.get_future();
    EXPECT_EQ(slowDone.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    stalled.Release();
    ASSERT_EQ(slowDone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(slowDone.get(), CURLE_OK);
    EXPECT_EQ(slow.body, "late");
  }
}

}  // namespace
}  // namespace korvelin
