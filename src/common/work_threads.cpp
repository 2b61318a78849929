#include "common/work_threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/utilities.h"

namespace korvelin {

struct WorkThreads::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;  // handed to waiting threads, in order
  int waiting = 0;                          // threads waiting for work
  int threads = 0;                          // threads alive
};

WorkThreads::WorkThreads(const char* name, int bound)
    : state_(new State()), name_(name), bound_(bound) {}

WorkThreads& WorkThreads::Alerts() {
  // Never destroyed: detached threads use it until the process ends.
  static WorkThreads* const threads = new WorkThreads("checks", 0);
  return *threads;
}

WorkThreads& WorkThreads::Readers() {
  static WorkThreads* const threads = new WorkThreads(
      "readers", static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  return *threads;
}

bool WorkThreads::Run(std::function<void()>&& work) {
  {
    std::lock_guard lock(state_->mutex);
    // A waiting thread that no earlier hand-off has claimed takes the work; at the bound the
    // work waits for the first thread that finishes.
    const bool free = state_->waiting > static_cast<int>(state_->queue.size());
    const bool full = bound_ > 0 && state_->threads >= bound_;
    if (free || full) {
      state_->queue.push_back(std::move(work));
      state_->wake.notify_one();
      return true;
    }
    ++state_->threads;
  }
  // Held apart from the thread's arguments, which go down with a thread that cannot be made.
  auto held = std::make_shared<std::function<void()>>(std::move(work));
  try {
    std::thread([this, held] { Serve(std::move(*held)); }).detach();
    return true;
  } catch (const std::system_error&) {
    work = std::move(*held);
    std::lock_guard lock(state_->mutex);
    --state_->threads;
    // With other threads alive the work waits for one of them.
    if (state_->threads > 0) {
      state_->queue.push_back(std::move(work));
      state_->wake.notify_one();
      return true;
    }
    return false;
  }
}

void WorkThreads::Serve(std::function<void()> first) {
  NameThisThread(name_);
  std::function<void()> work = std::move(first);
  for (;;) {
    work();
    work = nullptr;  // whatever the work held goes before the wait
    std::unique_lock lock(state_->mutex);
    ++state_->waiting;
    const bool handed =
        state_->wake.wait_for(lock, kIdleLimit, [this] { return !state_->queue.empty(); });
    --state_->waiting;
    if (!handed) {
      --state_->threads;
      return;
    }
    work = std::move(state_->queue.front());
    state_->queue.pop_front();
  }
}

}  // namespace korvelin
