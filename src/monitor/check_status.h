// What the last check of each row found: when it ended, the price it read, or why there was
// none. Written by every check as it concludes; read by the headless service's status answer.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "products/product_list.h"

namespace korvelin {

struct CheckStatus {
  std::int64_t endedAtMillis = 0;  // Unix milliseconds
  std::string priceText;           // code page 936; empty when none was read
  std::string cause;               // code page 936, e.g. "原因：页面过大"; empty with a price
};

class CheckStatusBoard {
 public:
  void Record(RowId id, CheckStatus status) {
    std::lock_guard lock(mutex_);
    statuses_[id] = std::move(status);
  }
  // The last check of the row; endedAtMillis 0 when it has not been checked.
  CheckStatus Last(RowId id) const {
    std::lock_guard lock(mutex_);
    const auto found = statuses_.find(id);
    return found == statuses_.end() ? CheckStatus{} : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<RowId, CheckStatus> statuses_;
};

}  // namespace korvelin
