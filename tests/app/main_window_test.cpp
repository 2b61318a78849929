// The main window on the offscreen platform: every control of both pages, the setting
// handlers and the settings store, the tray menu, the balloon, the scheduler's controls,
// start-up and shutdown.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTableView>
#include <future>
#include <thread>

#include "app/app.h"
#include "app/log_view.h"
#include "app/period_timer.h"
#include "app/product_dialog.h"
#include "app/text_convert.h"
#include "common/code_page.h"
#include "common/files.h"
#include "list_view_probe.h"
#include "support/fake_smtp.h"

namespace korvelin {
namespace {

// Object names and captions in these tests are UTF-8 literals; U turns them into QStrings for
// findChild and comparisons.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class MainWindowTest : public ::testing::Test {
 protected:
  // Builds the App without a tray, shows the window and waits until it is exposed, so the
  // geometry, visibility and activation checks below see a laid-out window.
  void SetUp() override {
    AppOptions options;
    options.useTray = false;
    app = std::make_unique<App>(options);
    window = &app->Window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    tabs = window->findChild<QTabWidget*>(U("选择夹1"));
    ASSERT_NE(tabs, nullptr);
  }

  template <typename T>
  T* Find(const char* name) {
    // Looks a child up by object name; a missing child records a failure that names it, and
    // nullptr is returned.
    T* widget = window->findChild<T*>(U(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  std::unique_ptr<App> app;
  MainWindow* window = nullptr;
  QTabWidget* tabs = nullptr;
};

// Checks the title, the fixed size (minimum equals maximum, no maximise button) and the two-page
// tab control placed one pixel above and left of the client origin.
TEST_F(MainWindowTest, WindowTitleSizeAndTabControl) {
  EXPECT_EQ(
      window->windowTitle(),
      U("Korvelin - 测试版 - 同一产品10分钟内不重复报警 - 监控范围(亚马逊)：中国 | 德国 | 日本 | "
        "美国 | 加拿大 | 英国 | 法国 | 意大利 | 荷兰"));
  EXPECT_EQ(window->size(), QSize(kClientWidth, kClientHeight));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(tabs->geometry(), QRect(-1, -1, 972, 620));
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), U("监控设置"));
  EXPECT_EQ(tabs->tabText(1), U("邮箱设置/帮助"));
}

// One row per control: its object name, class, caption, rectangle, enabled state and start state.
struct ControlCase {
  const char* name;
  const char* kind;     // class name the widget inherits
  const char* caption;  // nullptr: not checked
  // For rows with a group box the rectangle is the widget's pos within that box; otherwise it is
  // mapped into the tab control's coordinates.
  QRect place;          // relative to the tab control, or to the group box named below
  const char* groupBox;
  bool enabled;
  // 1 means checked, 0 unchecked; the checkbox cast below is used only when this is 0 or 1.
  int ticked;  // -1 not a check box
  bool password;
  bool centred;
};

// clang-format off
const ControlCase kControls[] = {
    {"选择框报警", "QCheckBox", "开启声音提醒", {16, 27, 96, 24}, nullptr, true, 1, false, false},
    {"选择框开启邮件通知", "QCheckBox", "开启邮件通知", {141, 29, 93, 19}, nullptr, false, 0, false, false},
    {"选择框自动打开链接", "QCheckBox", "有货自动打开网页", {16, 52, 125, 19}, nullptr, true, 0, false, false},
    {"选择框气泡提醒", "QCheckBox", "最小化时弹出气泡", {141, 54, 116, 16}, nullptr, true, 1, false, false},
    {"选择框短息通知", "QCheckBox", "开启短信提醒(3条/天)", {16, 78, 140, 17}, nullptr, true, 0, false, false},
    {"编辑框手机号码", "QLineEdit", "", {166, 75, 113, 22}, nullptr, false, -1, false, true},
    {"标签1", "QLabel", "监控频率：", {16, 111, 56, 13}, nullptr, true, -1, false, false},
    {"编辑框频率", "QLineEdit", "5", {73, 107, 24, 20}, nullptr, true, -1, false, true},
    {"按钮开始监控", "QPushButton", "开始监控", {100, 105, 61, 23}, nullptr, true, -1, false, false},
    {"按钮停止监控", "QPushButton", "停止", {164, 105, 41, 23}, nullptr, false, -1, false, false},
    {"选择框超时跳过", "QCheckBox", "超时", {213, 105, 44, 24}, nullptr, true, 0, false, false},
    {"编辑框超时跳过", "QLineEdit", "15", {262, 106, 24, 20}, nullptr, false, -1, false, true},
    {"标签12", "QLabel", "秒跳过", {291, 109, 40, 16}, nullptr, true, -1, false, false},
    {"标签当前监控数", "QLabel", "当前监控数：", {185, 136, 122, 22}, nullptr, true, -1, false, false},
    {"编辑框日志", "korvelin::LogView", nullptr, {12, 136, 312, 433}, nullptr, true, -1, false, false},
    {"按钮导入产品", "QPushButton", "导入产品", {334, 26, 66, 30}, nullptr, true, -1, false, false},
    {"按钮加入一个产品", "QPushButton", "加入一个", {406, 26, 65, 30}, nullptr, true, -1, false, false},
    {"按钮清空产品列表", "QPushButton", "清空产品", {477, 26, 65, 30}, nullptr, true, -1, false, false},
    {"按钮导出产品列表", "QPushButton", "导出列表", {548, 26, 65, 30}, nullptr, true, -1, false, false},
    {"按钮全选", "QPushButton", "全  选", {619, 26, 66, 30}, nullptr, true, -1, false, false},
    {"按钮全不选", "QPushButton", "全不选", {691, 26, 65, 30}, nullptr, true, -1, false, false},
    {"按钮反选", "QPushButton", "反  选", {762, 26, 65, 30}, nullptr, true, -1, false, false},
    {"超级列表框监控列表", "QTableView", nullptr, {334, 65, 493, 504}, nullptr, true, -1, false, false},
    {"编辑框通知状态栏", "QPlainTextEdit", "", {836, 28, 269, 541}, nullptr, false, -1, false, false},
    {"分组框邮箱设置", "QGroupBox", "邮箱设置", {19, 32, 288, 196}, nullptr, true, -1, false, false},
    {"标签3", "QLabel", "发件邮箱：", {11, 18, 57, 24}, "分组框邮箱设置", true, -1, false, false},
    {"编辑框发件邮箱", "QLineEdit", "@qq.com", {76, 18, 117, 24}, "分组框邮箱设置", true, -1, false, true},
    {"标签4", "QLabel", "发件密码：", {11, 52, 56, 24}, "分组框邮箱设置", true, -1, false, false},
    {"编辑框发件密码", "QLineEdit", "", {76, 54, 117, 24}, "分组框邮箱设置", true, -1, true, true},
    {"选择框显示密码", "QCheckBox", "显示密码", {206, 58, 71, 20}, "分组框邮箱设置", true, 0, false, false},
    {"标签5", "QLabel", "收件邮箱：", {11, 88, 57, 24}, "分组框邮箱设置", true, -1, false, false},
    {"编辑框收件邮箱", "QLineEdit", "", {76, 89, 117, 24}, "分组框邮箱设置", true, -1, false, true},
    {"按钮重新链接邮件", "QPushButton", "连 接", {206, 90, 64, 24}, "分组框邮箱设置", true, -1, false, false},
    {"标签6", "QLabel", "注：发件邮箱与收件邮箱可以为同一个。", {34, 130, 216, 16}, "分组框邮箱设置", true, -1, false, false},
    {"按钮发送测试邮件", "QPushButton", "发送测试邮件", {82, 156, 87, 27}, "分组框邮箱设置", true, -1, false, false},
    {"分组框2", "QGroupBox", "邮箱通知设置-示意图", {317, 32, 559, 434}, nullptr, true, -1, false, false},
    {"标签7", "QLabel", "①.登陆QQ邮箱，点击上面的【设置】", {14, 20, 456, 24}, "分组框2", true, -1, false, false},
    {"图片框1", "QLabel", nullptr, {14, 52, 455, 53}, "分组框2", true, -1, false, false},
    {"标签8", "QLabel", "②.进入【账户】选项卡", {14, 132, 141, 24}, "分组框2", true, -1, false, false},
    {"图片框2", "QLabel", nullptr, {14, 161, 463, 80}, "分组框2", true, -1, false, false},
    {"标签9", "QLabel", "③.往下面拉，开启【POP3/SMTP、IMAP/SMTP】服务", {14, 264, 469, 24}, "分组框2", true, -1, false, false},
    {"图片框3", "QLabel", nullptr, {14, 292, 528, 72}, "分组框2", true, -1, false, false},
    {"标签10", "QLabel", "注：如果发现邮箱一直连接失败，可能是由于SMTP服务没有开启，\n    根据上面的步骤，进入QQ邮箱开启后即可使用。", {18, 390, 360, 40}, "分组框2", true, -1, false, false},
    {"分组框3", "QGroupBox", "手机通知内容-示意图", {21, 241, 288, 224}, nullptr, true, -1, false, false},
    {"图片框4", "QLabel", nullptr, {16, 25, 257, 143}, "分组框3", true, -1, false, false},
    {"标签11", "QLabel", "注：如果手机突然收到类似上面的短信，\n    证明有产品降价了。", {21, 179, 227, 31}, "分组框3", true, -1, false, false},
};
// clang-format on

QString Caption(QWidget* widget) {
  // QAbstractButton covers both push buttons and check boxes. Other kinds, such as the list and
  // the log view, give an empty caption; their rows carry a null caption, so the caption is not
  // compared.
  if (auto* b = qobject_cast<QAbstractButton*>(widget)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(widget)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(widget)) return e->text();
  if (auto* g = qobject_cast<QGroupBox*>(widget)) return g->title();
  if (auto* p = qobject_cast<QPlainTextEdit*>(widget)) return p->toPlainText();
  return {};
}

// Walks both pages because widgets on the hidden page are not visible; each control is checked
// only while its own page is current.
TEST_F(MainWindowTest, EveryControlHasItsKindCaptionPlaceAndStartState) {
  for (int page = 0; page < 2; ++page) {
    tabs->setCurrentIndex(page);
    QCoreApplication::processEvents();
    // The page begins above and left of its highest and leftmost controls, so none is cut.
    const QPoint pageCorner = tabs->currentWidget()->mapTo(tabs, QPoint(0, 0));
    EXPECT_LE(pageCorner.y(), 26);
    EXPECT_LE(pageCorner.x(), 12);
    for (const ControlCase& c : kControls) {
      SCOPED_TRACE(c.name);
      QWidget* widget = window->findChild<QWidget*>(U(c.name));
      ASSERT_NE(widget, nullptr);
      // Controls on the other page are skipped here and checked on the next pass of the page loop.
      if (!tabs->currentWidget()->isAncestorOf(widget)) continue;  // checked on its own page
      EXPECT_TRUE(widget->inherits(c.kind)) << widget->metaObject()->className();
      if (c.caption) {
        EXPECT_EQ(Caption(widget), U(c.caption));
      }
      QPoint topLeft;
      if (c.groupBox) {
        QWidget* box = window->findChild<QWidget*>(U(c.groupBox));
        // A grouped control must be a direct child of its box, since its pos() is compared against
        // the box-relative rectangle.
        ASSERT_EQ(widget->parentWidget(), box);
        topLeft = widget->pos();
      } else {
        topLeft = widget->mapTo(tabs, QPoint(0, 0));
      }
      EXPECT_EQ(QRect(topLeft, widget->size()), c.place);
      EXPECT_EQ(widget->isEnabled(), c.enabled);
      EXPECT_TRUE(widget->isVisible());
      if (c.ticked >= 0) {
        EXPECT_EQ(qobject_cast<QCheckBox*>(widget)->isChecked(), c.ticked == 1);
      }
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        EXPECT_EQ(edit->echoMode(), c.password ? QLineEdit::Password : QLineEdit::Normal);
        // Only the horizontal alignment bits are compared: rows marked centred expect
        // AlignHCenter, all other line edits expect AlignLeft.
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask,
                  c.centred ? Qt::AlignHCenter : Qt::AlignLeft);
      }
    }
  }
}

// Checks the red text on the count label and the three notes, the framed count label, the four
// scaled pictures, and the scroll bars of the log and ledger boxes.
TEST_F(MainWindowTest, LooksOfLabelsLogLedgerAndList) {
  for (const char* name : {"标签当前监控数", "标签6", "标签10", "标签11"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Find<QLabel>(name)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  }
  EXPECT_EQ(Find<QLabel>("标签1")->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  EXPECT_EQ(Find<QLabel>("标签当前监控数")->frameShape(), QFrame::Box);
  EXPECT_EQ(Find<QLabel>("标签1")->frameShape(), QFrame::NoFrame);
  for (const char* name : {"图片框1", "图片框2", "图片框3", "图片框4"}) {
    SCOPED_TRACE(name);
    auto* picture = Find<QLabel>(name);
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_TRUE(picture->hasScaledContents());
  }
  // The count label lies on the log box's corner and must not be hidden by it.
  auto* count = Find<QLabel>("标签当前监控数");
  // The label spans x 185 to 307 and y 136 to 158, inside the log box's 12 to 324 by 136 to 569.
  // childAt at its centre returns the label only if it is stacked above the log box.
  EXPECT_EQ(count->parentWidget()->childAt(count->geometry().center()), count);

  auto* log = Find<LogView>("编辑框日志");
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(log->frameShape(), QFrame::Box);
  auto* ledger = Find<QPlainTextEdit>("编辑框通知状态栏");
  EXPECT_EQ(ledger->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // It reaches past the window's right edge: only a strip of it is on the window.
  const int left = ledger->mapTo(window, QPoint(0, 0)).x();
  EXPECT_GT(left + ledger->width(), window->width());
  EXPECT_GE(window->width() - left, 50);
  EXPECT_LE(window->width() - left, 60);
}

// Showing the password switches the echo mode both ways without touching the typed text.
TEST_F(MainWindowTest, SettingHandlersFollowTheClick) {
  auto* password = Find<QLineEdit>("编辑框发件密码");
  QTest::keyClicks(password, "secret");
  auto* show = Find<QCheckBox>("选择框显示密码");
  show->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  show->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->text(), U("secret"));

  struct Pair {
    const char* check;
    const char* edit;
    const char* text;
  };
  // Ticking each box enables its edit and unticking disables it again; the edit's text (15, or
  // empty for the phone number) survives both clicks.
  for (const Pair& pair : {Pair{"选择框超时跳过", "编辑框超时跳过", "15"},
                           Pair{"选择框短息通知", "编辑框手机号码", ""}}) {
    SCOPED_TRACE(pair.check);
    auto* box = Find<QCheckBox>(pair.check);
    auto* edit = Find<QLineEdit>(pair.edit);
    EXPECT_FALSE(edit->isEnabled());
    box->click();
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->text(), U(pair.text));
    box->click();
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), U(pair.text));
  }
}

// The settings store is written as soon as a control changes, with no separate apply step. Sound
// starts ticked, so one click clears it.
TEST_F(MainWindowTest, ControlsWriteTheSettingsStore) {
  Settings& settings = *app->Context()->settings;
  EXPECT_TRUE(settings.IsTicked(Tick::Sound));
  EXPECT_TRUE(settings.IsTicked(Tick::Balloon));
  EXPECT_FALSE(settings.IsTicked(Tick::OpenPage));
  EXPECT_EQ(settings.Text(Edit::Sender), "@qq.com");

  Find<QCheckBox>("选择框自动打开链接")->click();
  Find<QCheckBox>("选择框报警")->click();
  Find<QCheckBox>("选择框超时跳过")->click();
  EXPECT_TRUE(settings.IsTicked(Tick::OpenPage));
  EXPECT_FALSE(settings.IsTicked(Tick::Sound));
  EXPECT_TRUE(settings.IsTicked(Tick::Timeout));

  auto* frequency = Find<QLineEdit>("编辑框频率");
  // selectAll makes the typed 30 replace the default 5; without it the keys would be appended,
  // giving 530.
  frequency->selectAll();
  QTest::keyClicks(frequency, "30");
  EXPECT_EQ(settings.Text(Edit::Frequency), "30");
  // A programmatic setText reaches the store as well, and the recipient is stored in its Ansi
  // form.
  Find<QLineEdit>("编辑框收件邮箱")->setText(U("张三@qq.com"));
  EXPECT_EQ(settings.Text(Edit::Recipient), Ansi("张三@qq.com"));
}

TEST_F(MainWindowTest, TrayMenuOffersExactlyOneOfShowAndHide) {
  // The tray menu holds show, hide and quit in that order; PrepareTrayMenu leaves exactly one of
  // the first two visible, the one that changes the window's current state.
  QMenu* menu = window->TrayMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), U("显示"));
  EXPECT_EQ(actions[1]->text(), U("隐藏"));
  EXPECT_EQ(actions[2]->text(), U("退出"));

  window->PrepareTrayMenu();
  EXPECT_FALSE(actions[0]->isVisible());
  EXPECT_TRUE(actions[1]->isVisible());
  EXPECT_TRUE(actions[2]->isVisible());

  window->hide();
  window->PrepareTrayMenu();
  EXPECT_TRUE(actions[0]->isVisible());
  EXPECT_FALSE(actions[1]->isVisible());
  EXPECT_TRUE(actions[2]->isVisible());
  // The desktop object keeps its own visible flag, which follows hide and ShowMainWindow.
  EXPECT_FALSE(app->Context()->desktop->IsMainWindowVisible());

  window->ShowMainWindow();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(app->Context()->desktop->IsMainWindowVisible());
  EXPECT_EQ(window->TrayIcon()->toolTip(), U("Korvelin"));
  EXPECT_EQ(window->TrayIcon()->objectName(), U("托盘图标1"));
  const QList<QSize> sizes = window->TrayIcon()->icon().availableSizes();
  // The tray icon must carry each of these five square sizes.
  for (int size : {256, 48, 32, 24, 16}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(MainWindowTest, ActiveFlagFollowsActivation) {
  Desktop& desktop = *app->Context()->desktop;
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_TRUE(desktop.IsMainWindowActive());
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // Deactivation arrives as an event, so the flag is polled for up to 5000 ms rather than read at
  // once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.IsMainWindowActive(); }, 5000));
}

TEST_F(MainWindowTest, WithoutTrayHidingOnlyMinimises) {
  // Without a tray, hiding only minimises the window.
  window->HideMainWindow();
  QCoreApplication::processEvents();
  // No tray icon to bring it back: the window stays reachable from the taskbar.
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMinimized());
}

// Built on its own App rather than the fixture, because it needs useTray set to true.
TEST(MainWindowTrayTest, WithATrayMinimisingHidesAndDoubleClickToggles) {
  AppOptions options;
  options.useTray = true;
  App app(options);
  MainWindow& window = app.Window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Desktop& desktop = *app.Context()->desktop;
  window.showMinimized();
  // With a tray, minimising hides the window; this happens after the minimise event, so it is
  // polled.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
  EXPECT_FALSE(desktop.IsMainWindowVisible());
  EXPECT_TRUE(desktop.IsMainWindowMinimised());

  // Tray clicks are simulated by emitting activated directly. A double click toggles between shown
  // and hidden-minimised; a single click (Trigger) changes nothing.
  emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(desktop.IsMainWindowVisible());
  emit window.TrayIcon()->activated(QSystemTrayIcon::Trigger);  // a single click: nothing
  EXPECT_TRUE(window.isVisible());
  emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.isMinimized());

  // "退出" while hidden ends the program and removes the icon.
  QSignalSpy finished(&app, &App::ShutdownFinished);
  // Action 2 is the quit entry. ShutdownFinished is counted right after trigger(), so shutdown has
  // completed within that call, and the icon is hidden.
  window.TrayMenu()->actions().at(2)->trigger();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(window.TrayIcon()->isVisible());
}

TEST_F(MainWindowTest, BalloonIsRefusedWithoutTray) {
  // Without a tray a balloon is refused both when asked directly and when asked from a worker.
  EXPECT_FALSE(
      window->ShowTrayBalloon(Ansi("爱他美1"), Ansi("有货了！\r\n"), BalloonIcon::Warning, 0));
  // From a worker: the UI thread answers the hand-off while it processes its events.
  auto desktop = app->Context()->desktop;
  auto result = std::async(std::launch::async, [desktop] {
    return desktop->ShowTrayBalloon(Ansi("爱他美1"), "x", BalloonIcon::Warning, 0);
  });
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000));
  EXPECT_FALSE(result.get());
}

// With the default frequency of 5, the tick timer runs every 5 × 1000 = 5000 ms and the sweep
// timer every 4000 ms, and the log announces the first check in 5 seconds.
TEST_F(MainWindowTest, StartAndStopDriveTheTimersAndButtons) {
  auto* start = Find<QPushButton>("按钮开始监控");
  auto* stop = Find<QPushButton>("按钮停止监控");
  start->click();
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_EQ(app->TickTimer()->Period(), 5000);
  EXPECT_TRUE(app->TickTimer()->IsRunning());
  EXPECT_EQ(app->SweepTimer()->Period(), 4000);
  QCoreApplication::processEvents();
  const std::string log = Find<LogView>("编辑框日志")->Text();
  EXPECT_NE(log.find("\r\n5" + Ansi("秒后进行监控~\r\n")), std::string::npos) << log;

  stop->click();
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_FALSE(app->TickTimer()->IsRunning());
  EXPECT_FALSE(app->SweepTimer()->IsRunning());
  // Stopping also raises the context's MonitoringStopped flag to 1.
  EXPECT_EQ(app->Context()->MonitoringStopped.load(), 1);
}

// A frequency or a time-out monitoring cannot run with is refused with a message box that
// names the box and what it takes; monitoring does not start.
TEST_F(MainWindowTest, StartRefusesAnIntervalOrTimeOutItCannotRunWith) {
  struct Case {
    const char* frequency;
    bool timeoutTicked;
    const char* timeout;
    const char* message;  // empty: monitoring starts
  };
  const char* kFrequency = "监控频率必须是1到86400之间的整数（秒），请重新填写。";
  const char* kTimeout = "超时必须是1到3600之间的整数（秒），请重新填写。";
  // Refused: 0, -5 and 86401 are outside 1 to 86400, and abc, an empty box and 2.5 are not
  // integers; a ticked time-out of 0, 3601 or x is outside 1 to 3600. Accepted: x while the
  // time-out is unticked, the bounds 86400 (with spaces around it) and 3600, and full-width
  // digits.
  const Case cases[] = {
      {"0", false, "15", kFrequency},      {"abc", false, "15", kFrequency},
      {"", false, "15", kFrequency},       {"-5", false, "15", kFrequency},
      {"86401", false, "15", kFrequency},  {"2.5", false, "15", kFrequency},
      {"5", true, "0", kTimeout},          {"5", true, "3601", kTimeout},
      {"5", true, "x", kTimeout},          {"5", false, "x", ""},
      {" 86400 ", true, "3600", ""},       {"１２", true, "1", ""},
  };
  auto* start = Find<QPushButton>("按钮开始监控");
  auto* stop = Find<QPushButton>("按钮停止监控");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    SCOPED_TRACE(c.timeout);
    Find<QLineEdit>("编辑框频率")->setText(U(c.frequency));
    Find<QCheckBox>("选择框超时跳过")->setChecked(c.timeoutTicked);
    Find<QLineEdit>("编辑框超时跳过")->setText(U(c.timeout));
    const std::size_t logBefore = Find<LogView>("编辑框日志")->Text().size();
    start->click();
    QMessageBox* box = nullptr;
    // Waits up to 5000 ms when a refusal is expected. When none is, a box's absence can only be
    // shown by waiting, so the wait is cut to 200 ms.
    const bool shown = QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
          }
          return box != nullptr;
        },
        *c.message ? 5000 : 200);
    if (*c.message) {
      ASSERT_TRUE(shown);
      EXPECT_EQ(box->windowTitle(), U("信息："));
      EXPECT_EQ(box->text(), U(c.message));
      box->close();
      QCoreApplication::processEvents();
      EXPECT_TRUE(start->isEnabled());
      EXPECT_FALSE(stop->isEnabled());
      EXPECT_FALSE(app->TickTimer()->IsRunning());
      // An unchanged log length shows that no start entry was written for a refused start.
      EXPECT_EQ(Find<LogView>("编辑框日志")->Text().size(), logBefore);  // no start entry
    } else {
      EXPECT_FALSE(shown);
      EXPECT_FALSE(start->isEnabled());
      EXPECT_TRUE(app->TickTimer()->IsRunning());
      // Stopping after an accepted start re-enables the start button for the next case.
      stop->click();
    }
  }
}

TEST_F(MainWindowTest, CountTimerRunsFromTheStartAndShowsTheRunningChecks) {
  // The count timer runs every 1000 ms from construction, without Start; the label shows
  // RunningCheckCount once the timer fires.
  EXPECT_EQ(app->CountTimer()->Period(), 1000);
  EXPECT_TRUE(app->CountTimer()->IsRunning());
  app->Context()->RunningCheckCount = 3;
  auto* label = Find<QLabel>("标签当前监控数");
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == U("当前监控数：3"); }, 5000));
}

TEST_F(MainWindowTest, LedgerBoxMirrorsTheLedgerFromAnyThread) {
  auto ledger = app->Context()->ledger;
  // Set from a worker and shown on the UI thread, with the CR LF line end appearing as a single
  // newline in the plain-text box.
  std::thread([ledger] { ledger->SetText("a_x|1700000000000\r\n"); }).join();
  auto* box = Find<QPlainTextEdit>("编辑框通知状态栏");
  EXPECT_TRUE(QTest::qWaitFor([&] { return box->toPlainText() == U("a_x|1700000000000\n"); }, 5000))
      << box->toPlainText().toStdString();
  ledger->Clear();
  // Clear is checked at once, with no wait: it reaches the box within the call when made on the UI
  // thread.
  EXPECT_EQ(box->toPlainText(), QString());
}

TEST_F(MainWindowTest, MessagesFromWorkersAppearWithoutOwnerAndDoNotBlock) {
  auto desktop = app->Context()->desktop;
  // The worker is joined before any box is looked for, so ShowMessage returns without waiting for
  // the user to close the box.
  std::thread([desktop] { desktop->ShowMessage(Ansi("连接邮箱成功！"), Ansi("信息：")); }).join();
  QMessageBox* box = nullptr;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        }
        return box != nullptr;
      },
      5000));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), U("信息："));
  EXPECT_EQ(box->text(), U("连接邮箱成功！"));
  // The box has no owner window.
  EXPECT_EQ(box->parentWidget(), nullptr);
  box->close();
}

TEST_F(MainWindowTest, ShutdownRemovesTheIconAndCutsOffWorkers) {
  QSignalSpy finished(app.get(), &App::ShutdownFinished);
  auto context = app->Context();
  // Closing the window shuts the App down: ShutdownFinished is emitted once within close() and the
  // tray icon is hidden.
  window->close();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(app->IsShutDown());
  EXPECT_FALSE(window->TrayIcon()->isVisible());
  // A check thread that outlives the window reaches no widget any more.
  auto* log = Find<LogView>("编辑框日志");
  const std::string before = log->Text();
  std::thread([context] {
    // After shutdown, a worker's log append and balloon request reach no widget: the log text
    // stays as it was and the balloon is refused.
    context->log->Append("late\r\n");
    EXPECT_FALSE(context->desktop->ShowTrayBalloon("t", "m", BalloonIcon::Warning, 0));
  }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(log->Text(), before);
  // A second Shutdown emits nothing more, so the count stays at 1.
  app->Shutdown();  // a second request does nothing
  EXPECT_EQ(finished.count(), 1);
  // The context may outlive the window.
  window = nullptr;
  app.reset();
  context->log->Append("after\r\n");
}

// Matches on the text as well, so boxes left open from earlier steps are not mistaken for the one
// awaited.
QMessageBox* VisibleMessageBox(const QString& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && box->text() == text) return box;
  }
  return nullptr;
}

TEST(MainWindowMailTest, MailButtonsRunOnTheirOwnThreadsAndUpdateTheControls) {
  testing::FakeSmtp smtp;
  ASSERT_TRUE(smtp.Ok());
  AppOptions options;
  options.useTray = false;
  options.mailServer = MailServer{"127.0.0.1", smtp.Port()};
  App app(options);
  MainWindow& window = app.Window();
  window.show();
  window.findChild<QLineEdit*>(U("编辑框发件邮箱"))->setText(U("me@qq.com"));
  window.findChild<QLineEdit*>(U("编辑框发件密码"))->setText(U("pw"));
  window.findChild<QLineEdit*>(U("编辑框收件邮箱"))->setText(U("you@qq.com"));
  auto* connectButton = window.findChild<QPushButton*>(U("按钮重新链接邮件"));
  auto* mailAlerts = window.findChild<QCheckBox*>(U("选择框开启邮件通知"));

  connectButton->click();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (box = VisibleMessageBox(U("连接邮箱成功！"))) != nullptr; }, 10000));
  EXPECT_EQ(box->windowTitle(), U("信息："));
  box->close();
  // Waits for the connect button to return to its idle caption and enabled state once the
  // connection work is done.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return connectButton->isEnabled() && connectButton->text() == U("连 接"); }, 5000));
  // Mail alerts start disabled (see kControls) and become available after a successful connection.
  EXPECT_TRUE(mailAlerts->isEnabled());
  const std::string log = window.findChild<LogView*>(U("编辑框日志"))->Text();
  EXPECT_NE(log.find(Ansi("\r\n邮件通讯服务器连接成功，邮件通知功能正常...\r\n")),
            std::string::npos);

  auto* testButton = window.findChild<QPushButton*>(U("按钮发送测试邮件"));
  testButton->click();
  // The test mail goes to the address typed into the recipient box.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !smtp.Messages().empty(); }, 10000));
  EXPECT_EQ(smtp.Messages().front().recipients, std::vector<std::string>{"you@qq.com"});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return testButton->isEnabled() && testButton->text() == U("发送测试邮件"); }, 5000));
  // Open message boxes are closed before the window so that none outlives the App.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(w)) w->close();
  }
  window.close();
}

// Start on an empty directory loads the built-in 17-row list, all unticked and numbered 1 to 17 in
// column 0, writes the list file, and switches back to the first tab even though tab 1 was
// current.
TEST(MainWindowStartTest, FirstStartShowsTheBuiltInListAndCreatesTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  AppOptions options;
  options.useTray = false;
  App app(options);
  MainWindow& window = app.Window();
  window.findChild<QTabWidget*>(U("选择夹1"))->setCurrentIndex(1);
  const std::string directory = dir.path().toStdString();
  app.Start(directory);
  EXPECT_EQ(window.findChild<QTabWidget*>(U("选择夹1"))->currentIndex(), 0);
  auto* view = window.findChild<QTableView*>(U("超级列表框监控列表"));
  ASSERT_EQ(RowCount(view), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(RowTick(view, i), Qt::Unchecked);
  EXPECT_EQ(CellText(view, 0, 0), U("1"));
  EXPECT_EQ(CellText(view, 16, 0), U("17"));
  EXPECT_TRUE(FileExists(JoinPath(directory, "监控列表_默认.txt")));
  EXPECT_NE(app.Context()->marketplaces, nullptr);
  EXPECT_EQ(ModifyMode().load(), 0);
  ASSERT_NE(app.Commands(), nullptr);
  // The list buttons are wired to the list commands.
  window.findChild<QPushButton*>(U("按钮全选"))->click();
  EXPECT_EQ(app.Context()->products->MonitoredIds().size(), 17u);
  EXPECT_EQ(RowTick(view, 16), Qt::Checked);
  window.findChild<QPushButton*>(U("按钮反选"))->click();
  EXPECT_TRUE(app.Context()->products->MonitoredIds().empty());
}

TEST(MainWindowStartTest, StartLoadsTheListFileWhenItExists) {
  QTemporaryDir dir;
  const std::string directory = dir.path().toStdString();
  // The file line holds name, code, target price and country separated by ----. The view gives the
  // row number 1 in column 0 and leaves the current price and drop columns empty.
  ASSERT_TRUE(WriteFileBytes(JoinPath(directory, "监控列表_默认.txt"),
                             Ansi("奶粉----B00D8V0972----60----德国\r\n")));
  AppOptions options;
  options.useTray = false;
  App app(options);
  MainWindow& window = app.Window();
  app.Start(directory);
  auto* view = window.findChild<QTableView*>(U("超级列表框监控列表"));
  ASSERT_EQ(RowCount(view), 1);
  const QStringList expected = {U("1"),  U("奶粉"), U("B00D8V0972"), QString(),
                                U("60"), U("德国"), QString()};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(CellText(view, 0, c), expected[c]) << c;
}

}  // namespace
}  // namespace korvelin
