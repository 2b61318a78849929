// A busy monitor in the real main window (Qt's offscreen platform): 1 000 ticked rows checked
// every second by the real scheduler and the real checks against a loopback marketplace (a
// page server in a child process, so its work is not counted here, that keeps connections
// open as nginx and the marketplaces do).
//   (a) BM_WindowLag/0 (idle) and BM_WindowLag/1 (busy): the UI thread's event-loop lag, seen by a
//       1 ms probe timer (how late each firing comes), p50, p99 and the largest in
//       milliseconds, for the same window idle and then monitoring. Target: busy p99 at most
//       16 ms (one frame). checks_per_s tells whether every ticked row was checked every
//       second (1,000).
//   (b) cpu_per_check_ms of BM_WindowLag/1 against BM_CurlLoop: the process's CPU time
//       per finished check, and per request of a plain libcurl loop fetching the same page
//       with a new connection each time. Target: at most 1.3 times the loop. Where it goes:
//       ui_thread_ms, transfers_ms (the transfer engine), readers_ms (the threads that read
//       each reply) and other_ms (the tick's launchers, which prepare the requests, and the
//       rest).
//       BM_WindowLag/2 is the busy window against a marketplace that closes every
//       connection, so that the checks pay for a new connection each time, as the loop does.
//   (c) BM_TodaysMarketplace: 50 ticked rows checked every second against a marketplace as
//       they answer today (a fake marketplace in a child process): the reviews page sends
//       anonymous visitors to sign-in, the product page is a real 2.3 MB page sent over TLS
//       with gzip, connections kept open. checks_per_s (target at least 45),
//       requests_per_check (target at most 1.2), wire_kib_per_check (the bytes that crossed
//       the loopback interface, requests and replies), vmhwm_mib (the process's peak resident
//       memory during the run, target at most 160), cpu_per_check_ms against BM_CurlCompressed (a
//       plain libcurl loop fetching the same product pages like `curl --compressed` over one
//       kept-open TLS connection; target at most 1.5 times), and the UI thread's lag while it runs
//       (max_ms).
//   (d) BM_BigPages: 50 ticked rows of one 17 MiB product page every second, with a
//       Content-Length (/0) and without one (/1): the peak memory while it runs (target at
//       most 400 MiB) and the resident memory 10 s after "停止" (target under 150 MiB).
// The marketplace page is priced above every target, so no alert runs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/log_view.h"
#include "app/main_window.h"
#include "app/text_convert.h"
#include "common/code_page.h"
#include "common/files.h"
#include "common/utilities.h"
#include "monitor/marketplace.h"
#include "net/page_fetcher.h"
#include "plain_curl.h"
#include "products/list_file.h"
#include "products/product_store.h"
#include "support/fake_marketplace.h"
#include "support/loopback_page_server.h"
#include "support/saved_page.h"
#include "support/test_pki.h"

namespace korvelin {
namespace {

constexpr int kRows = 1000;
// The UI thread keeps the name of the program.
constexpr const char* kUiThreadName = "busy_monitor_qt";
constexpr int kSeconds = 5;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

std::string Page() {
  std::string page = "<html><body>";
  for (int i = 0; i < 200; ++i) page += "<div class=\"review\">这个奶粉很好。</div>\n";
  return page + "<span class=\"price\">EUR 99,99</span></body></html>";
}

// The page servers, each in a child process; "127.0.0.1:port". The marketplace keeps its
// connections open; the closing one answers each request on a connection of its own.
using Connections = testing::LoopbackPageServer::Connections;
struct ServerProcess {
  std::string hostPort;
  pid_t pid = 0;
};
ServerProcess g_marketplace;
ServerProcess g_closingMarketplace;

ServerProcess StartServer(Connections connections) {
  ServerProcess started;
  int fds[2];
  if (pipe(fds) != 0) return started;
  started.pid = fork();
  if (started.pid == 0) {
    close(fds[0]);
    const std::string page = Page();
    auto* server =
        new testing::LoopbackPageServer([page](const std::string&) { return page; }, connections);
    const std::string hostPort = server->HostPort();
    if (write(fds[1], hostPort.data(), hostPort.size()) < 0) _exit(1);
    close(fds[1]);
    for (;;) pause();
  }
  close(fds[1]);
  char buffer[64] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  if (n > 0) started.hostPort.assign(buffer, static_cast<std::size_t>(n));
  return started;
}

// Today's marketplace: the fake marketplace on a plain and a TLS port, its 50 product pages the
// saved 2.3 MB page; every request head goes to `requestLog`.
constexpr int kTodaysRows = 50;
constexpr const char* kTodaysPage = "us-2025-instant-pot.html.gz";
std::string TodaysCode(int i) { return "B0TODAY" + std::to_string(100 + i); }
struct MarketplaceProcess {
  int port = 0;
  int tlsPort = 0;
  pid_t pid = 0;
  std::string requestLog;
};
MarketplaceProcess g_todaysMarketplace;
// Product pages of 17 MiB, one over the page limit: with a Content-Length, and without one.
constexpr const char* kBigCode = "B0BIGPAGE1";
constexpr std::size_t kBigPageBytes = 17u * 1024 * 1024;
MarketplaceProcess g_bigPages[2];

// A fake marketplace in a child process. `setUp` fills it there.
MarketplaceProcess StartMarketplace(const std::string& requestLog,
                                    const std::function<void(testing::FakeMarketplace&)>& setUp) {
  MarketplaceProcess started;
  started.requestLog = requestLog;
  int fds[2];
  if (pipe(fds) != 0) return started;
  started.pid = fork();
  if (started.pid == 0) {
    close(fds[0]);
    auto* server = new testing::FakeMarketplace();
    setUp(*server);
    server->SetLogFile(requestLog);
    const int ports[2] = {server->Port(), server->TlsPort()};
    if (write(fds[1], ports, sizeof ports) < 0) _exit(1);
    close(fds[1]);
    for (;;) pause();
  }
  close(fds[1]);
  int ports[2] = {};
  if (read(fds[0], ports, sizeof ports) == static_cast<ssize_t>(sizeof ports)) {
    started.port = ports[0];
    started.tlsPort = ports[1];
  }
  close(fds[0]);
  return started;
}

// The requests the marketplace has logged so far, and how many of them asked for a product
// page.
struct RequestCount {
  std::uint64_t all = 0;
  std::uint64_t productPages = 0;
};
RequestCount CountRequests(const std::string& requestLog) {
  RequestCount count;
  std::ifstream log(requestLog);
  std::string line;
  while (std::getline(log, line)) {
    if (line.rfind("GET ", 0) != 0) continue;
    ++count.all;
    if (line.rfind("GET /dp/", 0) == 0) ++count.productPages;
  }
  return count;
}

// A memory figure of the process in MiB: "VmRSS" (resident now), "VmHWM" (the peak).
double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = field + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}
double PeakResidentMiB() { return StatusMiB("VmHWM"); }
double ResidentMiB() { return StatusMiB("VmRSS"); }
// The reset of the peak.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The bytes that crossed the loopback interface so far, both ways (the marketplace's replies
// and the requests), in KiB: what the checks cost the user's connection.
double LoopbackKiB() {
  std::ifstream dev("/proc/net/dev");
  std::string line;
  while (std::getline(dev, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream name(line.substr(0, colon));
    std::string interface;
    if (!(name >> interface) || interface != "lo") continue;
    std::istringstream fields(line.substr(colon + 1));
    double receivedBytes = 0;
    fields >> receivedBytes;
    return receivedBytes / 1024.0;
  }
  return 0;
}

MarketplaceProcess StartTodaysMarketplace(const std::string& requestLog) {
  return StartMarketplace(requestLog, [](testing::FakeMarketplace& server) {
    const std::string page = testing::SavedPage(kTodaysPage);
    for (int i = 0; i < kTodaysRows; ++i) server.SetProductPage(TodaysCode(i), page);
  });
}

MarketplaceProcess StartBigPageMarketplace(const std::string& requestLog, bool withLength) {
  return StartMarketplace(requestLog, [withLength](testing::FakeMarketplace& server) {
    server.SetProductPage(kBigCode, std::string(kBigPageBytes, 'x'));
    server.SetProductPageForm(/*compressed=*/false, withLength);
  });
}

void StopServer(const ServerProcess& server) {
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of each live thread of the process so far, in seconds, by thread name.
std::map<std::string, double> ThreadCpuSeconds() {
  std::map<std::string, double> byName;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return byName;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream stat(folder + "/schedstat");
    std::ifstream comm(folder + "/comm");
    double nanoseconds = 0;
    std::string name;
    if (!(stat >> nanoseconds) || !std::getline(comm, name)) continue;
    byName[name] += nanoseconds / 1e9;
  }
  closedir(tasks);
  return byName;
}

// The CPU time a thread of that name spent between two readings of ThreadCpuSeconds.
double CpuSecondsBetween(const std::map<std::string, double>& before,
                         const std::map<std::string, double>& after, const std::string& name) {
  const auto last = after.find(name);
  if (last == after.end()) return 0.0;
  const auto first = before.find(name);
  return last->second - (first == before.end() ? 0.0 : first->second);
}

// Runs the event loop for `seconds` with a 1 ms probe timer; returns how late each firing
// came, in milliseconds.
std::vector<double> ProbeLag(int seconds) {
  std::vector<double> lags;
  lags.reserve(static_cast<std::size_t>(seconds) * 1000);
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    lags.push_back(std::max(0.0, static_cast<double>(now - last) / 1e6 - 1.0));
    last = now;
  });
  probe.start();
  while (clock.elapsed() < seconds * 1000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return lags;
}

// Runs the event loop as the program does, for `seconds`.
void RunEventLoop(int seconds) {
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

std::string ListText() {
  std::vector<ProductEntry> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows[static_cast<std::size_t>(i)].name = Ansi("喜宝有机奶粉") + std::to_string(i + 1);
    rows[static_cast<std::size_t>(i)].code = "B004X0X" + std::to_string(100 + i);
    rows[static_cast<std::size_t>(i)].targetPrice = "60";
    rows[static_cast<std::size_t>(i)].country = Ansi("德国");
  }
  return EncodeProductList(rows);
}

// The check entries in the activity log so far: each finished check writes one.
std::uint64_t FinishedChecks(QWidget& window) {
  static const std::string kMarker = Ansi(" ---- 耗时:");
  const std::string text = window.findChild<LogView*>(U("编辑框日志"))->Text();
  std::uint64_t count = 0;
  for (std::size_t at = text.find(kMarker); at != std::string::npos;
       at = text.find(kMarker, at + kMarker.size()))
    ++count;
  return count;
}

// arg 0: the window idle; arg 1: monitoring 1 000 ticked rows every second; arg 2: the same
// against a marketplace that closes every connection after its reply, so that every check
// needs a new one, as every request of the baseline loop does.
void BM_WindowLag(benchmark::State& state) {
  const bool busy = state.range(0) != 0;
  const std::string& hostPort =
      state.range(0) == 2 ? g_closingMarketplace.hostPort : g_marketplace.hostPort;
  QTemporaryDir folder;
  const std::string directory = ToAnsi(folder.path());
  WriteFileBytes(ProductListFilePath(directory), ListText());
  AppOptions options;
  options.useTray = false;
  options.mailServer = MailServer{"127.0.0.1", 9};
  App app(options);
  app.Start(directory);
  QWidget& window = app.Window();
  std::map<std::string, std::string> hosts;
  for (const char* country :
       {"中国", "德国", "日本", "美国", "加拿大", "英国", "法国", "意大利", "荷兰"}) {
    hosts[country] = hostPort;
  }
  auto marketplaces = std::make_shared<const MarketplaceTable>(hosts);
  // Only the loopback server is ever asked.
  for (const Marketplace& record : marketplaces->Records()) {
    if (record.ReviewsUrlPrefix.rfind("http://" + hostPort + "/", 0) != 0) {
      state.SkipWithError("a marketplace is not the loopback server");
      return;
    }
  }
  app.Context()->marketplaces = marketplaces;
  window.show();
  while (!window.windowHandle() || !window.windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  window.findChild<QAbstractButton*>(U("按钮全选"))->click();
  window.findChild<QLineEdit*>(U("编辑框频率"))->setText(U("1"));
  if (busy) {
    window.findChild<QAbstractButton*>(U("按钮开始监控"))->click();
    ProbeLag(2);  // the first ticks
  }
  for (auto _ : state) {
    // The CPU time per check is taken while the event loop runs as in the program, without
    // the probe (a 1 ms timer keeps the loop polling and costs CPU of its own).
    const std::uint64_t finishedBefore = FinishedChecks(window);
    const std::map<std::string, double> threadsBefore = ThreadCpuSeconds();
    const double cpuBefore = ProcessCpuSeconds();
    RunEventLoop(kSeconds);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const std::map<std::string, double> threadsAfter = ThreadCpuSeconds();
    const std::uint64_t finished = FinishedChecks(window) - finishedBefore;
    const std::vector<double> lags = ProbeLag(kSeconds);
    state.counters["p50_ms"] = Percentile(lags, 0.50);
    state.counters["p99_ms"] = Percentile(lags, 0.99);
    state.counters["max_ms"] = Percentile(lags, 1.0);  // a stall once a tick would show here
    state.counters["probes"] = static_cast<double>(lags.size());
    state.counters["checks_per_s"] = static_cast<double>(finished) / kSeconds;
    if (finished > 0) {
      const double perCheckMs = 1000 / static_cast<double>(finished);
      state.counters["cpu_per_check_ms"] = cpu * perCheckMs;
      // Where it goes: the UI thread (named after the program), the transfer engine, and
      // the rest (the tick's launchers, which have ended by now, the history's writer, Qt's
      // painting pool).
      auto spent = [&](const std::string& name) {
        return CpuSecondsBetween(threadsBefore, threadsAfter, name);
      };
      const double ui = spent(kUiThreadName);
      const double transfers = spent("transfers");
      const double readers = spent("readers");
      state.counters["ui_thread_ms"] = ui * perCheckMs;
      state.counters["transfers_ms"] = transfers * perCheckMs;
      state.counters["readers_ms"] = readers * perCheckMs;
      state.counters["other_ms"] = (cpu - ui - transfers - readers) * perCheckMs;
    }
  }
  if (busy) window.findChild<QAbstractButton*>(U("按钮停止监控"))->click();
  app.Shutdown();
  QCoreApplication::processEvents();
}

// The real window over a list of 50 ticked rows (name prefix, code of row i) in a fresh
// folder, every marketplace pointed at `marketplace` (its product pages over TLS), with a
// monitoring interval of 1 s typed in; monitoring not started.
struct MonitoredWindow {
  QTemporaryDir folder;
  std::unique_ptr<App> app;

  MonitoredWindow(const std::string& namePrefix, const std::function<std::string(int)>& code,
                  const MarketplaceProcess& marketplace) {
    const std::string directory = ToAnsi(folder.path());
    std::vector<ProductEntry> rows(kTodaysRows);
    for (int i = 0; i < kTodaysRows; ++i) {
      ProductEntry& row = rows[static_cast<std::size_t>(i)];
      row.name = namePrefix + std::to_string(i + 1);
      row.code = code(i);
      row.targetPrice = "60";
      row.country = Ansi("美国");
    }
    WriteFileBytes(ProductListFilePath(directory), EncodeProductList(rows));
    AppOptions options;
    options.useTray = false;
    options.mailServer = MailServer{"127.0.0.1", 9};
    app = std::make_unique<App>(options);
    app->Start(directory);
    std::map<std::string, std::string> hosts;
    TlsHostOverride tlsHosts;
    for (const char* country :
         {"中国", "德国", "日本", "美国", "加拿大", "英国", "法国", "意大利", "荷兰"}) {
      hosts[country] = "127.0.0.1:" + std::to_string(marketplace.port);
      tlsHosts.hosts[country] = "localhost:" + std::to_string(marketplace.tlsPort);
    }
    app->Context()->marketplaces = std::make_shared<const MarketplaceTable>(hosts, tlsHosts);
    QWidget& window = app->Window();
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window.findChild<QAbstractButton*>(U("按钮全选"))->click();
    window.findChild<QLineEdit*>(U("编辑框频率"))->setText(U("1"));
  }
  ~MonitoredWindow() {
    app->Shutdown();
    QCoreApplication::processEvents();
  }
};

// 50 ticked rows of one 17 MiB product page every second, through the real window: the peak
// memory while it runs, and the resident memory 10 s after "停止". arg 0: the pages come with
// a Content-Length (refused before they are read); arg 1: without one (read up to the limit).
void BM_BigPages(benchmark::State& state) {
  MonitoredWindow monitored(
      "Big ", [](int) { return std::string(kBigCode); }, g_bigPages[state.range(0)]);
  QWidget& window = monitored.app->Window();
  for (auto _ : state) {
    const double before = ResidentMiB();
    ResetPeakResident();
    const std::uint64_t finishedBefore = FinishedChecks(window);
    window.findChild<QAbstractButton*>(U("按钮开始监控"))->click();
    RunEventLoop(kSeconds * 2);
    state.counters["vmhwm_mib"] = PeakResidentMiB();
    state.counters["checks_per_s"] =
        static_cast<double>(FinishedChecks(window) - finishedBefore) / (kSeconds * 2);
    window.findChild<QAbstractButton*>(U("按钮停止监控"))->click();
    RunEventLoop(10);
    state.counters["rss_10s_after_stop_mib"] = ResidentMiB();
    state.counters["rss_before_mib"] = before;
  }
}

// 50 ticked rows every second against today's marketplace, through the real window.
void BM_TodaysMarketplace(benchmark::State& state) {
  MonitoredWindow monitored("Instant Pot ", TodaysCode, g_todaysMarketplace);
  QWidget& window = monitored.app->Window();
  ResetPeakResident();
  window.findChild<QAbstractButton*>(U("按钮开始监控"))->click();
  RunEventLoop(2);  // the first ticks: the marketplace sends the first check to sign-in
  for (auto _ : state) {
    const std::uint64_t finishedBefore = FinishedChecks(window);
    const RequestCount requestsBefore = CountRequests(g_todaysMarketplace.requestLog);
    const std::map<std::string, double> threadsBefore = ThreadCpuSeconds();
    const double cpuBefore = ProcessCpuSeconds();
    const double receivedBefore = LoopbackKiB();
    RunEventLoop(kSeconds);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const std::map<std::string, double> threadsAfter = ThreadCpuSeconds();
    const double received = LoopbackKiB() - receivedBefore;
    const std::uint64_t finished = FinishedChecks(window) - finishedBefore;
    const RequestCount requestsAfter = CountRequests(g_todaysMarketplace.requestLog);
    const std::vector<double> lags = ProbeLag(kSeconds);
    state.counters["checks_per_s"] = static_cast<double>(finished) / kSeconds;
    state.counters["max_ms"] = Percentile(lags, 1.0);
    state.counters["p99_ms"] = Percentile(lags, 0.99);
    state.counters["vmhwm_mib"] = PeakResidentMiB();
    if (finished > 0) {
      const auto checks = static_cast<double>(finished);
      state.counters["cpu_per_check_ms"] = cpu * 1000 / checks;
      state.counters["requests_per_check"] =
          static_cast<double>(requestsAfter.all - requestsBefore.all) / checks;
      state.counters["product_pages_per_check"] =
          static_cast<double>(requestsAfter.productPages - requestsBefore.productPages) / checks;
      state.counters["wire_kib_per_check"] = received / checks;
      // Where the CPU goes: the transfer engine (which unpacks the pages as they come) and
      // the reader threads (which read them).
      auto spent = [&](const std::string& name) {
        return CpuSecondsBetween(threadsBefore, threadsAfter, name);
      };
      state.counters["transfers_ms"] = spent("transfers") * 1000 / checks;
      state.counters["readers_ms"] = spent("readers") * 1000 / checks;
    }
  }
  window.findChild<QAbstractButton*>(U("按钮停止监控"))->click();
}

// The baseline of BM_TodaysMarketplace: `curl --compressed` of the same product pages over
// one kept-open TLS connection, one request after another.
void BM_CurlCompressed(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  constexpr int kRequests = 250;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    std::size_t bytes = 0;
    for (int i = 0; i < kRequests; ++i) {
      const std::string url = "https://localhost:" + std::to_string(g_todaysMarketplace.tlsPort) +
                              "/dp/" + TodaysCode(i % kTodaysRows);
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      body.clear();
      if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("the fetch failed");
      bytes += body.size();
    }
    state.counters["cpu_per_check_ms"] = (ProcessCpuSeconds() - cpuBefore) * 1000 / kRequests;
    state.counters["page_kib"] = static_cast<double>(bytes) / kRequests / 1024.0;
  }
  curl_easy_cleanup(easy);
}

// Baseline: the same page fetched by a plain libcurl loop, a new connection each time.
void BM_CurlLoop(benchmark::State& state) {
  const std::string prefix = "http://" + g_marketplace.hostPort + "/product-reviews/B";
  constexpr int kRequests = 1000;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    for (int i = 0; i < kRequests; ++i) {
      std::string body = bench::PlainCurlGet(prefix + std::to_string(1000000 + i));
      benchmark::DoNotOptimize(body);
    }
    state.counters["cpu_per_check_ms"] = (ProcessCpuSeconds() - cpuBefore) * 1000 / kRequests;
  }
}

BENCHMARK(BM_TodaysMarketplace)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigPages)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCompressed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowLag)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvelin

int main(int argc, char** argv) {
  // The fake marketplace's TLS certificate is trusted as a real one would be (a private mount
  // namespace whose CA bundle holds the tests' authority); its child process inherits that.
  std::string error;
  if (!korvelin::testing::TrustTestCa(&error)) {
    std::fprintf(stderr, "busy_monitor_qtbench: the test CA cannot be trusted (%s)\n",
                 error.c_str());
    return 1;
  }
  korvelin::g_todaysMarketplace = korvelin::StartTodaysMarketplace(
      "/tmp/korvelin-bench-requests-" + std::to_string(getpid()) + ".log");
  if (korvelin::g_todaysMarketplace.tlsPort == 0) return 1;
  for (int withoutLength = 0; withoutLength < 2; ++withoutLength) {
    korvelin::g_bigPages[withoutLength] = korvelin::StartBigPageMarketplace(
        "/tmp/korvelin-bench-big-" + std::to_string(withoutLength) + "-" +
            std::to_string(getpid()) + ".log",
        withoutLength == 0);
    if (korvelin::g_bigPages[withoutLength].port == 0) return 1;
  }
  korvelin::g_marketplace = korvelin::StartServer(korvelin::Connections::kKeepAlive);
  korvelin::g_closingMarketplace = korvelin::StartServer(korvelin::Connections::kOnePerRequest);
  if (korvelin::g_marketplace.hostPort.empty() || korvelin::g_closingMarketplace.hostPort.empty())
    return 1;
  korvelin::InitHttp();
  korvelin::KeepLargeBuffersApart();  // as the program's main does
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  korvelin::StopServer(korvelin::g_marketplace);
  korvelin::StopServer(korvelin::g_closingMarketplace);
  for (const korvelin::MarketplaceProcess* marketplace :
       {&korvelin::g_todaysMarketplace, &korvelin::g_bigPages[0], &korvelin::g_bigPages[1]}) {
    kill(marketplace->pid, SIGTERM);
    waitpid(marketplace->pid, nullptr, 0);
    std::remove(marketplace->requestLog.c_str());
  }
  std::fflush(nullptr);
  std::_Exit(0);  // check threads may still be running
}
