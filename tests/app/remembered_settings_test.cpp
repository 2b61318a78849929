// Remembered settings, the keyring, the push address box and the phone box, through the real
// window on the offscreen platform.
#include "app/remembered_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTableView>

#include "app/app.h"
#include "app/log_view.h"
#include "app/main_window.h"
#include "app/settings_keeper.h"
#include "app/text_convert.h"
#include "common/code_page.h"
#include "common/files.h"
#include "common/settings.h"
#include "support/fake_push_services.h"

namespace korvelin {
namespace {

// Builds a QString from a UTF-8 literal, used for the widget names and expected texts that hold
// Chinese characters.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Returns the whole file, or an empty array when it cannot be opened, so a missing settings file
// reads as text that contains nothing and the polling checks simply keep waiting.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only if the file opened, was truncated and every byte was written. A short write counts
// as failure, so ASSERT_TRUE stops the test before a half-written file is read.
bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The message box shown now, or null after `ms`.
QMessageBox* WaitForMessage(int ms) {
  // The lambda runs again and again until it returns true or ms elapse. The qWaitFor result is
  // dropped because the caller tells success from box being non-null.
  QMessageBox* box = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        // Scans every top-level widget on each try and keeps the last visible QMessageBox, so a
        // box that has already been closed is not returned.
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        }
        return box != nullptr;
      },
      ms);
  return box;
}

// The file puts ";" comments after values, leaves phone empty and omits the [window] section and
// sound. This shows the reader takes hand-written text and uses start values for whatever is
// absent.
TEST(ReadSettingsFile, TakesTheHandWrittenFormWithItsComments) {
  QTemporaryDir dir;
  const QString path = dir.filePath("korvelin.conf");
  ASSERT_TRUE(WriteAll(path,
                       "[monitor]\ninterval=30        ; seconds\ntimeout=0         ; none\n"
                       "[mail]\nenabled=true\nfrom=me@example.com\nto=you@example.com\n"
                       "[sms]\nenabled=false\nphone=\n[push]\nenabled=true\n"));
  QString fault;
  const std::optional<RememberedValues> values = ReadSettingsFile(path, &fault);
  ASSERT_TRUE(values) << fault.toStdString();
  // remember is false because the file has no [window] section.
  EXPECT_FALSE(values->remember);
  EXPECT_EQ(values->interval, U("30"));
  // timeout is read as an int, while interval stays the text it was written as, "30".
  EXPECT_EQ(values->timeout, 0);
  EXPECT_TRUE(values->mailEnabled);
  EXPECT_EQ(values->mailFrom, U("me@example.com"));
  EXPECT_EQ(values->mailTo, U("you@example.com"));
  EXPECT_FALSE(values->smsEnabled);
  EXPECT_TRUE(values->pushEnabled);
  EXPECT_TRUE(values->sound);  // left out: the start value
}

// Each case gives a value out of range or of the wrong kind. The fault must name the path, the
// section and key and the quoted value, e.g. "<path>: [monitor] interval: \"0\" is not a whole
// number from 1 to 86400".
TEST(ReadSettingsFile, NamesTheFileTheKeyAndTheFault) {
  QTemporaryDir dir;
  int n = 0;
  const struct {
    const char* text;
    const char* fault;
  } cases[] = {
      {"[monitor]\ninterval=0\n", "[monitor] interval: \"0\" is not a whole number from 1 to 86400"},
      {"[monitor]\ninterval=abc\n", "[monitor] interval: \"abc\" is not a whole number from 1 to 86400"},
      {"[monitor]\ntimeout=3601\n", "[monitor] timeout: \"3601\" is not a whole number from 0 to 3600"},
      {"[push]\nenabled=maybe\n", "[push] enabled: \"maybe\" is not true or false"},
  };
  for (const auto& c : cases) {
    // A file of its own each: the settings reader keeps what it read of a path.
    const QString path = dir.filePath(QStringLiteral("k%1.conf").arg(++n));
    ASSERT_TRUE(WriteAll(path, c.text));
    QString fault;
    EXPECT_FALSE(ReadSettingsFile(path, &fault)) << c.text;
    // The fault is prefixed with the full path and ": ", so the expected text is built the same
    // way around the case's fault.
    EXPECT_EQ(fault.toStdString(), (path + ": " + U(c.fault)).toStdString());
  }
  QString fault;
  // A path that does not exist is refused too, with "no such file" after the path.
  EXPECT_FALSE(ReadSettingsFile(dir.filePath("none.conf"), &fault));
  EXPECT_EQ(fault, dir.filePath("none.conf") + ": no such file");
}

// The target sits in a subfolder that does not exist yet, so writing must create it. No path +
// ".new" may be left beside it, and the mode bits must be exactly 0600.
TEST(WriteSettingsFile, ReplacesTheFileWholeAndOnlyItsOwnerReadsIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sub/korvelin.conf");
  RememberedValues values;
  values.remember = true;
  values.interval = "7";
  values.timeout = 20;
  values.phone = "13800138000";
  values.checkedRows = {U("B01|德国"), U("B02|美国")};
  values.geometry = QRect(10, 20, 972, 620);
  ASSERT_TRUE(WriteSettingsFile(path, values));
  EXPECT_FALSE(QFile::exists(path + ".new"));
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
  // Masking with 0777 keeps only the permission bits, so 0600 means read and write for the owner
  // and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const QByteArray text = ReadAll(path);
  // Each expected line is searched for on its own, so section order and other keys do not matter.
  // On a miss the whole text is printed.
  for (const char* line : {"[monitor]", "interval=7", "timeout=20", "[window]", "remember=true",
                           "[sms]", "phone=13800138000", "[push]", "enabled=false"}) {
    EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
  }
  const std::optional<RememberedValues> back = ReadSettingsFile(path, nullptr);
  ASSERT_TRUE(back);
  // Reading the file back must give a value equal to the one written, including the checked rows
  // with Chinese country names and the window geometry.
  EXPECT_EQ(*back, values);
}

// The input shows the accepted forms: "#" comment lines, blank lines, CRLF endings, a value that
// itself holds "=" and a space, and push given twice to build a list.
TEST(ParseSecrets, ReadsKeyValueLinesAndNamesABadLineWithoutItsValue) {
  QString fault;
  const std::optional<Secrets> secrets = ParseSecrets(
      "# mine\nmail_password=p=w d\r\npush=schan://SCTk\n\npush= bark://dev \n", &fault);
  ASSERT_TRUE(secrets);
  // Only the first "=" splits key from value, so "p=w d" keeps its inner "=" and space.
  EXPECT_EQ(secrets->mailPassword, U("p=w d"));
  EXPECT_EQ(secrets->push, (QStringList{"schan://SCTk", "bark://dev"}));
  // SecretsText must write a form that ParseSecrets reads back to the same Secrets.
  EXPECT_EQ(ParseSecrets(SecretsText(*secrets), nullptr), secrets);

  EXPECT_FALSE(ParseSecrets("mail_password=a\nmail_password=b\n", &fault));
  EXPECT_EQ(fault, U("line 2: mail_password given twice"));
  // The fault names the line and the key but never the value, so "SECRET" never reaches a message
  // that may be shown or logged.
  EXPECT_FALSE(ParseSecrets("token=SECRET\n", &fault));
  EXPECT_EQ(fault, U("line 1: unknown key \"token\""));
  EXPECT_FALSE(ParseSecrets("just SECRET\n", &fault));
  EXPECT_EQ(fault, U("line 1: not KEY=VALUE"));
}

// A window over a list folder and a settings file of the test's own.
class RememberTest : public ::testing::Test {
 protected:
  // Each test starts with a list file of two rows, B01 and B02, written in the ANSI code page with
  // CRLF endings in the test's own folder. The window is then opened on it.
  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(JoinPath(Folder(), "监控列表_默认.txt"),
                               Ansi("甲----B01----60----德国\r\n乙----B02----70----美国\r\n")));
    Open();
  }

  std::string Folder() const { return dir.path().toStdString(); }
  // The path lies two folders below the test folder. No test creates it before the App does,
  // except by an explicit mkpath.
  QString SettingsPath() const { return dir.filePath("config/korvelin/korvelin.conf"); }

  // Each App gets this test's settings path instead of the run's default, no tray icon, and push
  // requests routed to the fake services. It is then shown and waited on until active, so the
  // focus changes in the tests behave as a user's would.
  void Open() {
    AppOptions options;
    options.useTray = false;
    options.settingsPath = SettingsPath();
    options.pushConnectTo = {push.RouteToTls()};
    app = std::make_unique<App>(options);
    app->Start(Folder());
    app->Window().show();
    app->Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->Window()));
  }
  // Destroying the App ends its window, so Close followed by Open acts as quitting and starting
  // the program again over the same files.
  void Close() { app.reset(); }

  template <typename T>
  T* Find(const char* name) {
    T* widget = app->Window().findChild<T*>(U(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // The log widget's text is in the ANSI code page, so it is converted to UTF-8 before the Chinese
  // notes are searched for.
  std::string LogText() { return AnsiToUtf8(Find<LogView>("编辑框日志")->Text()); }

  // Members are destroyed in reverse order, so app goes first, then the fake push services, then
  // the folder the app wrote into.
  QTemporaryDir dir;
  testing::FakePushServices push;
  std::unique_ptr<App> app;
};

// The remember box starts unticked. A frequency change followed by a 600 ms wait still leaves no
// settings file, so nothing is written until the user opts in.
TEST_F(RememberTest, FirstStartKeepsNothing) {
  EXPECT_FALSE(Find<QCheckBox>("选择框记住设置")->isChecked());
  Find<QLineEdit>("编辑框频率")->setText("9");
  QTest::qWait(600);
  EXPECT_FALSE(QFile::exists(SettingsPath()));
}

TEST_F(RememberTest, EverySettingComesBackAtTheNextStartAndUntickingDeletesTheFile) {
  Find<QCheckBox>("选择框记住设置")->setChecked(true);
  Find<QLineEdit>("编辑框频率")->setText("9");
  Find<QCheckBox>("选择框超时跳过")->setChecked(true);
  Find<QLineEdit>("编辑框超时跳过")->setText("30");
  Find<QCheckBox>("选择框开启邮件通知")->setChecked(true);
  Find<QLineEdit>("编辑框收件邮箱")->setText("to@qq.com");
  Find<QLineEdit>("编辑框手机号码")->setText("13800138000");
  Find<QCheckBox>("选择框报警")->setChecked(false);
  Find<QCheckBox>("选择框开启推送通知")->setChecked(true);
  // Ticks the row at index 1, B02, for monitoring. The saved text is then expected to hold a
  // "B02|" entry.
  app->Context()->products->SetMonitored(app->Context()->products->IdAt(1), true);
  // Within a second, without waiting for the exit.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QByteArray text = ReadAll(SettingsPath());
        return text.contains("interval=9") && text.contains("B02|");
      },
      1000));
  const QByteArray text = ReadAll(SettingsPath());
  EXPECT_TRUE(text.contains("remember=true"));
  EXPECT_TRUE(text.contains("timeout=30"));
  // The mail password never reaches the plain settings file.
  EXPECT_FALSE(text.contains("mail_password"));

  // After the restart, every box comes back from the file, and the settings and product models
  // carry the same values, not just the widgets.
  Close();
  Open();
  EXPECT_TRUE(Find<QCheckBox>("选择框记住设置")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("编辑框频率")->text(), U("9"));
  EXPECT_TRUE(Find<QCheckBox>("选择框超时跳过")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("编辑框超时跳过")->text(), U("30"));
  EXPECT_TRUE(Find<QCheckBox>("选择框开启邮件通知")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("编辑框收件邮箱")->text(), U("to@qq.com"));
  EXPECT_EQ(Find<QLineEdit>("编辑框手机号码")->text(), U("13800138000"));
  EXPECT_FALSE(Find<QCheckBox>("选择框报警")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("选择框开启推送通知")->isChecked());
  EXPECT_TRUE(app->Context()->settings->IsTicked(Tick::Push));
  EXPECT_EQ(app->Context()->settings->Text(Edit::Frequency), "9");
  const std::vector<RowId> ticked = app->Context()->products->MonitoredIds();
  ASSERT_EQ(ticked.size(), 1u);
  EXPECT_EQ(app->Context()->products->RowById(ticked[0])->code, "B02");
  // The window never starts monitoring by itself.
  EXPECT_FALSE(app->TickTimer()->IsRunning());

  // Unticking removes the file at once, which is checked without a wait. The next start then shows
  // the start value "5" in the frequency box.
  Find<QCheckBox>("选择框记住设置")->setChecked(false);
  EXPECT_FALSE(QFile::exists(SettingsPath()));
  Close();
  Open();
  EXPECT_FALSE(Find<QCheckBox>("选择框记住设置")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("编辑框频率")->text(), U("5"));
}

// The boxes are kept as monitoring reads them: full-width digits and spaces count, and a
// text monitoring would refuse leaves the last number it took.
TEST_F(RememberTest, TheIntervalAndTimeOutAreKeptAsMonitoringReadsThem) {
  Find<QCheckBox>("选择框记住设置")->setChecked(true);
  Find<QCheckBox>("选择框超时跳过")->setChecked(true);
  Find<QLineEdit>("编辑框频率")->setText(U("１２"));
  Find<QLineEdit>("编辑框超时跳过")->setText(U(" ２0 "));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QByteArray text = ReadAll(SettingsPath());
        return text.contains("interval=12") && text.contains("timeout=20");
      },
      2000))
      << ReadAll(SettingsPath()).toStdString();
  // 86401 and 3601 lie just past the ranges the reader allows (1 to 86400 and 0 to 3600), so the
  // file must keep 12 and 20.
  Find<QLineEdit>("编辑框频率")->setText(U("86401"));
  Find<QLineEdit>("编辑框超时跳过")->setText(U("3601"));
  Find<QCheckBox>("选择框报警")->setChecked(false);  // a change that is kept
  // Waiting for sound=false proves a save happened after the out-of-range texts were typed, so the
  // checks below read a fresh file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(SettingsPath()).contains("sound=false"); },
                              2000));
  const QByteArray text = ReadAll(SettingsPath());
  EXPECT_TRUE(text.contains("interval=12")) << text.toStdString();
  EXPECT_TRUE(text.contains("timeout=20")) << text.toStdString();
}

TEST_F(RememberTest, AFileWrittenByHandWithRememberIsHonoured) {
  // The first Open wrote no settings, so the folder must be created before the hand-written file
  // can go in.
  QDir().mkpath(QFileInfo(SettingsPath()).absolutePath());
  ASSERT_TRUE(WriteAll(SettingsPath(), "[window]\nremember=true\n[monitor]\ninterval=42\n"));
  // The App from SetUp started before the file existed, so a restart is needed for the file to be
  // read.
  Close();
  Open();
  EXPECT_TRUE(Find<QCheckBox>("选择框记住设置")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("编辑框频率")->text(), U("42"));
}

TEST_F(RememberTest, WithoutAKeyringTheSecretsAreNotKeptAndTheLogSaysSoOnce) {
  // Runs only when the variable marking a test keyring is absent, so no keyring is expected and
  // saving the password must be reported in the log.
  if (qEnvironmentVariableIsSet("KORVELIN_TEST_KEYRING")) GTEST_SKIP() << "a keyring is here";
  Find<QCheckBox>("选择框记住设置")->setChecked(true);
  Find<QLineEdit>("编辑框发件密码")->setText("secret-pw");
  QTest::qWait(500);
  // A second password change gives the program another chance to report. The note must still
  // appear only once, found by comparing its first and last positions.
  Find<QLineEdit>("编辑框发件密码")->setText("secret-pw2");
  const std::string note = "系统钥匙串不可用，密码和推送地址不会保存";
  ASSERT_TRUE(QTest::qWaitFor([&] { return LogText().find(note) != std::string::npos; }, 5000));
  QTest::qWait(800);
  const std::string log = LogText();
  EXPECT_EQ(log.find(note), log.rfind(note));  // once
  // Neither the log nor the settings file may hold the password. Searching for "secret-pw" covers
  // the second value too, since it is a prefix of "secret-pw2".
  EXPECT_EQ(log.find("secret-pw"), std::string::npos);
  EXPECT_FALSE(ReadAll(SettingsPath()).contains("secret-pw"));
}

TEST_F(RememberTest, PushAddressesAreShownMaskedAndABadLineIsRefused) {
  auto* box = Find<QPlainTextEdit>("编辑框推送地址");
  auto* other = Find<QLineEdit>("编辑框收件邮箱");
  // The tab at index 1 is made current before the box is given focus.
  app->Window().findChild<QTabWidget*>(U("选择夹1"))->setCurrentIndex(1);
  box->setFocus();
  box->setPlainText("schan://SCTsecret\nbark://devkey");
  // Moving focus to another box is what makes the push box read and mask its text. processEvents
  // lets that focus-out handling run before the checks.
  other->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(box->toPlainText(), U("schan://******\nbark://******"));
  EXPECT_EQ(app->Context()->settings->Text(Edit::PushAddresses),
            "schan://SCTsecret\nbark://devkey");

  // A masked line stays the address it stands for; a new one is read.
  box->setFocus();
  box->setPlainText("bark://******\npushplus://tok");
  other->setFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(app->Context()->settings->Text(Edit::PushAddresses), "bark://devkey\npushplus://tok");

  box->setFocus();
  box->setPlainText("bark://******\nmailto://x");
  other->setFocus();
  // A mailto line is not taken as a push address. The message names the line number and the
  // scheme, and the stored addresses become "" rather than keeping the last good list.
  QMessageBox* message = WaitForMessage(3000);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->windowTitle(), U("信息："));
  EXPECT_TRUE(message->text().startsWith(U("推送地址第2行无法识别（mailto://…）"))) << message->text().toStdString();
  message->close();
  EXPECT_EQ(app->Context()->settings->Text(Edit::PushAddresses), "");

  // The test button sends nothing while a line is refused.
  Find<QPushButton>("按钮发送测试通知")->click();
  // The click raises another message instead of sending. The 300 ms wait gives any request time to
  // reach the fake services before the empty check.
  message = WaitForMessage(3000);
  ASSERT_NE(message, nullptr);
  message->close();
  QTest::qWait(300);
  EXPECT_TRUE(push.Requests().empty());
}

TEST_F(RememberTest, TheTestButtonSendsToEveryChannelAndLogsEach) {
  auto* box = Find<QPlainTextEdit>("编辑框推送地址");
  box->setPlainText("schan://SCTk\npushplus://tok");
  Find<QPushButton>("按钮发送测试通知")->click();
  // Two addresses should give two requests. The test then waits for the log line naming the second
  // service before reading the log.
  ASSERT_TRUE(QTest::qWaitFor([&] { return push.Requests().size() == 2; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return LogText().find("推送通知已发送：PushPlus") != std::string::npos; }, 5000));
  const std::string log = LogText();
  EXPECT_NE(log.find("推送通知已发送：ServerChan"), std::string::npos);
  // The token must not reach the log, which names services by label only.
  EXPECT_EQ(log.find("SCTk"), std::string::npos);
  // The box shows masked lines after the click, although no focus change happened in this test.
  EXPECT_EQ(box->toPlainText(), U("schan://******\npushplus://******"));
}

TEST_F(RememberTest, ThePhoneBoxTakesMainlandAndInternationalNumbersOnly) {
  auto* phone = Find<QLineEdit>("编辑框手机号码");
  auto* frequency = Find<QLineEdit>("编辑框频率");
  Find<QCheckBox>("选择框短息通知")->click();  // the box takes a number once SMS is on
  ASSERT_TRUE(phone->isEnabled());
  phone->setFocus();
  // keyClicks types as a user would, and the number is checked when focus moves to the frequency
  // box.
  QTest::keyClicks(phone, "13800138000");
  frequency->setFocus();
  // A valid 11-digit number raises no message within 300 ms and is stored as typed.
  EXPECT_EQ(WaitForMessage(300), nullptr);
  EXPECT_EQ(app->Context()->settings->Text(Edit::Phone), "13800138000");

  phone->setFocus();
  phone->clear();
  // Ten digits without a leading "+" fit neither accepted form, so the hint is shown and the
  // stored number is cleared.
  QTest::keyClicks(phone, "5551234567");
  frequency->setFocus();
  QMessageBox* message = WaitForMessage(3000);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->windowTitle(), U("信息："));
  EXPECT_EQ(message->text(), U("手机号码应为11位手机号（如13800138000），或以+开头的国际号码。"));
  message->close();
  EXPECT_EQ(app->Context()->settings->Text(Edit::Phone), "");
}

// Run with a Secret Service on a private session bus (KORVELIN_TEST_KEYRING set by the
// script that starts one).
TEST_F(RememberTest, WithAKeyringThePasswordAndAddressesComeBackFromIt) {
  // Runs only where the variable is set. The password and one push address are entered with
  // remember on, Flush makes the keeper write, and 1500 ms more give the keyring time.
  if (!qEnvironmentVariableIsSet("KORVELIN_TEST_KEYRING")) GTEST_SKIP() << "no test keyring";
  Find<QCheckBox>("选择框记住设置")->setChecked(true);
  Find<QLineEdit>("编辑框发件密码")->setText("secret-pw");
  auto* box = Find<QPlainTextEdit>("编辑框推送地址");
  box->setFocus();
  box->setPlainText("schan://SCTkept");
  Find<QLineEdit>("编辑框收件邮箱")->setFocus();
  app->Keeper()->Flush();
  QTest::qWait(1500);
  EXPECT_FALSE(ReadAll(SettingsPath()).contains("secret-pw"));
  EXPECT_FALSE(ReadAll(SettingsPath()).contains("SCTkept"));
  // The absence of the keyring note in the log shows the keyring could be used.
  EXPECT_EQ(LogText().find("系统钥匙串不可用"), std::string::npos);
  Close();
  Open();
  // After the restart the password may arrive later than the window, hence the wait. The push box
  // shows the masked form while the settings hold the full address.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Find<QLineEdit>("编辑框发件密码")->text() == U("secret-pw"); }, 5000));
  EXPECT_EQ(Find<QPlainTextEdit>("编辑框推送地址")->toPlainText(), U("schan://******"));
  EXPECT_EQ(app->Context()->settings->Text(Edit::PushAddresses), "schan://SCTkept");
  // Unticking takes the secrets out of the keyring too.
  Find<QCheckBox>("选择框记住设置")->setChecked(false);
  QTest::qWait(1000);
  Close();
  // The file is rewritten with remember on but no secrets. If the keyring still held the password,
  // the next start would fill the box, so an empty box shows that unticking removed it.
  ASSERT_TRUE(WriteAll(SettingsPath(), "[window]\nremember=true\n"));
  Open();
  QTest::qWait(1500);
  EXPECT_EQ(Find<QLineEdit>("编辑框发件密码")->text(), QString());
}

}  // namespace
}  // namespace korvelin
