// The alert rules of the products and what the rules remember, in the history file beside the
// list (价格历史.sqlite, schema version 2):
//   alert_rules(code, country, restock, drop_percent, low_days, rearm, set_at)
//   product_state(code, country, checked_at, had_price, fired_at, fired_line, waiting)
//   alert_events(checked_at, code, country, price, rules)
// Texts come in and go out as code page 936 and are UTF-8 in the file, as in price_history.
// Every call is synchronous, on any thread, through one connection of the store behind a
// lock; a missing file reads as "no rules" and is created by the first write. A failure
// reads as nothing and writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "history/price_history.h"

namespace korvelin {

// One product's rules. Each is off unless set.
struct AlertRule {
  bool restock = false;               // 到货提醒
  std::optional<double> dropPercent;  // 降价提醒: P
  std::optional<int> lowDays;         // 新低提醒: N days, 0 all of the history
  bool rearm = false;                 // 价格回升后再提醒
  std::int64_t setAt = 0;             // Unix milliseconds
  friend bool operator==(const AlertRule&, const AlertRule&) = default;
};

// What the rules remember of a product.
struct ProductState {
  std::int64_t checkedAt = 0;  // its last check
  bool hadPrice = false;       // whether that check read a price
  std::int64_t firedAt = 0;    // its last alert; 0: none
  double firedLine = 0;        // the price above which it alerts again
  bool waiting = false;        // it waits for the price to rise (or 24 hours)
  friend bool operator==(const ProductState&, const ProductState&) = default;
};

// The prices of a product before a moment.
struct PriceFacts {
  std::optional<double> last;    // the last price seen
  std::optional<double> lowest;  // the lowest since the window's start
  int count = 0;                 // the prices since the window's start
};

class AlertRuleStore {
 public:
  // The history file of `directory` (a path, as PriceHistory takes it).
  explicit AlertRuleStore(const std::string& directory);
  ~AlertRuleStore();
  AlertRuleStore(const AlertRuleStore&) = delete;
  AlertRuleStore& operator=(const AlertRuleStore&) = delete;

  std::optional<AlertRule> Rule(const std::string& code, const std::string& country);
  // Sets the rules (a rule with nothing on removes the row). False when it cannot be written.
  bool SetRule(const std::string& code, const std::string& country, const AlertRule& rule);
  std::optional<ProductState> State(const std::string& code, const std::string& country);
  bool SetState(const std::string& code, const std::string& country, const ProductState& state);
  // The prices with checked_at < before: the last, and the lowest and count of those with
  // checked_at >= since.
  PriceFacts Prices(const std::string& code, const std::string& country, std::int64_t since,
                      std::int64_t before);
  bool AddAlert(const std::string& code, const std::string& country, std::int64_t checkedAt,
                double price, const std::string& rules);
  // The checks that alerted, from <= checked_at <= to, oldest first, each with its price.
  std::vector<PricePoint> Alerts(const std::string& code, const std::string& country,
                                 std::int64_t from, std::int64_t to);

 private:
  struct Connection;
  // The connection, opened (and the schema brought up to date) on first use; null when the
  // file cannot be used. `create`: a missing file is made. Called with mutex_ held.
  Connection* Open(bool create);

  const std::string path_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

// Whether a rule turns anything on (re-arm alone changes the target rule's alerts).
inline bool HasAnyRule(const AlertRule& rule) {
  return rule.restock || rule.dropPercent.has_value() || rule.lowDays.has_value() || rule.rearm;
}

}  // namespace korvelin
