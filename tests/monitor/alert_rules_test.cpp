/*
 * Tests EvaluateAlertRules by replaying price sequences through Sequence, which rebuilds each
 * check's history as the store keeps it and carries each verdict's next state into the following
 * check. Said turns a verdict into a short text that each step's expected text is compared with.
 */
#include "monitor/alert_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvelin {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kDay = 24 * 60 * kMinute;

// A product's checks one after another, the history kept as the store keeps it: every price
// read, and the state each verdict leaves.
struct Sequence {
  AlertRule rule;
  double target = 10;  // below every price unless a case says otherwise
  std::vector<std::pair<std::int64_t, double>> prices;  // (at, price) read before
  std::optional<ProductState> state;

  // last is the latest price read, whatever its age; lowest and count take only prices read at or
  // after LowWindowStart.
  RuleVerdict Check(std::int64_t at, std::optional<double> price) {
    RuleHistory history;
    history.state = state;
    const std::int64_t since = LowWindowStart(rule, at);
    for (const auto& [when, value] : prices) {
      history.prices.last = value;
      if (when >= since) {
        history.prices.lowest =
            history.prices.lowest ? std::min(*history.prices.lowest, value) : value;
        ++history.prices.count;
      }
    }
    const RuleVerdict verdict = EvaluateAlertRules(rule, history, {at, price, target});
    state = verdict.next;
    // The price is added after the verdict, so a check never sees itself in its history; a check
    // without a price adds nothing but still moves the state on.
    if (price) prices.emplace_back(at, *price);
    return verdict;
  }
};

// What a check's verdict says, as one text: "-" nothing fires; else the rules that fired
// ("target", "restock", "drop12", "low"), then " held" when it waits for the price to rise.
std::string Said(const RuleVerdict& v) {
  std::string text;
  for (FiredRule rule : v.fired) {
    if (!text.empty()) text += "+";
    switch (rule) {
      case FiredRule::kTarget: text += "target"; break;
      case FiredRule::kRestock: text += "restock"; break;
      // The drop fires with the whole percent the verdict gives.
      case FiredRule::kDrop: text += "drop" + std::to_string(v.dropPercent); break;
      case FiredRule::kLow: text += "low"; break;
    }
  }
  if (text.empty()) return "-";
  return v.held ? text + " held" : text;
}

struct Step {
  std::int64_t at;
  std::optional<double> price;
  std::string said;
};

struct Case {
  std::string name;
  AlertRule rule;
  double target;
  std::vector<Step> steps;
};

TEST(EvaluateAlertRules, PriceSequencesAndTheAlertsTheyFire) {
  AlertRule restock;
  restock.restock = true;
  AlertRule drop10;
  drop10.dropPercent = 10;
  AlertRule low30;
  low30.lowDays = 30;
  AlertRule lowEver;
  lowEver.lowDays = 0;
  AlertRule rearmOnly;
  rearmOnly.rearm = true;
  AlertRule restockAndDrop;
  restockAndDrop.restock = true;
  restockAndDrop.dropPercent = 5;
  AlertRule dropRearm;
  dropRearm.dropPercent = 10;
  dropRearm.rearm = true;
  const std::optional<double> none;

  // Worked through: drop10 from 100 to 95 is 5%, too small; 85 measured from 95 is about 10.5%, so
  // drop10. From 100 to 87.5 is 12.5%, said as drop12. For low30, 30, 29, 28, then 27 gives low;
  // at day 34 the window drops the 10 from day 0, leaving 30, 31, 32 before 29. With dropRearm, 70
  // after 80 is 12.5%, held; 95 frees it, and 80 after 95 is about 15.8%, drop15. Re-arm waits
  // while the price stays at or below 50 and frees at 55.
  const std::vector<Case> cases = {
      {"no rules: the target alone, every time", {}, 50,
       {{0, 60.0, "-"}, {kMinute, 50.0, "target"}, {2 * kMinute, 40.0, "target"}}},
      {"no history: the first price is the drop's reference", drop10, 1,
       {{0, 100.0, "-"}, {kMinute, 95.0, "-"}, {2 * kMinute, 85.0, "drop10"}}},
      {"a drop is measured from the last price seen, rounded down", drop10, 1,
       {{0, 100.0, "-"}, {kMinute, 87.5, "drop12"}, {2 * kMinute, 87.5, "-"}}},
      {"equal prices fire nothing", low30, 1,
       {{0, 20.0, "-"}, {kMinute, 20.0, "-"}, {2 * kMinute, 20.0, "-"}, {3 * kMinute, 20.0, "-"}}},
      {"unavailable, available, unavailable: one restock", restock, 1,
       {{0, 30.0, "-"}, {kMinute, none, "-"}, {2 * kMinute, 31.0, "restock"},
        {3 * kMinute, none, "-"}, {4 * kMinute, none, "-"}, {5 * kMinute, 29.0, "restock"},
        {6 * kMinute, 29.0, "-"}}},
      {"a restock needs a check without a price first", restock, 1,
       {{0, 30.0, "-"}, {kMinute, 30.0, "-"}}},
      {"a new low needs three earlier prices", low30, 1,
       {{0, 30.0, "-"}, {kMinute, 29.0, "-"}, {2 * kMinute, 28.0, "-"},
        {3 * kMinute, 27.0, "low"}, {4 * kMinute, 27.0, "-"}, {5 * kMinute, 26.5, "low"}}},
      {"30 days: an older low no longer counts", low30, 1,
       {{0, 10.0, "-"}, {31 * kDay, 30.0, "-"}, {32 * kDay, 31.0, "-"}, {33 * kDay, 32.0, "-"},
        {34 * kDay, 29.0, "low"}}},
      {"all of the history: the old low still counts", lowEver, 1,
       {{0, 10.0, "-"}, {31 * kDay, 30.0, "-"}, {32 * kDay, 31.0, "-"}, {33 * kDay, 32.0, "-"},
        {34 * kDay, 29.0, "-"}, {35 * kDay, 9.0, "low"}}},
      {"two rules on one check: one verdict naming both", restockAndDrop, 1,
       {{0, 100.0, "-"}, {kMinute, none, "-"}, {2 * kMinute, 90.0, "restock+drop10"}}},
      {"re-arm: the target waits until the price rose above it", rearmOnly, 50,
       {{0, 45.0, "target"}, {kMinute, 44.0, "target held"}, {2 * kMinute, 50.0, "target held"},
        {3 * kMinute, 55.0, "-"}, {4 * kMinute, 49.0, "target"}}},
      {"re-arm: or 24 hours after the alert", rearmOnly, 50,
       {{0, 45.0, "target"}, {kDay - kMinute, 45.0, "target held"}, {kDay, 45.0, "target"}}},
      {"re-arm: a rule set while the product is cheap alerts once", dropRearm, 1,
       {{0, 100.0, "-"}, {kMinute, 80.0, "drop20"}, {2 * kMinute, 70.0, "drop12 held"},
        {3 * kMinute, 95.0, "-"}, {4 * kMinute, 80.0, "drop15"}}},
  };
  for (const Case& c : cases) {
    Sequence sequence;
    sequence.rule = c.rule;
    sequence.target = c.target;
    for (const Step& step : c.steps) {
      EXPECT_EQ(Said(sequence.Check(step.at, step.price)), step.said)
          << c.name << ", at " << step.at;
    }
  }
}

TEST(EvaluateAlertRules, TheStateRemembersTheLastCheckAndTheWait) {
  AlertRule rule;
  rule.rearm = true;
  Sequence sequence;
  sequence.rule = rule;
  sequence.target = 50;
  const RuleVerdict first = sequence.Check(1000, 45.0);
  // The first check fires, so the state records its time 1000 as both the check and the start of
  // the wait, with the price available.
  EXPECT_EQ(first.next, (ProductState{1000, true, 1000, 50, true}));
  const RuleVerdict unavailable = sequence.Check(2000, std::nullopt);
  // The check without a price changes only the first two fields, its time and availability; the
  // wait begun at 1000 is kept.
  EXPECT_EQ(unavailable.next, (ProductState{2000, false, 1000, 50, true}));
}

}  // namespace
}  // namespace korvelin
