// Which page a check of a marketplace asks for first. The designed reviews page, as long as
// the marketplace serves it; once it sends anonymous visitors to sign-in (a redirect there,
// or the sign-in page itself), its checks go straight to the product page for an hour, then
// one check tries the reviews page once more: one request a check instead of three.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace korvelin {

class ReviewsDetour {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::hours kLength{1};

  // Whether a check starting now asks for the reviews page. After the hour only one check
  // at a time tries it again (the others go on to the product page) until its reply is known.
  bool AskReviewsPage(const std::string& country, Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    const auto found = states_.find(country);
    if (found == states_.end()) return true;
    State& state = found->second;
    if (now < state.until || state.trying) return false;
    state.trying = true;
    return true;
  }
  // The reviews page sent the check to sign-in: the product page for the next hour.
  void SentToSignIn(const std::string& country, Clock::time_point now = Clock::now()) {
    std::lock_guard lock(mutex_);
    states_[country] = State{now + kLength, false};
  }
  // The reviews page answered otherwise: it is asked for again.
  void ReviewsPageServed(const std::string& country) {
    std::lock_guard lock(mutex_);
    states_.erase(country);
  }
  // No answer came to a try: another check may try.
  void TryFailed(const std::string& country) {
    std::lock_guard lock(mutex_);
    const auto found = states_.find(country);
    if (found != states_.end()) found->second.trying = false;
  }

 private:
  struct State {
    Clock::time_point until{};
    bool trying = false;
  };
  std::mutex mutex_;
  std::map<std::string, State> states_;
};

}  // namespace korvelin
