// The alert rules as one pure function of a product's rules, what its history holds and the
// check that just ended: which rules fire, and whether the product waits for its price to
// rise before it alerts again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/alert_rule_store.h"

namespace korvelin {

inline constexpr int kDefaultLowDays = 30;
inline constexpr std::int64_t kRearmAfterMs = 24LL * 60 * 60 * 1000;
inline constexpr int kLowestEarlierPrices = 3;

// The check that just ended.
struct CheckReading {
  std::int64_t at = 0;          // Unix milliseconds
  std::optional<double> price;  // none: unavailable, or no price found
  double target = 0;
};

// What the history holds of the product before this check.
struct RuleHistory {
  std::optional<ProductState> state;  // none: never checked with rules on
  PriceFacts prices;  // the last price, and the lowest and count in the new-low window
};

enum class FiredRule { kTarget, kRestock, kDrop, kLow };

struct RuleVerdict {
  std::vector<FiredRule> fired;  // in the order above
  int dropPercent = 0;           // X of 降价X%, rounded down
  double dropReference = 0;      // Q, the last price seen
  // The rules would fire, but the product waits for its price to rise again.
  bool held = false;
  // What the product remembers after this check (the caller writes it).
  ProductState next;
  bool Alerts() const { return !fired.empty() && !held; }
  bool Fired(FiredRule rule) const;
};

// The window of the new-low rule for a check at `at`: checked_at >= this (0: all of the
// history).
std::int64_t LowWindowStart(const AlertRule& rule, std::int64_t at);

// The rules' verdict. The target rule is "price at or below the target", as ever; the others
// only when the rule turns them on. Re-arm: once the product alerted, it alerts again only
// after a check saw the price above the line of its last alert, or 24 hours after it.
RuleVerdict EvaluateAlertRules(const AlertRule& rule, const RuleHistory& history,
                               const CheckReading& check);

}  // namespace korvelin
