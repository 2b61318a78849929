/*
 * Decides, for one finished check, which alert rules fire and what the product remembers
 * afterwards. EvaluateAlertRules starts from the stored ProductState and releases a pending wait
 * when the price rose or a day passed. It then collects the target, restock, drop and new-low
 * rules in that order, and either holds the alert or records its line.
 */
#include "monitor/alert_rules.h"

#include <algorithm>
#include <cmath>

namespace korvelin {

namespace {

// Prices are compared to the cent: texts such as "12.50" and "12.5" are one price.
constexpr double kEpsilon = 0.0000001;

}  // namespace

bool RuleVerdict::Fired(FiredRule rule) const {
  return std::find(fired.begin(), fired.end(), rule) != fired.end();
}

std::int64_t LowWindowStart(const AlertRule& rule, std::int64_t at) {
  const int days = rule.lowDays.value_or(kDefaultLowDays);
  // Zero or fewer days returns 0, the whole history; with 30 days the window starts 2,592,000,000
  // ms before `at`.
  if (days <= 0) return 0;
  return at - static_cast<std::int64_t>(days) * 24 * 60 * 60 * 1000;
}

RuleVerdict EvaluateAlertRules(const AlertRule& rule, const RuleHistory& history,
                               const CheckReading& check) {
  RuleVerdict verdict;
  ProductState& next = verdict.next;
  if (history.state) next = *history.state;
  next.checkedAt = check.at;
  next.hadPrice = check.price.has_value();
  // An unpriced check still stores hadPrice false, which lets the restock rule fire on the next
  // priced check.
  if (!check.price) return verdict;  // nothing fires without a price
  const double price = *check.price;

  // The line the last alert set: a check that sees the price above it, or 24 hours, ends the
  // wait.
  if (next.waiting &&
      (price > next.firedLine + kEpsilon || check.at - next.firedAt >= kRearmAfterMs)) {
    next.waiting = false;
  }

  double line = price;
  if (price - check.target <= kEpsilon) {
    verdict.fired.push_back(FiredRule::kTarget);
    line = std::max(line, check.target);
  }
  if (rule.restock && history.state && !history.state->hadPrice) {
    verdict.fired.push_back(FiredRule::kRestock);
  }
  if (rule.dropPercent && history.prices.last && *history.prices.last > 0) {
    const double reference = *history.prices.last;
    // For example, last price 20 and price 17 give 15%; with dropPercent 10 the rule fires and the
    // line is max(17, 18) = 18.
    const double percent = (reference - price) / reference * 100.0;
    if (percent + kEpsilon >= *rule.dropPercent && percent > 0) {
      verdict.fired.push_back(FiredRule::kDrop);
      verdict.dropPercent = static_cast<int>(std::floor(percent + kEpsilon));
      verdict.dropReference = reference;
      line = std::max(line, reference * (1.0 - *rule.dropPercent / 100.0));
    }
  }
  if (rule.lowDays && history.prices.count >= kLowestEarlierPrices && history.prices.lowest &&
      price < *history.prices.lowest - kEpsilon) {
    verdict.fired.push_back(FiredRule::kLow);
  }
  if (verdict.fired.empty()) return verdict;

  // A held verdict keeps firedAt and firedLine, so the 24-hour clock still counts from the alert
  // that went out.
  if (rule.rearm && next.waiting) {
    verdict.held = true;
    return verdict;
  }
  next.firedAt = check.at;
  next.firedLine = line;
  next.waiting = rule.rearm;
  return verdict;
}

}  // namespace korvelin
