// Opening a large list file in the real main window, each start in a fresh process (so its
// peak memory is its own): 10 000, 100 000 and 1 000 000 rows of 60 bytes, against the start
// with the built-in 17-row list (BM_OpenList/17), the baseline.
//
// The child is this program again, run as `list_open_qtbench --open-list FOLDER`: it makes the
// QApplication (offscreen), the App, starts it on FOLDER, shows the window and waits until it
// is exposed and painted, then reports on a pipe: its processor time and its peak resident
// memory (VmHWM). The parent times the child from fork to that report (wall clock). The list
// of a million rows is also opened as a UTF-8 file (BM_OpenList/1000000/1).
// Targets: 1 000 000 rows shown within 3 s, with a peak of at most 400 MiB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/main_window.h"
#include "app/text_convert.h"
#include "common/code_page.h"
#include "common/files.h"
#include "products/product_store.h"

namespace korvelin {
namespace {

constexpr std::size_t kLineBytes = 60;

// A list file of `rows` lines of exactly 60 bytes each (CRLF included): a Chinese name made
// unique by its number, a product code, a target price and a country; in code page 936, or
// in UTF-8 as another program may have written it.
std::string ListBytes(int rows, bool utf8) {
  const std::string name = utf8 ? std::string("喜宝有机奶粉") : Ansi("喜宝有机奶粉");
  const std::string country = utf8 ? std::string("德国") : Ansi("德国");
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * kLineBytes);
  for (int i = 0; i < rows; ++i) {
    std::string line = "----B004X0X" + std::to_string(100 + i % 900) + "----" +
                       std::to_string(30 + i % 40) + "----" + country + "\r\n";
    std::string number = std::to_string(i + 1);
    const std::size_t nameBytes = kLineBytes - line.size();
    number.insert(0, nameBytes - name.size() - number.size(), '0');
    text += name + number + line;
  }
  return text;
}

double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}

// The child: start the program on `folder`, show it, report, end.
[[noreturn]] void OpenList(int argc, char** argv, const char* folder, int reportFd) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  AppOptions options;
  options.useTray = false;
  options.mailServer = MailServer{"127.0.0.1", 9};  // nothing listens: refused at once
  options.settingsPath = QString::fromUtf8(folder) + QStringLiteral("/korvelin.conf");
  App app(options);
  app.Start(folder);
  app.Window().show();
  while (!app.Window().windowHandle() || !app.Window().windowHandle()->isExposed())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  QCoreApplication::processEvents();
  app.Window().repaint();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  char report[128];
  const int length =
      std::snprintf(report, sizeof report, "%.3f %.3f\n", cpuMs, StatusMiB("VmHWM"));
  if (write(reportFd, report, static_cast<std::size_t>(length)) != length) std::_Exit(3);
  std::_Exit(0);  // as the program ends: no destructors
}

// The folder of a list of `rows` rows, made once per size and encoding; 17 means the built-in
// list.
std::string ListFolder(int rows, bool utf8) {
  static std::map<std::pair<int, bool>, std::unique_ptr<QTemporaryDir>> folders;
  auto& folder = folders[{rows, utf8}];
  if (!folder) {
    folder = std::make_unique<QTemporaryDir>();
    if (rows != 17) {
      WriteFileBytes(ProductListFilePath(ToAnsi(folder->path())), ListBytes(rows, utf8));
    }
  }
  return folder->path().toStdString();
}

void BM_OpenList(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string folder = ListFolder(rows, state.range(1) != 0);
  double cpuMs = 0;
  double peakMiB = 0;
  for (auto _ : state) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      const std::string fd = std::to_string(pipeFds[1]);
      execl("/proc/self/exe", "list_open_qtbench", "--open-list", folder.c_str(), fd.c_str(),
            static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    close(pipeFds[1]);
    char report[128] = {};
    std::size_t got = 0;
    while (got + 1 < sizeof report) {
      const ssize_t n = read(pipeFds[0], report + got, sizeof report - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (std::memchr(report, '\n', got)) break;
    }
    const auto end = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double cpu = 0;
    double peak = 0;
    if (std::sscanf(report, "%lf %lf", &cpu, &peak) != 2 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the child did not report");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    cpuMs += cpu;
    peakMiB = std::max(peakMiB, peak);
  }
  state.counters["cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
  state.counters["vmhwm_mib"] = peakMiB;
  state.counters["file_mib"] =
      rows == 17 ? 0 : static_cast<double>(rows) * kLineBytes / (1024.0 * 1024.0);
}

// The second argument: 0 for a code page 936 file, 1 for a UTF-8 one.
BENCHMARK(BM_OpenList)
    ->Args({17, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvelin

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--open-list") == 0) {
    int one = 1;
    korvelin::OpenList(one, argv, argv[2], std::atoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
