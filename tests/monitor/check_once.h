// One check of a row, as the scheduler starts it, waited for: for the tests and benchmarks
// that drive the real check path from a thread of their own.
#pragma once

#include <future>
#include <memory>

#include "monitor/monitor_context.h"
#include "monitor/price_check.h"

namespace korvelin::testing {

// Starts the check and returns once it has done everything it will do, its alerts included.
inline void CheckOnce(const std::shared_ptr<MonitorContext>& context, RowId id) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  StartCheck(context, id, {}, [ended] { ended->set_value(); });
  done.wait();
}

}  // namespace korvelin::testing
