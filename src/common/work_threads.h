// Threads that take pieces of work one after another. A thread per piece of work costs the
// kernel a new stack, a clone and an exit each; here a thread that finished its work waits a
// while for the next one instead of ending, so bursts of work reuse a handful of threads. A
// new thread is made only when no thread is waiting and fewer than the set's bound run;
// beyond the bound the work waits in line, in order.
#pragma once

#include <chrono>
#include <functional>

namespace korvelin {

class WorkThreads {
 public:
  // `name` names the threads for top -H; `bound` 0: as many threads as pieces of work at
  // once (for work that may wait on the network or the desktop).
  WorkThreads(const char* name, int bound);
  WorkThreads(const WorkThreads&) = delete;
  WorkThreads& operator=(const WorkThreads&) = delete;

  // The threads of the alerts of checks, which may wait for the desktop, the SMS gateway and
  // the mail server: unbounded. Lives until the process ends.
  static WorkThreads& Alerts();
  // The threads that read replies (decoding, the price, the cause): at most one a core, so
  // the reading of many pages at once never takes more than the machine has. Lives until
  // the process ends.
  static WorkThreads& Readers();

  // Runs `work` on a waiting thread, on a new one, or, at the bound, after the work in line
  // before it, and takes it over. False when no thread runs or could be made: `work` is then
  // not run and left to the caller as it was.
  bool Run(std::function<void()>&& work);

  // How long a thread waits for its next piece of work before it ends.
  static constexpr std::chrono::seconds kIdleLimit{30};

 private:
  void Serve(std::function<void()> first);

  struct State;
  State* state_;  // never freed: the threads are detached and may outlive any owner
  const char* name_;
  int bound_;
};

}  // namespace korvelin
