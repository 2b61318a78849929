// The monitoring scheduler: starts and stops monitoring and, on every tick, starts one check
// per ticked product row. All four handlers run on the UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/monitor_context.h"

namespace korvelin {

// The scheduler's widgets, implemented by the app on the UI thread (tests record the calls).
//
// Timer rule the scheduler relies on, for both timers: a period of 0 or less stops the timer;
// a positive period different from the current one stops it and starts it anew, so its first
// firing comes one full period later; setting the period it already has changes nothing (a
// running timer keeps its phase). On QTimer:
//   if (ms <= 0) timer.stop();
//   else if (!timer.isActive() || timer.interval() != ms) timer.start(ms);
class SchedulerControls {
 public:
  virtual ~SchedulerControls() = default;
  // 时钟开始监控, the monitoring tick: its firing calls MonitorScheduler::MonitoringTick.
  virtual void SetTickTimerPeriod(int milliseconds) = 0;
  // 时钟通知状态, the ledger sweep: its firing calls AlertLedger::Sweep on the context's ledger.
  virtual void SetSweepTimerPeriod(int milliseconds) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;  // 按钮开始监控
  virtual void SetStopEnabled(bool enabled) = 0;   // 按钮停止监控
  // 标签当前监控数; code page 936 text.
  virtual void SetRunningCountCaption(const std::string& caption) = 0;
};

// One check's start in a tick: its row and how long after the tick it starts.
struct CheckStart {
  RowId id = 0;
  std::chrono::steady_clock::duration offset{};
};

// The starts of a tick's checks, in the order they come. `rows` are the rows in the order
// the tick takes them, each with its marketplace; the rows of each marketplace are spread
// evenly over the period, the first at 0, the k-th at k x period/n moved by a random jitter
// (from `seed`) of up to a tenth of that spacing either way, so each marketplace keeps its
// rows' order. With no period every row starts at 0, in order.
std::vector<CheckStart> SpreadChecks(const std::vector<std::pair<RowId, std::string>>& rows,
                                     std::chrono::milliseconds period, std::uint64_t seed);

// Why monitoring cannot start with these settings, as the message box says it (code page 936;
// its title is "信息："): "监控频率" that is not a whole number of seconds from 1 to 86400, or,
// with "超时" ticked, a time-out that is not one from 1 to 3600. nullopt when both are fine.
// A number may stand between spaces and may be typed in full-width digits.
std::optional<std::string> IntervalProblem(const Settings& settings);

// The bounds of the two, in seconds, and the rule that reads them; the start check, the
// remembered settings and the service's settings file all take them from here.
inline constexpr std::int64_t kLongestInterval = 86400;
inline constexpr std::int64_t kLongestTimeout = 3600;
// The seconds a "监控频率" text (code page 936) gives, when it is a whole number from 1 to
// kLongestInterval: spaces around it and full-width digits are taken.
std::optional<std::int64_t> IntervalSeconds(const std::string& text);
// The same for a time-out, from 1 to kLongestTimeout.
std::optional<std::int64_t> TimeoutSeconds(const std::string& text);

class MonitorScheduler {
 public:
  // At most this many checks run at once. A tick that finds the bound full waits for running
  // checks to end and starts its next rows as they do, so a list whose checks end quickly is
  // checked whole on every tick however long it is. Rows it has not started when the next
  // tick comes are left to that tick, which begins with the first of them (going on round
  // the list to the rows before it), and one bound entry says how many were left: so every
  // ticked row gets its turn even while slow checks keep the bound full.
  static constexpr int kMaxRunningChecks = 256;
  static constexpr int kSweepPeriodMilliseconds = 4000;

  // The app keeps `controls` alive as long as the scheduler. The app's own timer 时钟准备停止
  // (1000 ms, running from the moment the main window exists) calls ShowRunningCount.
  MonitorScheduler(std::shared_ptr<MonitorContext> context, SchedulerControls& controls);

  // 按钮开始监控 clicked: sweep timer 4000 ms, MonitoringStopped 0, start off / stop on, the
  // start entry (T "\r\n" frequency text as typed "秒后进行监控~\r\n"), one entry for each
  // marketplace whose ticked rows ask it more than once a second (T "\r\n" country
  // " - 检查太频繁（每秒N次），网站可能限制访问", N rounded up), then the tick timer to
  // TextToInt(编辑框频率) x 1000 ms (0 or less stops it; a huge value is held at INT_MAX).
  void StartMonitoring();
  // 按钮停止监控 clicked: sweep timer off, ledger emptied, the stop entry, tick timer off,
  // MonitoringStopped 1, start on / stop off. Running checks are not waited for; a tick still
  // waiting for the bound starts no further check.
  void StopMonitoring();
  // 时钟开始监控 fired: the ticked rows are read once, then one check per row is started
  // (StartCheck), from the row the last tick left off at, round the list, as the bound allows
  // (see kMaxRunningChecks). The checks of one marketplace are spread evenly over the period:
  // the first at the tick, the next ones period/n apart, each moved by a random jitter of up
  // to a tenth of that spacing either way, so a marketplace sees a steady trickle rather than
  // a burst; marketplaces run side by side. Starts due within 25 ms of each other go together,
  // so that the transfer engine takes them up in one wake-up. (Without a period, a tick not started
  // by StartMonitoring, every row starts at once.) Starting a check reads its row and prepares its
  // request, too much to do a thousand times on the UI thread, and the tick waits for the start
  // times and the bound, so the tick hands the rows to one detached launcher thread and returns at
  // once. No check starts once monitoring has stopped: a check is started under the same lock a
  // stop takes. When no launcher thread can be made, the tick starts the checks itself, at once and
  // without waiting: the rows it finds no room for go to the next tick.
  void MonitoringTick();
  // 时钟准备停止 fired: the caption "当前监控数：" + RunningCheckCount. When no check runs and
  // checks have ended since the memory they freed last went back to the system, it goes back
  // now, at most once in 5 seconds (a busy list whose checks keep ending would otherwise pay
  // for it every second).
  void ShowRunningCount();

  // The number of checks the last MonitoringTick started, once its launcher has finished
  // (it has started every row, or the next tick, a stop or a start has ended it); nullopt
  // while it is still starting checks (or before the first tick).
  std::optional<int> LastTickStarted() const;

 private:
  // What one tick's launcher has done; shared with the launcher thread.
  struct TickLaunch {
    std::uint64_t tick = 0;  // the tick it belongs to (Ticks::latest when it began)
    std::uint64_t run = 0;   // the monitoring run it belongs to (Ticks::run when it began)
    std::chrono::milliseconds period{0};  // the tick period the starts are spread over
    std::atomic<int> started{0};
    std::atomic<bool> finished{false};
    // The launch of the tick before, until this one has waited for it to finish; only this
    // launch's thread touches it.
    std::shared_ptr<TickLaunch> previous;
  };
  // The ticks so far, shared with the launcher threads.
  struct Ticks {
    std::atomic<std::uint64_t> latest{0};  // counts ticks, starts and stops: each ends a launch
    std::mutex mutex;                      // guards run and resume
    std::uint64_t run = 0;                 // counts starts and stops
    RowId resume = 0;  // the first ticked row the last tick left for the next; 0: none left
    // Rung by every tick, start and stop: a launch waiting for the start time of its next
    // check wakes for these only, not for every check that ends.
    CheckEndSignal changed;
  };
  using TickedRows = std::vector<std::pair<RowId, std::string>>;  // id and country
  static void LaunchChecks(const std::shared_ptr<MonitorContext>& context, const TickedRows& rows,
                           TickLaunch& launch, Ticks& ticks, bool mayWait);
  // The entries of StartMonitoring for marketplaces asked more than once a second.
  void WarnOfFrequentChecks(std::int64_t seconds);
  // A new tick, start or stop: a launch of an earlier one stops starting checks.
  void EndLaunches(bool newRun);

  std::shared_ptr<MonitorContext> context_;
  SchedulerControls& controls_;
  std::shared_ptr<TickLaunch> lastTick_;
  std::shared_ptr<TickLaunch> lastLaunch_;  // the last tick that had rows to start
  std::shared_ptr<Ticks> ticks_ = std::make_shared<Ticks>();
  std::chrono::milliseconds period_{0};  // the tick timer's period since the last start
  int lastRunning_ = 0;                   // the running checks ShowRunningCount saw last
  bool trimPending_ = false;              // checks ended since memory was last given back
  std::chrono::steady_clock::time_point lastTrim_{};
};

}  // namespace korvelin
