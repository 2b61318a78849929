// Where a monitoring tick waits while the bound of checks running at once is full. A check
// that ends rings it, and so do a newer tick, a stop and a start, each of which makes a
// waiting tick give up. Ringing costs no lock and no system call while nobody waits, so every
// check may ring as it ends.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace korvelin {

class CheckEndSignal {
 public:
  // Wakes every waiter, after the caller has changed what they wait for.
  void Ring() {
    if (waiting_.load() == 0) return;
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }

  // Returns once `done()` holds; it is asked under the signal's lock, first at once, then
  // after every ring (and, in case a change came without one, every 100 ms).
  template <class Done>
  void WaitUntil(Done done) {
    std::unique_lock lock(mutex_);
    // Counted before `done` is first asked: a ring after the change it waits for either sees
    // the waiter and wakes it, or came before and `done` sees the change.
    waiting_.fetch_add(1);
    while (!done()) wake_.wait_for(lock, std::chrono::milliseconds(100));
    waiting_.fetch_sub(1);
  }
  // The same, giving up at `deadline`; whether `done()` holds.
  template <class Done>
  bool WaitUntil(Done done, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    waiting_.fetch_add(1);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
      wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                    std::chrono::milliseconds(100)));
      held = done();
    }
    waiting_.fetch_sub(1);
    return held;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> waiting_{0};
};

}  // namespace korvelin
