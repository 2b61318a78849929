// The headless service as a user runs it: the built program, unchanged, started as
// "korvelin --headless --all" over a list of N rows of the German marketplace checked every
// 5 seconds, against a loopback marketplace behind the real host names (a private network
// and mount namespace with its own hosts file and the tests' certificate authority; root
// only). The process is sampled from /proc for BENCH_SECONDS (60 by default) after a 10 s
// warm-up:
//   rss_mib_mean / rss_mib_max  its resident memory (target with 100 rows: at most 40 MiB);
//   cpu_percent                 its CPU time over the wall time, of one core (target with
//                               100 rows: at most 1 %);
//   checks_per_s                the checks it logged (100 rows at 5 s: 20).
// BM_HeadlessService/1 is the baseline of the same run: the same program watching one row,
// its fixed cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/code_page.h"
#include "common/files.h"
#include "support/fake_marketplace.h"
#include "support/test_pki.h"

namespace korvelin {
namespace {

testing::FakeMarketplace* g_marketplace = nullptr;
std::string g_work;

int BenchSeconds() {
  const char* text = std::getenv("BENCH_SECONDS");
  const int seconds = text ? std::atoi(text) : 60;
  return seconds > 0 ? seconds : 60;
}

// The "VmRSS:" or "VmHWM:" figure of /proc/PID/status in MiB.
double StatusMiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  }
  return 0;
}

// User plus system CPU seconds of the process so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int CountLines(const std::string& path, const std::string& needle) {
  std::ifstream in(path);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line.find(needle) != std::string::npos;
  return count;
}

void BM_HeadlessService(benchmark::State& state) {
  if (g_marketplace == nullptr) {
    state.SkipWithError("no private namespace (run as root)");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  const std::string dir = g_work + "/rows" + std::to_string(rows);
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/home' '" + dir + "/run'").c_str());
  std::string list;
  for (int i = 0; i < rows; ++i) {
    char code[32];
    std::snprintf(code, sizeof code, "B0BENCH%03d", i);
    g_marketplace->SetPrice(code, "99,99");
    list += "P" + std::to_string(i) + "----" + code + "----60----" + Ansi("德国") + "\r\n";
  }
  WriteFileBytes(dir + "/list.txt", list);
  WriteFileBytes(dir + "/k.conf", "[monitor]\ninterval=5\ntimeout=15\n");
  const std::string out = dir + "/out.txt";
  const int seconds = BenchSeconds();

  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      setenv("HOME", (dir + "/home").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      execl(KORVELIN_BINARY, "korvelin", "--headless", "--all", "--list",
            (dir + "/list.txt").c_str(), "--config", (dir + "/k.conf").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));  // warm-up: two ticks
    const int checksBefore = CountLines(out, " - 价格：");
    const double cpuBefore = CpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    double rssSum = 0, rssMax = 0;
    int samples = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double rss = StatusMiB(pid, "VmRSS:");
      rssSum += rss;
      rssMax = std::max(rssMax, rss);
      ++samples;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds(pid) - cpuBefore;
    const int checks = CountLines(out, " - 价格：") - checksBefore;
    state.counters["rss_mib_mean"] = samples ? rssSum / samples : 0;
    state.counters["rss_mib_max"] = rssMax;
    state.counters["vmhwm_mib"] = StatusMiB(pid, "VmHWM:");
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["checks_per_s"] = checks / wall;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    state.counters["exit_status"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}
BENCHMARK(BM_HeadlessService)->Arg(1)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A private network and mount namespace: loopback up, the marketplace hosts on 127.0.0.1,
// the tests' authority as the only one trusted. False when that cannot be made.
bool EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0) return false;
  request.ifr_flags |= IFF_UP;
  if (::ioctl(s, SIOCSIFFLAGS, &request) != 0) return false;
  ::close(s);
  char work[] = "/tmp/korvelin-service-bench-XXXXXX";
  if (mkdtemp(work) == nullptr) return false;
  g_work = work;
  const std::string hosts = g_work + "/hosts";
  WriteFileBytes(hosts,
                 "127.0.0.1 localhost www.amazon.cn www.amazon.de www.amazon.co.jp www.amazon.com "
                 "www.amazon.ca www.amazon.co.uk www.amazon.fr www.amazon.it www.amazon.nl\n");
  if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) return false;
  std::string error;
  return testing::TrustTestCa(&error);
}

}  // namespace
}  // namespace korvelin

int main(int argc, char** argv) {
  using namespace korvelin;
  if (EnterPrivateNetwork()) {
    static testing::FakeMarketplace marketplace(80, 443);
    if (marketplace.Ok()) g_marketplace = &marketplace;
  } else {
    std::fprintf(stderr, "headless_service: no private namespace here (root only)\n");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::system(("rm -rf '" + g_work + "'").c_str());
  return 0;
}
