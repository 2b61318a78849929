// The price chart: opened from the list menu's "价格走势", drawn from the real history file,
// redrawn when the history writes, exported as CSV.
#include "app/price_chart_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTableView>

#include "app/app.h"
#include "app/main_window.h"
#include "app/price_charts.h"
#include "app/text_convert.h"
#include "common/date_time.h"
#include "common/numbers.h"
#include "list_test_fixture.h"

namespace korvelin::testing {
namespace {

// Durations in milliseconds, matching the millisecond timestamps from UnixMillisNow: kHour is
// 3,600,000 and kDay is 86,400,000.
constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kDay = 24 * kHour;

// Fixture that adds a PriceHistory in the fixture's directory and a PriceCharts over it, and sends
// the list menu's chart command to that PriceCharts so tests can look up the opened window by code
// and country.
class PriceChartTest : public ListCommandsFixture {
 protected:
  PriceChartTest()
      : history_(std::make_shared<PriceHistory>(directory_, nullptr)), charts_(history_) {
    // The opener passes the clicked row's name, code, country and target price; opening the same
    // product twice must raise the existing window (checked in the first test).
    commands_.SetPriceChartOpener([this](const ProductEntry& row) {
      charts_.Open({row.name, row.code, row.country, row.targetPrice});
    });
  }
  // Chart windows are top-level widgets that no other object owns here; deleting each one left
  // after a test keeps it from being counted or found by the next test.
  ~PriceChartTest() override {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<PriceChartWindow*>(widget)) delete widget;
    }
  }

  // The country goes through Ansi, the same encoding the list rows use, and the price is passed
  // both as a number and as text; the test bodies call Flush afterwards, so a record may still be
  // queued when this returns.
  void Record(std::int64_t at, const char* code, const char* country, double price) {
    history_->Record({at, code, Ansi(country), price, RealToText(price)});
  }
  // Opens the chart of row `index` through the list menu and waits for its first read.
  PriceChartWindow* OpenFromMenu(int index) {
    // Select first, so the right-click and the menu item act on this row.
    Select(index);
    RightClickList(RowCentre(index));
    ChooseMenuItem("价格走势");
    // The row is read after the command, so the lookup uses the same code and country that the
    // opener handed to PriceCharts.
    const ProductEntry row = list_->Rows()[index];
    PriceChartWindow* window = charts_.Find(row.code, row.country);
    if (window) {
      // The first read of the history finishes some time after the window opens; waiting up to 5 s
      // for Loaded fills Points and the labels before the test checks them. On a timeout it
      // records a failure and still returns the window.
      EXPECT_TRUE(QTest::qWaitFor([window] { return window->Loaded(); }, 5000));
    }
    return window;
  }
  // A missing label yields a text that names it, so a renamed object shows up as a readable
  // mismatch instead of a null dereference.
  static QString LabelText(PriceChartWindow* window, const char* name) {
    auto* label = window->findChild<QLabel*>(Q(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(Q(name));
  }
  // This counts only if the label exists, is visible and shows exactly that text.
  static bool NoRecordsShown(PriceChartWindow* window) {
    auto* label = window->findChild<QLabel*>(Q("标签暂无价格记录"));
    return label && label->isVisible() && label->text() == Q("暂无价格记录");
  }
  // Expected label text: caption, price text, then the local date-time in full-width parentheses,
  // e.g. "最低价：18.5（…）" for the point at now − 2 h.
  static QString PointText(const char* caption, std::int64_t at, const char* price) {
    return Q(caption) + Q(price) + Q("（") + ToQString(DateTimeText(LocalDateTimeAt(at))) + Q("）");
  }

  std::shared_ptr<PriceHistory> history_;
  PriceCharts charts_;
};

TEST_F(PriceChartTest, TheMenuItemOpensTheChartOfTheSelectedRow) {
  FillThree(*list_);  // 奶粉二: B002, target 20, 日本
  const std::int64_t now = UnixMillisNow();
  Record(now - 3 * kHour, "B002", "日本", 25);
  Record(now - 2 * kHour, "B002", "日本", 18.5);
  Record(now - 1 * kHour, "B002", "日本", 21);
  // The chart is keyed by code and country, so this 德国 record must not appear; three points are
  // expected below, not four.
  Record(now - 1 * kHour, "B002", "德国", 1);  // another marketplace: another product
  // Flush puts the records in the file before the window does its first read.
  history_->Flush();

  PriceChartWindow* window = OpenFromMenu(1);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), Q("价格走势 - 奶粉二"));
  EXPECT_EQ(window->Points().size(), 3u);
  EXPECT_FALSE(NoRecordsShown(window));
  // Of 25, 18.5 and 21, the lowest is 18.5 at now − 2 h and the highest is 25 at now − 3 h, and
  // the latest is the record at now − 1 h; each label carries its own point's time.
  EXPECT_EQ(LabelText(window, "标签最低价"), PointText("最低价：", now - 2 * kHour, "18.5"));
  EXPECT_EQ(LabelText(window, "标签最高价"), PointText("最高价：", now - 3 * kHour, "25"));
  EXPECT_EQ(LabelText(window, "标签最新价"), PointText("最新价：", now - 1 * kHour, "21"));

  // The price line and the target line as drawn.
  QList<QPointF> price;
  QList<QPointF> target;
  // Any line series not named "目标价" is taken as the price line.
  for (QAbstractSeries* s : window->findChild<QChartView*>(Q("图表价格走势"))->chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(s);
    if (line == nullptr) continue;  // the marks of the checks that alerted
    (line->name() == Q("目标价") ? target : price) = line->points();
  }
  ASSERT_EQ(price.size(), 3);
  // X values are the millisecond timestamps converted to qreal; Y is the price.
  EXPECT_EQ(price[1], QPointF(static_cast<qreal>(now - 2 * kHour), 18.5));
  // The target line has two points, both at the row's target of 20, so it is drawn flat.
  ASSERT_EQ(target.size(), 2);
  EXPECT_EQ(target[0].y(), 20);
  EXPECT_EQ(target[1].y(), 20);

  // The same product again raises the open window instead of a second one.
  RightClickList(RowCentre(1));
  ChooseMenuItem("价格走势");
  // Only visible chart windows among all top-level widgets are counted; exactly one means the
  // second command reused the open window.
  int charts = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<PriceChartWindow*>(widget) && widget->isVisible()) ++charts;
  }
  EXPECT_EQ(charts, 1);
}

// Runs the whole App in a temporary folder without the tray; its history file must be created
// inside that folder as "价格历史.sqlite".
TEST(PriceChartAppTest, TheProgramRecordsIntoTheListFoldersHistoryAndItsMenuShowsIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  AppOptions options;
  options.useTray = false;
  App app(options);
  const std::string directory = dir.path().toStdString();
  app.Start(directory);
  ASSERT_NE(app.Context()->history, nullptr);
  EXPECT_EQ(app.Context()->history->FilePath(), JoinPath(directory, "价格历史.sqlite"));
  // The second built-in row is 爱他美1, B00D8V0972, 德国.
  const std::int64_t now = UnixMillisNow();
  // Recorded and flushed before the menu command, so the window's first read finds this one point.
  app.Context()->history->Record({now - kHour, "B00D8V0972", Ansi("德国"), 54.99, "54.99"});
  app.Context()->history->Flush();

  auto* view = app.Window().findChild<QTableView*>(Q("超级列表框监控列表"));
  ASSERT_NE(view, nullptr);
  SelectRow(view, 1);
  QAction* item = nullptr;
  // The action is found by its text and triggered directly, without popping up the menu.
  for (QAction* action : app.Commands()->ListMenu()->actions()) {
    if (action->text() == Q("价格走势")) item = action;
  }
  ASSERT_NE(item, nullptr);
  item->trigger();
  PriceChartWindow* window = app.Charts()->Find("B00D8V0972", Ansi("德国"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), Q("价格走势 - 爱他美1"));
  EXPECT_TRUE(QTest::qWaitFor([window] { return window->Points().size() == 1; }, 5000));

  // A price recorded while the window is open is drawn without another menu command.
  app.Context()->history->Record({now, "B00D8V0972", Ansi("德国"), 53.5, "53.5"});
  EXPECT_TRUE(QTest::qWaitFor([window] { return window->Points().size() == 2; }, 5000));

  // Prices of other products are no reason to read again; one of its own is.
  QSignalSpy updated(window, &PriceChartWindow::Updated);
  app.Context()->history->Record({now + 1, "B00D8V092W", Ansi("德国"), 30, "30"});
  app.Context()->history->Flush();
  QTest::qWait(300);
  EXPECT_EQ(updated.count(), 0);
  app.Context()->history->Record({now + 2, "B00D8V0972", Ansi("德国"), 52, "52"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return updated.count() == 1; }, 5000));

  // "修改" of the row (the product dialog writes its cells on the UI thread): the window takes
  // the new name and target line.
  EXPECT_EQ(window->Target(), 60);
  const RowId row = app.Context()->products->IdAt(1);
  // The cells are changed through the products model, as the dialog does; the window must follow
  // with a new title and target line without being opened again.
  app.Context()->products->SetCell(row, kNameColumn, Ansi("爱他美1新"));
  app.Context()->products->SetCell(row, kTargetPriceColumn, "45.5");
  EXPECT_TRUE(QTest::qWaitFor([window] { return window->Target() == 45.5; }, 5000));
  EXPECT_EQ(window->windowTitle(), Q("价格走势 - 爱他美1新"));
  delete window;
}

// Row 0 has no records: the "暂无价格记录" label shows, the lowest-price label has only its caption, and
// the line data is empty.
TEST_F(PriceChartTest, AProductWithoutHistorySaysSo) {
  FillThree(*list_);
  PriceChartWindow* window = OpenFromMenu(0);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(NoRecordsShown(window));
  EXPECT_EQ(LabelText(window, "标签最低价"), Q("最低价："));
  EXPECT_TRUE(window->Data().line.empty());

  // A chart without any history at all (no store) says the same.
  PriceChartWindow bare(nullptr, {Ansi("无"), "X", Ansi("德国"), "1"});
  bare.show();
  EXPECT_TRUE(bare.Loaded());
  EXPECT_TRUE(NoRecordsShown(&bare));
}

TEST_F(PriceChartTest, RangeButtonsChooseThePointsShown) {
  FillThree(*list_);
  const std::int64_t now = UnixMillisNow();
  // Points at 40 days, 20 days, 3 days and 2 hours ago, so each range button keeps a different
  // subset.
  Record(now - 40 * kDay, "B001", "德国", 5);
  Record(now - 20 * kDay, "B001", "德国", 90);
  Record(now - 3 * kDay, "B001", "德国", 30);
  Record(now - 2 * kHour, "B001", "德国", 50);
  history_->Flush();
  PriceChartWindow* window = OpenFromMenu(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Range(), ChartRange::kAll);

  // The 1-day range keeps only the 50 from 2 h ago. The 7-day range adds the 30 (3 days ago),
  // giving 2 points with lowest 30. The 30-day range adds the 90, giving 3 points, and the lowest
  // is still 30. All adds the 5, giving 4 points with lowest 5.
  const struct {
    const char* button;
    ChartRange range;
    std::size_t shown;
    QString lowest;
  } cases[] = {
      {"按钮1天", ChartRange::kDay, 1, PointText("最低价：", now - 2 * kHour, "50")},
      {"按钮7天", ChartRange::kWeek, 2, PointText("最低价：", now - 3 * kDay, "30")},
      {"按钮30天", ChartRange::kMonth, 3, PointText("最低价：", now - 3 * kDay, "30")},
      {"按钮全部", ChartRange::kAll, 4, PointText("最低价：", now - 40 * kDay, "5")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto* button = window->findChild<QPushButton*>(Q(c.button));
    ASSERT_NE(button, nullptr);
    // Each click must switch the range, check its own button, and change both the shown line and
    // the lowest label.
    button->click();
    EXPECT_EQ(window->Range(), c.range);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(window->Data().line.size(), c.shown);
    EXPECT_EQ(LabelText(window, "标签最低价"), c.lowest);
  }
  // A range without points says there are none; the others still hold theirs.
  Record(now - 10 * kDay, "B003", "美国", 7);
  history_->Flush();
  PriceChartWindow* third = OpenFromMenu(2);
  ASSERT_NE(third, nullptr);
  third->findChild<QPushButton*>(Q("按钮7天"))->click();
  EXPECT_TRUE(NoRecordsShown(third));
  third->findChild<QPushButton*>(Q("按钮30天"))->click();
  EXPECT_FALSE(NoRecordsShown(third));
}

TEST_F(PriceChartTest, NewPricesAppearWhileTheWindowIsOpen) {
  FillThree(*list_);
  const std::int64_t now = UnixMillisNow();
  Record(now - kHour, "B001", "德国", 12);
  history_->Flush();
  PriceChartWindow* window = OpenFromMenu(0);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->Points().size(), 1u);

  // Two records in the same millisecond as the last one read, and one later: none lost,
  // none doubled.
  Record(now - kHour, "B001", "德国", 11);
  Record(now, "B001", "德国", 9.5);
  history_->Flush();
  EXPECT_TRUE(QTest::qWaitFor([window] { return window->Points().size() == 3; }, 5000));
  // The extra 50 ms and the second count catch a late duplicate read.
  QTest::qWait(50);
  EXPECT_EQ(window->Points().size(), 3u);
  // Of 12, 11 and 9.5, the last is both the latest and the lowest.
  EXPECT_EQ(LabelText(window, "标签最新价"), PointText("最新价：", now, "9.5"));
  EXPECT_EQ(LabelText(window, "标签最低价"), PointText("最低价：", now, "9.5"));
}

TEST_F(PriceChartTest, ExportWritesTheWholeHistoryAsCsvToThePickedFile) {
  FillThree(*list_);
  const std::int64_t now = UnixMillisNow();
  Record(now - 40 * kDay, "B001", "德国", 5);
  Record(now - kHour, "B001", "德国", 12.25);
  history_->Flush();
  PriceChartWindow* window = OpenFromMenu(0);
  ASSERT_NE(window, nullptr);
  // The 1-day range shows only the newer point, yet both points must be written to the file.
  window->findChild<QPushButton*>(Q("按钮1天"))->click();  // the range does not limit the file

  const std::string path = PathIn("history.csv");
  // These capture what the watcher saw: the file dialog's settings and the message box's title and
  // text.
  FileDialogSeen dialog;
  BoxSeen done;
  // The watcher's expectations are met in order: first the save dialog, answered with the path,
  // then the message box, answered with OK.
  watcher_.Expect(ChooseFile(QString::fromStdString(AnsiToUtf8(path)), &dialog));
  watcher_.Expect(Press(QMessageBox::Ok, &done));
  window->findChild<QPushButton*>(Q("按钮导出CSV"))->click();
  EXPECT_TRUE(dialog.nonNative);
  EXPECT_EQ(dialog.acceptMode, QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.fileName, Q("价格走势.csv"));
  EXPECT_EQ(done.title, Q("信息："));
  EXPECT_EQ(done.text, Q("导出成功！"));
  // The expected bytes are three leading bytes, the header "时间,价格", then one row per point, oldest
  // first. Times are converted to UTF-8, prices are written as 5 and 12.25, and every line ends
  // with CRLF.
  const std::string expected = "\xEF\xBB\xBF" + std::string("时间,价格\r\n") +
                               AnsiToUtf8(DateTimeText(LocalDateTimeAt(now - 40 * kDay))) +
                               ",5\r\n" + AnsiToUtf8(DateTimeText(LocalDateTimeAt(now - kHour))) +
                               ",12.25\r\n";
  EXPECT_EQ(ReadFileBytes(path), expected);

  // A place that cannot be written: said so, and nothing is left there.
  const std::string bad = "/proc/korvelin-history.csv";
  BoxSeen failed;
  watcher_.Expect(ChooseFile(QString::fromStdString(AnsiToUtf8(bad)), &dialog));
  watcher_.Expect(Press(QMessageBox::Ok, &failed));
  window->findChild<QPushButton*>(Q("按钮导出CSV"))->click();
  EXPECT_EQ(failed.text, Q("导出失败！"));
  EXPECT_FALSE(FileExists(bad));
  // Unexpected being 0 means no window came up beyond the expected dialog and box.
  EXPECT_EQ(watcher_.Unexpected(), 0);
}

}  // namespace
TEST(PriceChartAppTest, ShutdownWritesThePricesStillQueued) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  AppOptions options;
  options.useTray = false;
  App app(options);
  app.Start(dir.path().toStdString());
  auto history = app.Context()->history;
  ASSERT_NE(history, nullptr);
  const std::int64_t now = UnixMillisNow();
  // Recorded just before the window closes, inside the writer's batch window.
  history->Record({now, "B00D8V0972", Ansi("德国"), 54.99, "54.99"});
  app.Shutdown();
  // A ±1 ms window around now selects only this record, so finding it proves Shutdown wrote the
  // queued point.
  const auto points = history->Query("B00D8V0972", Ansi("德国"), now - 1, now + 1);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].price, 54.99);
}

}  // namespace korvelin::testing
