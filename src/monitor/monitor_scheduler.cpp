#include "monitor/monitor_scheduler.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/utilities.h"
#include "monitor/monitor_texts.h"
#include "monitor/price_check.h"

namespace korvelin {

namespace texts = monitor_texts;

namespace {
// Checks whose starts fall this close together start at once.
constexpr std::chrono::milliseconds kStartQuantum{25};
}  // namespace

namespace {

// The whole number of the text (spaces around it, full-width digits allowed) when it is one
// from `low` to `high`.
std::optional<std::int64_t> WholeNumberIn(const std::string& text, std::int64_t low,
                                          std::int64_t high) {
  const std::string digits = TrimSpaces(FoldHalfWidth(text));
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(digits);
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int64_t> IntervalSeconds(const std::string& text) {
  return WholeNumberIn(text, 1, kLongestInterval);
}

std::optional<std::int64_t> TimeoutSeconds(const std::string& text) {
  return WholeNumberIn(text, 1, kLongestTimeout);
}

std::optional<std::string> IntervalProblem(const Settings& settings) {
  if (!IntervalSeconds(settings.Text(Edit::Frequency))) {
    return texts::FrequencyProblem();
  }
  if (settings.IsTicked(Tick::Timeout) && !TimeoutSeconds(settings.Text(Edit::Timeout))) {
    return texts::TimeoutProblem();
  }
  return std::nullopt;
}

MonitorScheduler::MonitorScheduler(std::shared_ptr<MonitorContext> context,
                                   SchedulerControls& controls)
    : context_(std::move(context)), controls_(controls) {}

void MonitorScheduler::StartMonitoring() {
  controls_.SetSweepTimerPeriod(kSweepPeriodMilliseconds);
  EndLaunches(/*newRun=*/true);  // a new run begins with the first row
  context_->MonitoringStopped.store(0);
  controls_.SetStartEnabled(false);
  controls_.SetStopEnabled(true);
  context_->log->Append(NowText() + "\r\n" + context_->settings->Text(Edit::Frequency) +
                        texts::StartSuffix());
  // Read again: the box may have changed while the entry was written.
  const std::int64_t seconds = TextToInt(context_->settings->Text(Edit::Frequency));
  const std::int64_t period = seconds * 1000;
  period_ = std::chrono::milliseconds(std::clamp<std::int64_t>(period, 0, INT_MAX));
  WarnOfFrequentChecks(seconds);
  controls_.SetTickTimerPeriod(period > INT_MAX ? INT_MAX : static_cast<int>(period));
}

void MonitorScheduler::WarnOfFrequentChecks(std::int64_t seconds) {
  if (seconds < 1) return;
  std::map<std::string, std::int64_t> rows;  // by marketplace
  for (const auto& [id, country] : context_->products->MonitoredCountries()) {
    ++rows[context_->marketplaces->MarketplaceFor(country).CountryName];
  }
  for (const Marketplace& marketplace : context_->marketplaces->Records()) {
    const auto found = rows.find(marketplace.CountryName);
    if (found == rows.end() || found->second <= seconds) continue;
    const std::int64_t perSecond = (found->second + seconds - 1) / seconds;
    context_->log->Append(NowText() + "\r\n" + marketplace.CountryName +
                          texts::TooFrequentPrefix() + IntToText(perSecond) +
                          texts::TooFrequentSuffix());
  }
}

void MonitorScheduler::StopMonitoring() {
  controls_.SetSweepTimerPeriod(0);
  context_->ledger->Clear();
  context_->log->Append(NowText() + texts::StopEntryText());
  controls_.SetTickTimerPeriod(0);
  context_->MonitoringStopped.store(1);
  EndLaunches(/*newRun=*/true);
  controls_.SetStartEnabled(true);
  controls_.SetStopEnabled(false);
}

void MonitorScheduler::EndLaunches(bool newRun) {
  if (newRun) {
    std::lock_guard lock(ticks_->mutex);
    ++ticks_->run;
    ticks_->resume = 0;
  }
  ticks_->latest.fetch_add(1);
  context_->checkEnded.Ring();
  ticks_->changed.Ring();
}

namespace {

// Where a tick begins in its ticked rows: at the row the last tick left off at or, when that
// row is gone or no longer ticked, at the first ticked row after it. Row ids grow in row
// order (rows are only ever appended, and a replaced list gets new, larger ids), so "after
// it" is "with a larger id". From the start when no row was left or none comes after it.
std::size_t FirstToStart(const std::vector<std::pair<RowId, std::string>>& rows, RowId resume) {
  if (resume == 0) return 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].first >= resume) return i;
  }
  return 0;
}

// The tick's starts: the rows from `first` on, round the list, spread per marketplace.
std::vector<CheckStart> Schedule(const MonitorContext& context,
                                 const std::vector<std::pair<RowId, std::string>>& rows,
                                 std::size_t first, std::chrono::milliseconds period) {
  std::vector<std::pair<RowId, std::string>> ordered;
  ordered.reserve(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& [id, country] = rows[(first + k) % rows.size()];
    ordered.emplace_back(id, context.marketplaces->MarketplaceFor(country).CountryName);
  }
  return SpreadChecks(ordered, period, std::random_device{}());
}

}  // namespace

std::vector<CheckStart> SpreadChecks(const std::vector<std::pair<RowId, std::string>>& rows,
                                     std::chrono::milliseconds period, std::uint64_t seed) {
  std::vector<CheckStart> starts(rows.size());
  std::map<std::string_view, std::pair<std::size_t, std::size_t>> counts;  // rows, placed
  for (std::size_t k = 0; k < rows.size(); ++k) {
    starts[k].id = rows[k].first;
    ++counts[rows[k].second].first;
  }
  if (period.count() <= 0) return starts;  // no period: every row at once
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    auto& [total, placed] = counts[rows[k].second];
    const double spacing =
        std::chrono::duration<double>(period).count() / static_cast<double>(total);
    const std::size_t index = placed++;
    const double at = index == 0 ? 0.0 : spacing * (static_cast<double>(index) + jitter(random));
    starts[k].offset = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(at));
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const CheckStart& a, const CheckStart& b) { return a.offset < b.offset; });
  return starts;
}

void MonitorScheduler::LaunchChecks(const std::shared_ptr<MonitorContext>& context,
                                    const TickedRows& rows, TickLaunch& launch, Ticks& ticks,
                                    bool mayWait) {
  const auto tickStart = std::chrono::steady_clock::now();
  CheckEndSignal& checkEnded = context->checkEnded;
  const auto superseded = [&] {
    return ticks.latest.load() != launch.tick || context->MonitoringStopped.load() != 0;
  };
  // The launch of the tick before, rung by this tick, stops and says where it left off
  // before this one begins there.
  if (launch.previous) {
    if (mayWait) checkEnded.WaitUntil([&] { return launch.previous->finished.load(); });
    launch.previous.reset();
  }
  RowId resume = 0;
  {
    std::lock_guard lock(ticks.mutex);
    resume = ticks.resume;
  }
  const std::vector<CheckStart> slots =
      Schedule(*context, rows, FirstToStart(rows, resume),
               mayWait ? launch.period : std::chrono::milliseconds(0));
  RowId left = 0;
  std::size_t leftCount = 0;
  bool boundFull = false;  // the bound held a row back at some moment of this tick
  for (std::size_t k = 0; k < slots.size();) {
    const CheckStart& slot = slots[k];
    // Starts due within the next few milliseconds go together, so that the transfer engine
    // takes them up in one wake-up: spacing finer than that is no kinder to a marketplace.
    if (mayWait && slot.offset > std::chrono::steady_clock::now() - tickStart + kStartQuantum)
      ticks.changed.WaitUntil(superseded, tickStart + slot.offset);
    // The count is taken before the check starts, so the bound holds exactly even while
    // earlier checks end and new ones start.
    RunningCheckToken token;
    if (!superseded()) token = RunningCheckToken::TryTake(context, kMaxRunningChecks);
    if (!token.held() && !superseded()) boundFull = true;
    if (!token.held() && mayWait && !superseded()) {
      checkEnded.WaitUntil(
          [&] { return superseded() || context->RunningCheckCount.load() < kMaxRunningChecks; });
      continue;
    }
    bool started = false;
    if (token.held()) {
      // Started under the lock a stop or a start takes to begin a new run: once it has, no
      // check of this run starts.
      std::lock_guard lock(ticks.mutex);
      if (ticks.run == launch.run && context->MonitoringStopped.load() == 0) {
        // The token travels with the check and goes down when it ends.
        StartCheck(context, slot.id, std::move(token));
        started = true;
      }
    }
    if (!started) {
      left = slot.id;
      leftCount = slots.size() - k;
      // Rows left while the bound is full are rows the bound held back, whether or not this
      // launch had asked for room yet.
      if (context->RunningCheckCount.load() >= kMaxRunningChecks) boundFull = true;
      break;
    }
    launch.started.fetch_add(1);
    ++k;
  }
  // Rows left because monitoring stopped (or started anew) are no rows left for the next tick.
  bool logBound = false;
  {
    std::lock_guard lock(ticks.mutex);
    if (ticks.run == launch.run && context->MonitoringStopped.load() == 0) {
      ticks.resume = left;
      logBound = leftCount != 0 && boundFull;
    }
  }
  if (logBound) {
    context->log->Append(NowText() + "\r\n" + texts::BoundReachedPrefix() +
                         IntToText(kMaxRunningChecks) + texts::BoundReachedMiddle() +
                         IntToText(static_cast<std::int64_t>(leftCount)) +
                         texts::BoundReachedSuffix());
  }
  launch.finished.store(true);
}

void MonitorScheduler::MonitoringTick() {
  EndLaunches(/*newRun=*/false);  // the last tick's rows not yet started are left to this one
  auto launch = std::make_shared<TickLaunch>();
  launch->tick = ticks_->latest.load();
  launch->period = period_;
  {
    std::lock_guard lock(ticks_->mutex);
    launch->run = ticks_->run;
  }
  lastTick_ = launch;
  TickedRows rows = context_->products->MonitoredCountries();
  if (rows.empty()) {
    launch->finished.store(true);
    return;
  }
  launch->previous = std::exchange(lastLaunch_, launch);
  try {
    std::thread([context = context_, rows = std::move(rows), launch, ticks = ticks_]() {
      NameThisThread("tick");
      LaunchChecks(context, rows, *launch, *ticks, /*mayWait=*/true);
      context->checkEnded.Ring();  // the next tick's launch may be waiting for this one
    }).detach();
  } catch (const std::system_error&) {
    // The rows went down with the thread that could not be made: read them again and start
    // the checks here, without waiting on the UI thread.
    LaunchChecks(context_, context_->products->MonitoredCountries(), *launch, *ticks_,
                 /*mayWait=*/false);
  }
}

std::optional<int> MonitorScheduler::LastTickStarted() const {
  if (!lastTick_ || !lastTick_->finished.load()) return std::nullopt;
  return lastTick_->started.load();
}

void MonitorScheduler::ShowRunningCount() {
  const int running = context_->RunningCheckCount.load();
  controls_.SetRunningCountCaption(texts::RunningCountCaption() + IntToText(running));
  // Checks all ended: what their pages took goes back to the system.
  if (lastRunning_ > 0 || running > 0) trimPending_ = true;
  const auto now = std::chrono::steady_clock::now();
  if (running == 0 && trimPending_ && now - lastTrim_ >= std::chrono::seconds(5)) {
    GiveFreeMemoryBack();
    trimPending_ = false;
    lastTrim_ = now;
  }
  lastRunning_ = running;
}

}  // namespace korvelin
