// The alert rules in real checks: a loopback marketplace whose price changes, the history
// and the rules in a real file, a restart between two checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code_page.h"
#include "history/alert_rule_store.h"
#include "history/price_history.h"
#include "monitor/engine_test_context.h"
#include "support/fake_marketplace.h"
#include "support/temp_folder.h"

namespace korvelin {
namespace {

using testing::MakeTestEngine;
using testing::TestEngine;
using testing::TestRow;
using testing::WithoutStamp;

// One run of the program over the folder: its own history, rule store and engine.
struct ProgramRun {
  TestEngine engine;
  RowId id = 0;
  ProgramRun(const testing::FakeMarketplace& marketplace, const std::string& folder) {
    engine = MakeTestEngine(marketplace.HostPort());
    engine.context->history = std::make_shared<PriceHistory>(folder, engine.log);
    engine.context->rules = std::make_shared<AlertRuleStore>(folder);
    for (Tick box : {Tick::Sound, Tick::OpenPage, Tick::Balloon}) {
      engine.settings().SetTicked(box, false);
    }
    engine.settings().SetTicked(Tick::OpenPage, true);
    engine.desktop->visible = true;
    engine.desktop->active = true;
    id = engine.products().Append(TestRow("奶粉", "B01", "1", "德国"));
  }
  // One check; the entries it logged, without stamps, UTF-8, blank ones left out.
  std::vector<std::string> Check() {
    const size_t before = engine.log->Entries().size();
    CheckOnce(engine, id);
    engine.context->history->Flush();
    std::vector<std::string> said;
    const std::vector<std::string> entries = engine.log->Entries();
    for (size_t i = before; i < entries.size(); ++i) {
      std::string text = AnsiToUtf8(WithoutStamp(entries[i]));
      while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.erase(0, 1);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      if (text.find(" - 价格：") != std::string::npos || text.empty()) continue;
      said.push_back(text);
    }
    return said;
  }
  size_t Opened() const { return engine.desktop->Calls("open").size(); }
};

TEST(AlertRulesInChecks, RestockAndDropFireTogetherAcrossARestart) {
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  testing::TempFolder folder("korvelin-rules");
  {
    AlertRuleStore store(folder.Path());
    AlertRule rule;
    rule.restock = true;
    rule.dropPercent = 10;
    rule.setAt = UnixMillisNow();
    ASSERT_TRUE(store.SetRule("B01", Ansi("德国"), rule));
  }
  {
    ProgramRun run(marketplace, folder.Path());
    marketplace.SetPrice("B01", "100,00");
    EXPECT_EQ(run.Check(), std::vector<std::string>{});  // the first price: the reference
    marketplace.ClearPrice("B01");
    const std::vector<std::string> none = run.Check();
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(none[0], "奶粉 - 超时了！");
    EXPECT_EQ(run.Opened(), 0u);
  }
  // The program ends and starts again between the two checks.
  ProgramRun run(marketplace, folder.Path());
  marketplace.SetPrice("B01", "88,00");
  EXPECT_EQ(run.Check(), (std::vector<std::string>{"奶粉 - 到货了：价格 88.00",
                                                   "奶粉 - 降价12%：88.00（上次100）"}));
  EXPECT_EQ(run.Opened(), 1u);  // one alert for both rules
  // The same price again: nothing fires.
  EXPECT_EQ(run.Check(), std::vector<std::string>{});
  AlertRuleStore store(folder.Path());
  EXPECT_EQ(store.Alerts("B01", Ansi("德国"), 0, UnixMillisNow()).size(), 1u);
}

TEST(AlertRulesInChecks, AProductWithoutRulesAlertsAsDesigned) {
  testing::FakeMarketplace marketplace;
  testing::TempFolder folder("korvelin-rules");
  ProgramRun run(marketplace, folder.Path());
  run.engine.products().SetCell(run.id, kTargetPriceColumn, "60");
  marketplace.SetPrice("B01", "54,99");
  EXPECT_EQ(run.Check(), std::vector<std::string>{"奶粉 - 降价了！"});
  EXPECT_EQ(run.Opened(), 1u);
  AlertRuleStore store(folder.Path());
  EXPECT_FALSE(store.State("B01", Ansi("德国")));  // nothing remembered for it
}

TEST(AlertRulesInChecks, ReArmHoldsTheTargetUntilThePriceRoseAndTheLedgerShowsTheWait) {
  testing::FakeMarketplace marketplace;
  testing::TempFolder folder("korvelin-rules");
  {
    AlertRule rule;
    rule.rearm = true;
    ASSERT_TRUE(AlertRuleStore(folder.Path()).SetRule("B01", Ansi("德国"), rule));
  }
  ProgramRun run(marketplace, folder.Path());
  run.engine.products().SetCell(run.id, kTargetPriceColumn, "60");
  marketplace.SetPrice("B01", "54,99");
  run.Check();
  EXPECT_EQ(run.Opened(), 1u);
  EXPECT_NE(run.engine.ledger().Text().find(Ansi("奶粉_等待回升|")), std::string::npos);
  run.engine.ledger().Clear();  // past the 10-minute hold
  run.Check();
  EXPECT_EQ(run.Opened(), 1u);  // still waiting
  marketplace.SetPrice("B01", "65,00");
  run.Check();
  EXPECT_EQ(run.engine.ledger().Text().find(Ansi("奶粉_等待回升|")), std::string::npos);
  marketplace.SetPrice("B01", "59,00");
  run.Check();
  EXPECT_EQ(run.Opened(), 2u);
}

}  // namespace
}  // namespace korvelin
