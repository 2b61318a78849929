// The politeness pause after a captcha or a "slow down" (503, 429): the checks of a
// marketplace that answered so stop fetching for 1 minute, doubling with each further such
// reply up to 30 minutes; a Retry-After longer than that sets the pause, up to 30 minutes.
// The first other reply ends the pause and the doubling.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace korvelin {

class CaptchaPause {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFirstMinutes = 1;
  static constexpr int kLongestMinutes = 30;

  // A captcha (or a "slow down") from the marketplace: the minutes of the pause that starts
  // now, or 0 when a pause is already running (a check that was under way when it began
  // brings no doubling). `retryAfter`, the wait the marketplace asked for, sets a longer
  // pause, rounded up to whole minutes and at most kLongestMinutes.
  int OnCaptcha(const std::string& country, Clock::time_point now = Clock::now(),
                std::chrono::seconds retryAfter = std::chrono::seconds(0)) {
    std::lock_guard lock(mutex_);
    State& state = states_[country];
    if (now < state.until) return 0;
    state.minutes =
        state.minutes == 0 ? kFirstMinutes : std::min(state.minutes * 2, kLongestMinutes);
    const long long asked = (std::max<long long>(retryAfter.count(), 0) + 59) / 60;
    const int minutes = static_cast<int>(
        std::min<long long>(std::max<long long>(state.minutes, asked), kLongestMinutes));
    state.since = now;
    state.until = now + std::chrono::minutes(minutes);
    return minutes;
  }
  // A reply that is not a captcha, to a check that began at `checkStarted`: the pause, and
  // its doubling, end, unless the check began before the pause did (its request went out
  // before the captcha came, so it says nothing of the marketplace's mood since).
  void OnOtherReply(const std::string& country, Clock::time_point checkStarted = Clock::now()) {
    std::lock_guard lock(mutex_);
    const auto found = states_.find(country);
    if (found != states_.end() && checkStarted >= found->second.since) states_.erase(found);
  }
  // The marketplaces paused now, each with the seconds left of its pause.
  std::map<std::string, long long> Pauses(Clock::time_point now = Clock::now()) const {
    std::lock_guard lock(mutex_);
    std::map<std::string, long long> paused;
    for (const auto& [country, state] : states_) {
      if (now < state.until) {
        paused[country] =
            std::chrono::duration_cast<std::chrono::seconds>(state.until - now).count() + 1;
      }
    }
    return paused;
  }
  bool Paused(const std::string& country, Clock::time_point now = Clock::now()) const {
    std::lock_guard lock(mutex_);
    const auto found = states_.find(country);
    return found != states_.end() && now < found->second.until;
  }

 private:
  struct State {
    int minutes = 0;
    Clock::time_point since{};
    Clock::time_point until{};
  };
  mutable std::mutex mutex_;
  std::map<std::string, State> states_;
};

}  // namespace korvelin
