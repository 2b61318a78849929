#include "net/transfer_engine.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/utilities.h"

namespace korvelin {

namespace {

// One transfer handed to the engine, from Start until `done` has run.
struct Job {
  CURL* easy = nullptr;
  std::function<void(CURLcode)> done;
};

// Hands the outcome on. A `done` that throws must not end the engine's thread, which every
// other transfer depends on; what it was doing is then lost, as with a check that failed.
void Complete(Job* job, CURLcode result) {
  try {
    job->done(result);
  } catch (...) {
  }
  delete job;
}

// The connections kept open after their transfer for a later one to the same server: as many
// as the monitor runs checks at once, so that every check of the next tick finds one.
constexpr long kConnectionsKept = 256;
// How long the engine sleeps at most when no transfer runs (it is woken for every new one).
constexpr int kIdleWaitMs = 60 * 1000;
// ... and while transfers run (libcurl wakes it sooner for its own time-outs).
constexpr int kBusyWaitMs = 1000;

}  // namespace

struct TransferEngine::State {
  std::mutex mutex;
  std::vector<Job*> pending;                 // handed over, not yet taken up by the engine's thread
  std::vector<std::function<void()>> tasks;  // to run on the engine's thread
  CURLM* multi = nullptr;
  pid_t owner = 0;      // the process whose thread drives the transfers
  bool usable = false;  // the multi handle and the thread were made
  std::thread::id thread;

  void Loop() {
    std::vector<Job*> taken;
    std::vector<std::function<void()>> work;
    int running = 0;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        taken.swap(pending);
        work.swap(tasks);
      }
      for (std::function<void()>& task : work) {
        try {
          task();
        } catch (...) {
        }
      }
      work.clear();
      for (Job* job : taken) {
        curl_easy_setopt(job->easy, CURLOPT_PRIVATE, job);
        // Only without memory can a handle not be added; it then runs here, alone.
        if (curl_multi_add_handle(multi, job->easy) != CURLM_OK) {
          Complete(job, curl_easy_perform(job->easy));
        }
      }
      taken.clear();
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        Job* job = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job);
        curl_multi_remove_handle(multi, easy);
        if (job != nullptr) Complete(job, result);
      }
      curl_multi_poll(multi, nullptr, 0, running > 0 ? kBusyWaitMs : kIdleWaitMs, nullptr);
    }
  }

  // Whether the engine's thread drives transfers for this process.
  bool TakesTransfers() const { return usable && getpid() == owner; }
  bool OnEngineThread() const { return std::this_thread::get_id() == thread; }
};

TransferEngine& TransferEngine::Shared() {
  // Never destroyed: detached check threads may use it until the process ends.
  static TransferEngine* const engine = [] {
    auto* made = new TransferEngine();
    made->state_ = new State();
    State& state = *made->state_;
    state.owner = getpid();
    state.multi = curl_multi_init();
    if (state.multi != nullptr) {
      curl_multi_setopt(state.multi, CURLMOPT_MAXCONNECTS, kConnectionsKept);
      try {
        std::lock_guard lock(state.mutex);  // `thread` is set before the loop reads it
        std::thread loop([&state] {
          { std::lock_guard started(state.mutex); }
          NameThisThread("transfers");
          state.Loop();
        });
        state.thread = loop.get_id();
        loop.detach();
        state.usable = true;
      } catch (const std::system_error&) {
        // No thread: every transfer runs on the thread that asks for it.
      }
    }
    return made;
  }();
  return *engine;
}

void TransferEngine::Start(CURL* easy, std::function<void(CURLcode)> done) {
  State& state = *state_;
  if (!state.TakesTransfers()) {
    done(curl_easy_perform(easy));
    return;
  }
  auto* job = new Job{easy, std::move(done)};
  {
    std::lock_guard lock(state.mutex);
    state.pending.push_back(job);
  }
  // From the engine's own thread (a `done`) too: the loop takes the job up before it polls
  // again, and the wake-up keeps that poll from sleeping first.
  curl_multi_wakeup(state.multi);
}

void TransferEngine::Post(std::function<void()> task) {
  State& state = *state_;
  if (!state.TakesTransfers() || state.OnEngineThread()) {
    // On the engine's own thread it waits for the loop's next turn like any other task.
    if (state.TakesTransfers()) {
      std::lock_guard lock(state.mutex);
      state.tasks.push_back(std::move(task));
      curl_multi_wakeup(state.multi);
      return;
    }
    task();
    return;
  }
  {
    std::lock_guard lock(state.mutex);
    state.tasks.push_back(std::move(task));
  }
  curl_multi_wakeup(state.multi);
}

CURLcode TransferEngine::Perform(CURL* easy) {
  if (!state_->TakesTransfers() || state_->OnEngineThread()) return curl_easy_perform(easy);
  std::mutex mutex;
  std::condition_variable finished;
  bool ended = false;
  CURLcode outcome = CURLE_OK;
  Start(easy, [&](CURLcode result) {
    // Notified under the lock: the waiting thread cannot see `ended` and leave (taking
    // these locals with it) before the notification has returned.
    std::lock_guard lock(mutex);
    outcome = result;
    ended = true;
    finished.notify_one();
  });
  std::unique_lock lock(mutex);
  finished.wait(lock, [&] { return ended; });
  return outcome;
}

}  // namespace korvelin
