// The alert rules in the product dialog ("加入一个" and "修改") and in the row's tooltip.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include "app/product_dialog.h"
#include "common/code_page.h"
#include "history/alert_rule_store.h"
#include "support/temp_folder.h"

namespace korvelin {
namespace {

// Widget object names and texts are UTF-8 Chinese literals, so every lookup goes through this
// conversion.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Finds a descendant by object name; the result is null when no child has that name.
template <typename T>
T* Child(QWidget* parent, const char* name) {
  return parent->findChild<T*>(Q(name));
}

// Each test gets a fresh list, a temporary folder for the rule store, and a table view to pass to
// the dialog.
class ProductDialogAlertRulesTest : public ::testing::Test {
 protected:
  std::shared_ptr<ProductList> list_ = std::make_shared<ProductList>();
  testing::TempFolder folder_{"korvelin-dialog-rules"};
  std::shared_ptr<AlertRuleStore> rules_ = std::make_shared<AlertRuleStore>(folder_.Path());
  QTableView view_;
};

TEST_F(ProductDialogAlertRulesTest, AddingSetsTheRulesAndModifyingShowsAndChangesThem) {
  {
    // Row id 0 opens the add dialog. With a rule store it is 465×231, taller than the 465×151
    // dialog built without one in product_dialog_test.
    ProductDialog dialog(list_, 0, [] {}, &view_, nullptr, rules_);
    EXPECT_EQ(dialog.size(), QSize(465, 231));
    Child<QLineEdit>(&dialog, "编辑框产品名称")->setText(Q("奶粉"));
    Child<QLineEdit>(&dialog, "编辑框产品编码")->setText("B01");
    Child<QLineEdit>(&dialog, "编辑框设定价格")->setText("60");
    Child<QCheckBox>(&dialog, "选择框到货提醒")->setChecked(true);
    Child<QCheckBox>(&dialog, "选择框降价提醒")->setChecked(true);
    Child<QDoubleSpinBox>(&dialog, "编辑框降价百分比")->setValue(15);
    Child<QCheckBox>(&dialog, "选择框新低提醒")->setChecked(true);
    // A day count of 0 is saved as lowDays 0 and shown in the rules text as "全部历史".
    Child<QSpinBox>(&dialog, "编辑框新低天数")->setValue(0);
    Child<QPushButton>(&dialog, "按钮1")->click();
  }
  // The country is 德国 because the country list was left at its first item.
  std::optional<AlertRule> rule = rules_->Rule("B01", Ansi("德国"));
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->restock);
  EXPECT_EQ(rule->dropPercent, 15.0);
  EXPECT_EQ(rule->lowDays, 0);
  // rearm is false because its box was not checked; setAt must be set to a positive time.
  EXPECT_FALSE(rule->rearm);
  EXPECT_GT(rule->setAt, 0);
  EXPECT_EQ(AlertRulesText(*rule), Q("到货提醒；降价提醒 15%；新低提醒 全部历史"));

  // 修改: the boxes show the rules; turning all off removes them.
  const RowId id = list_->IdAt(0);
  ProductDialog modify(list_, id, [] {}, &view_, nullptr, rules_);
  EXPECT_TRUE(Child<QCheckBox>(&modify, "选择框到货提醒")->isChecked());
  EXPECT_EQ(Child<QDoubleSpinBox>(&modify, "编辑框降价百分比")->value(), 15);
  EXPECT_TRUE(Child<QCheckBox>(&modify, "选择框新低提醒")->isChecked());
  // With the three alert boxes unchecked and only the rearm box checked, the stored rule still
  // exists and its text holds just "价格回升后再提醒".
  for (const char* box : {"选择框到货提醒", "选择框降价提醒", "选择框新低提醒"}) {
    Child<QCheckBox>(&modify, box)->setChecked(false);
  }
  Child<QCheckBox>(&modify, "选择框价格回升后再提醒")->setChecked(true);
  Child<QPushButton>(&modify, "按钮1")->click();
  rule = rules_->Rule("B01", Ansi("德国"));
  ASSERT_TRUE(rule);
  EXPECT_EQ(AlertRulesText(*rule), Q("价格回升后再提醒"));
}

// The rule is stored under B01 before the code is changed to B02; after confirming it exists only
// under B02 and keeps its restock flag.
TEST_F(ProductDialogAlertRulesTest, AProductMovedToAnotherCodeTakesItsRulesAlong) {
  ProductEntry entry;
  entry.name = Ansi("奶粉");
  entry.code = "B01";
  entry.targetPrice = "60";
  entry.country = Ansi("德国");
  const RowId id = list_->Append(entry);
  AlertRule rule;
  rule.restock = true;
  rule.setAt = 5;
  ASSERT_TRUE(rules_->SetRule("B01", Ansi("德国"), rule));
  ProductDialog modify(list_, id, [] {}, &view_, nullptr, rules_);
  Child<QLineEdit>(&modify, "编辑框产品编码")->setText("B02");
  Child<QPushButton>(&modify, "按钮1")->click();
  EXPECT_FALSE(rules_->Rule("B01", Ansi("德国")));
  ASSERT_TRUE(rules_->Rule("B02", Ansi("德国")));
  EXPECT_TRUE(rules_->Rule("B02", Ansi("德国"))->restock);
}

// Adding a product with no alert box checked writes no rule, but the row is still added.
TEST_F(ProductDialogAlertRulesTest, WithoutRulesNothingIsWritten) {
  {
    ProductDialog dialog(list_, 0, [] {}, &view_, nullptr, rules_);
    Child<QLineEdit>(&dialog, "编辑框产品名称")->setText(Q("奶粉"));
    Child<QLineEdit>(&dialog, "编辑框产品编码")->setText("B01");
    Child<QLineEdit>(&dialog, "编辑框设定价格")->setText("60");
    Child<QPushButton>(&dialog, "按钮1")->click();
  }
  EXPECT_FALSE(rules_->Rule("B01", Ansi("德国")));
  EXPECT_EQ(list_->Count(), 1);
}

}  // namespace
}  // namespace korvelin

#include <QScatterSeries>
#include <QTest>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include "app/price_chart_window.h"
#include "history/price_history.h"

namespace korvelin {
namespace {

// Three prices one second apart, with one alert stored at the 55 point. Alerts() must return just
// that point, and the chart must mark it as a scatter series named "提醒" at the same time and
// price.
TEST(PriceChartAlertMarks, TheChecksThatAlertedAreMarked) {
  testing::TempFolder folder("korvelin-chart-marks");
  auto history = std::make_shared<PriceHistory>(folder.Path(), nullptr);
  auto rules = std::make_shared<AlertRuleStore>(folder.Path());
  const std::int64_t now = UnixMillisNow();
  history->Record({now - 3000, "B01", Ansi("德国"), 70, "70"});
  history->Record({now - 2000, "B01", Ansi("德国"), 55, "55"});
  history->Record({now - 1000, "B01", Ansi("德国"), 56, "56"});
  history->Flush();
  ASSERT_TRUE(rules->AddAlert("B01", Ansi("德国"), now - 2000, 55, Ansi("目标价")));
  PriceChartWindow window(history, {Ansi("奶粉"), "B01", Ansi("德国"), "60"}, nullptr, rules);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Loaded(); }, 5000));
  EXPECT_EQ(window.Alerts(), (std::vector<PricePoint>{{now - 2000, 55}}));
  QScatterSeries* marks = nullptr;
  // If there were several scatter series, the last one would be kept.
  for (QAbstractSeries* series : window.findChild<QChartView*>()->chart()->series()) {
    if (auto* scatter = qobject_cast<QScatterSeries*>(series)) marks = scatter;
  }
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(marks->name(), QString::fromUtf8("提醒"));
  ASSERT_EQ(marks->count(), 1);
  EXPECT_EQ(marks->at(0), QPointF(static_cast<qreal>(now - 2000), 55));
}

}  // namespace
}  // namespace korvelin
