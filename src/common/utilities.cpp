/*
 * Millisecond time stamps, a wait that can hand itself to an installed hook, two marker-based text
 * extractions built on the text routines, and calls that return memory to the system. The hook
 * lives in one process-wide shared_ptr guarded by a mutex. PumpedDelay takes a copy under the lock
 * and calls it outside it, so a hook replaced meanwhile stays alive until its running call
 * returns.
 */
#include "common/utilities.h"

#include <malloc.h>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <pthread.h>

#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "common/code_page.h"
#include "common/numbers.h"
#include "common/text.h"

namespace korvelin {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const DelayHook>& HookSlot() {
  static std::shared_ptr<const DelayHook> hook;
  return hook;
}

std::shared_ptr<const DelayHook> CurrentHook() {
  std::lock_guard lock(HookMutex());
  return HookSlot();
}

}  // namespace

// Days since 1970-01-01 on the calendar times 86400, plus the time of day, less 8 hours:
// 1970-01-01 08:00:01 with 5 ms gives 1 second followed by 005.
std::string MillisTextOf(const DateTime& local, int milliseconds) {
  using namespace std::chrono;
  // Whole seconds from the local date-time 1970-01-01 08:00:00 to `local`, counted on the
  // calendar (no time zone rules involved, so the difference is exact).
  const sys_days day = year_month_day{year{local.year}, month{static_cast<unsigned>(local.month)},
                                      std::chrono::day{static_cast<unsigned>(local.day)}};
  const long long seconds = static_cast<long long>(day.time_since_epoch().count()) * 86400 +
                            local.hour * 3600LL + local.minute * 60LL + local.second - 8 * 3600LL;
  // The milliseconds are padded with leading zeros to three digits, so 5 reads 005.
  std::string digits = IntToText(milliseconds);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return RealToText(static_cast<double>(seconds)) + digits;
}

std::string NowMillisText() {
  using namespace std::chrono;
  // One reading of the clock gives both the local date-time and its millisecond field.
  const auto now = system_clock::now();
  const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
  int millis = static_cast<int>(sinceEpoch % 1000);
  // Before 1970 the remainder is negative; borrowing one second keeps millis in 0..999: -1500 ms
  // gives second -2 and 500 ms.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::tm tm{};
  localtime_r(&seconds, &tm);
  DateTime local{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return MillisTextOf(local, millis);
}

long long PumpedDelayMilliseconds(long long amount, DelayUnit unit) {
  static constexpr long long kUnitMilliseconds[] = {1, 1000, 60000, 3600000};
  // An unknown unit counts as milliseconds, like no unit.
  const int index = static_cast<int>(unit);
  const long long step = index >= 0 && index <= 3 ? kUnitMilliseconds[index] : 1;
  if (amount <= 0) return 0;
  // Longer waits than about 292 million years are cut to that.
  constexpr long long kMax = std::numeric_limits<long long>::max() / 3600000;
  // kMax is the largest amount the longest step, 3600000, can multiply without overflow; 2 hours
  // gives 7200000.
  return (amount > kMax ? kMax : amount) * step;
}

bool PumpedDelay(long long amount, DelayUnit unit) {
  const long long milliseconds = PumpedDelayMilliseconds(amount, unit);
  if (milliseconds <= 0) return true;
  // A missing or empty hook, or one that returns false, falls through to a plain sleep; either way
  // the result is true.
  if (auto hook = CurrentHook(); hook && *hook && (*hook)(milliseconds)) return true;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return true;
}

void SetPumpedDelayHook(DelayHook hook) {
  // The shared_ptr is built before the lock is taken, so the lock covers only the swap.
  auto shared = hook ? std::make_shared<const DelayHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(HookMutex());
  HookSlot() = std::move(shared);
}

std::string TextBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker, std::optional<int> start, bool ignoreCase) {
  static const std::string kQuoteWord = Ansi("#引号");
  const std::string startText = ReplaceText(startMarker, kQuoteWord, "\"");
  const std::string endText = ReplaceText(endMarker, kQuoteWord, "\"");
  // c moves to the 1-based position just after the start marker. Example: in "x[ab]" with "[" and
  // "]", c becomes 3, e is 5, and MidText(3, 2) gives "ab".
  int c = FindText(text, startText, start, ignoreCase);
  if (c == -1) return {};
  c += static_cast<int>(startText.size());
  const int e = FindText(text, endText, c, ignoreCase);
  if (e == -1) return {};
  return MidText(text, c, e - c);
}

std::string TextAfterLast(std::string_view text, std::string_view marker, std::optional<int> start,
                          bool ignoreCase) {
  const int p = FindTextBackward(text, marker, start, ignoreCase);
  if (p == -1) return {};
  // The bytes after the marker number size - (p - 1) - marker size: "a/b/c" with "/" gives p 4 and
  // 1 byte, "c".
  return RightText(text, static_cast<int>(text.size()) - static_cast<int>(marker.size()) - p + 1);
}

void KeepLargeBuffersApart() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

void GiveFreeMemoryBack() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void GiveBackPages(const char* begin, const char* end) {
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Only pages wholly inside the range: the allocator's own words around the buffer stay.
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  // With 4096-byte pages, begin 0x1010 and end 0x5020 round to 0x2000 and 0x5000, so three pages
  // go back; a range inside one page returns none.
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void EnterComponentRuntime() {}
void LeaveComponentRuntime() {}

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace korvelin
