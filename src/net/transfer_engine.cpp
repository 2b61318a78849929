#include "net/transfer_engine.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace korvelin {

namespace {

// One transfer handed to the engine; it lives on the stack of the thread that waits for it.
struct Job {
  CURL* easy = nullptr;
  CURLcode result = CURLE_OK;
  bool done = false;
  bool runHere = false;  // the engine could not take it: the caller runs it itself
  std::mutex mutex;
  std::condition_variable finished;
};

// Ends the wait of the job's thread. The lock is held while notifying, so the waiting
// thread cannot see `done` and destroy the job before the notification has returned.
void Finish(Job& job, CURLcode result, bool runHere = false) {
  std::lock_guard lock(job.mutex);
  job.result = result;
  job.runHere = runHere;
  job.done = true;
  job.finished.notify_one();
}

// How long the engine sleeps at most when no transfer runs (it is woken for every new one).
constexpr int kIdleWaitMs = 60 * 1000;
// ... and while transfers run (libcurl wakes it sooner for its own time-outs).
constexpr int kBusyWaitMs = 1000;

}  // namespace

struct TransferEngine::State {
  std::mutex mutex;
  std::vector<Job*> pending;  // handed over, not yet taken up by the engine's thread
  CURLM* multi = nullptr;
  pid_t owner = 0;      // the process whose thread drives the transfers
  bool usable = false;  // the multi handle and the thread were made

  void Loop() {
    std::vector<Job*> taken;
    int running = 0;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        taken.swap(pending);
      }
      for (Job* job : taken) {
        curl_easy_setopt(job->easy, CURLOPT_PRIVATE, job);
        curl_easy_setopt(job->easy, CURLOPT_FORBID_REUSE, 1L);
        if (curl_multi_add_handle(multi, job->easy) != CURLM_OK) Finish(*job, CURLE_OK, true);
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
        if (job != nullptr) Finish(*job, result);
      }
      curl_multi_poll(multi, nullptr, 0, running > 0 ? kBusyWaitMs : kIdleWaitMs, nullptr);
    }
  }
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
      try {
        std::thread([&state] { state.Loop(); }).detach();
        state.usable = true;
      } catch (const std::system_error&) {
        // No thread: every transfer runs on the thread that asks for it.
      }
    }
    return made;
  }();
  return *engine;
}

CURLcode TransferEngine::Perform(CURL* easy) {
  State& state = *state_;
  // A forked child has the engine's memory but not its thread.
  if (!state.usable || getpid() != state.owner) return curl_easy_perform(easy);
  Job job;
  job.easy = easy;
  {
    std::lock_guard lock(state.mutex);
    state.pending.push_back(&job);
  }
  curl_multi_wakeup(state.multi);
  std::unique_lock lock(job.mutex);
  job.finished.wait(lock, [&job] { return job.done; });
  if (job.runHere) return curl_easy_perform(easy);
  return job.result;
}

}  // namespace korvelin
