/*
 * Runs the monitor with no display as a long-lived service, and answers another process's status
 * query. RunHeadless reads a Setup (remembered settings, secrets and the product list) through
 * ReadSetup, claims the list's folder through SingleInstance, then builds a MonitorContext whose
 * log writes to standard output and whose desktop, mail and scheduler controls show nothing.
 * Signal handlers only write a byte to a socket pair, and the event loop reads it: SIGHUP applies
 * a freshly read Setup, while SIGTERM and SIGINT stop monitoring and wait for running checks
 * before leaving. AskStatus only queries the running instance and prints its reply.
 */
#include "app/headless.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "app/period_timer.h"
#include "app/remembered_settings.h"
#include "app/single_instance.h"
#include "common/code_page.h"
#include "common/date_time.h"
#include "common/files.h"
#include "common/numbers.h"
#include "common/ports.h"
#include "common/settings.h"
#include "common/text.h"
#include "monitor/marketplace.h"
#include "monitor/monitor_context.h"
#include "monitor/monitor_scheduler.h"
#include "notify/push_notifier.h"
#include "notify/sms_notifier.h"
#include "products/list_file.h"
#include "products/product_store.h"

namespace korvelin {

namespace {

// File name looked up in the CREDENTIALS_DIRECTORY folder when no secrets path is given.
constexpr const char* kCredentialName = "korvelin-secrets";

// Every entry of the activity log as one UTF-8 line on standard output: the entry's own line
// breaks become spaces, so the journal keeps one record an entry.
class StdoutLog : public ActivityLog {
 public:
  // Example: "a\r\n  b " becomes "a    b " after the line breaks are replaced, "a b " after
  // folding, and "a b" after trimming.
  void Append(const std::string& entry) override {
    std::string line = AnsiToUtf8(entry);
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::string folded;
    folded.reserve(line.size());
    for (char c : line) {
      // A space at the start or right after another space is dropped, so every run of spaces
      // collapses to one.
      if (c == ' ' && (folded.empty() || folded.back() == ' ')) continue;
      folded += c;
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    // An entry that held only whitespace prints nothing. The mutex below keeps lines from
    // different callers from interleaving.
    if (folded.empty()) return;
    std::lock_guard lock(mutex_);
    std::fwrite(folded.data(), 1, folded.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

// No window, no tray, no sound: the alerts that need a desktop have no place here. A message
// a notifier would show goes to the log.
class HeadlessDesktop : public Desktop {
 public:
  explicit HeadlessDesktop(std::shared_ptr<ActivityLog> log) : log_(std::move(log)) {}
  void OpenAddress(const std::string&) override {}
  bool ShowTrayBalloon(const std::string&, const std::string&, BalloonIcon, int) override {
    return false;
  }
  void PlayAlarm(std::string_view) override {}
  // These report a visible, active window although none exists; no call here opens, shows or plays
  // anything.
  bool IsMainWindowVisible() override { return true; }
  bool IsMainWindowMinimised() override { return false; }
  bool IsMainWindowActive() override { return true; }
  void ShowMessage(const std::string& text, const std::string& title) override {
    // Title and text are joined with no separator between them.
    log_->Append(title + text);
  }

 private:
  std::shared_ptr<ActivityLog> log_;
};

class NoMailControls : public MailControls {
 public:
  void SetConnectButton(const std::string&, bool) override {}
  void SetTestButton(const std::string&, bool) override {}
  void SetMailAlertsEnabled(bool) override {}
};

// The scheduler's timers; there are no buttons or captions to set.
class HeadlessControls : public SchedulerControls {
 public:
  // Each PeriodTimer takes a name. The scheduler only sets the periods, and RunHeadless connects
  // their Fired signals.
  HeadlessControls()
      : tick(QStringLiteral("时钟开始监控")), sweep(QStringLiteral("时钟通知状态")) {}
  void SetTickTimerPeriod(int ms) override { tick.SetPeriod(ms); }
  void SetSweepTimerPeriod(int ms) override { sweep.SetPeriod(ms); }
  void SetStartEnabled(bool) override {}
  void SetStopEnabled(bool) override {}
  void SetRunningCountCaption(const std::string&) override {}
  PeriodTimer tick;
  PeriodTimer sweep;
};

// Everything the service reads at start and again at SIGHUP.
struct Setup {
  RememberedValues values;
  Secrets secrets;
  std::vector<ProductEntry> rows;  // the ticks set as the service watches them
};

// The list file's rows; nullopt with the fault, naming the file and the line.
std::optional<std::vector<ProductEntry>> ReadList(const std::string& path, std::string* fault) {
  // A missing file, a text with no recognisable row, and a text with some unreadable lines are
  // each a fault, so a partly readable list is never used.
  if (!FileExists(path)) {
    *fault = path + ": no such file";
    return std::nullopt;
  }
  const std::string bytes = ReadFileBytes(path);
  std::size_t unread = 0;
  std::optional<std::vector<ProductEntry>> rows = ParseListFile(bytes, &unread);
  if (!rows) {
    *fault = path + ": not a product list (no line NAME----CODE----PRICE----COUNTRY)";
    return std::nullopt;
  }
  // ParseListFile only counts the unread lines, so the text is scanned again to name the first
  // one.
  if (unread > 0) {
    // Name the first line that gives no row.
    const std::string text = ListFileText(bytes);
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      ++number;
      const std::string line = text.substr(start, end - start);
      const auto one = ParseProductList(line);
      if (!TrimSpaces(line).empty() && (!one || one->empty())) {
        *fault = path + ": line " + std::to_string(number) +
                 ": not NAME----CODE----PRICE----COUNTRY";
        return std::nullopt;
      }
      // At the last line, end equals the text's size, the compare fails, and start moves one past
      // the size, which ends the loop.
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    *fault = path + ": " + std::to_string(unread) + " lines cannot be read";
    return std::nullopt;
  }
  return rows;
}

// The secrets: the file given (only its owner may read it), else the service credential.
std::optional<Secrets> ReadSecrets(const std::string& given, std::string* fault) {
  std::string path = given;
  // With no path given, a missing CREDENTIALS_DIRECTORY or a missing file in it yields empty
  // Secrets rather than a fault. A path that was given must exist.
  if (path.empty()) {
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty()) return Secrets{};
    path = (folder + "/" + kCredentialName).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(path))) return Secrets{};
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *fault = path + ": cannot be read";
    return std::nullopt;
  }
  // The mask 077 covers every group and other bit, including write and execute: 0600 and 0400
  // pass, while 0640 and 0604 fail.
  if ((info.st_mode & 077) != 0) {
    *fault = path + ": others may read it; allow its owner only (chmod 600)";
    return std::nullopt;
  }
  const std::string bytes = ReadFileBytes(path);
  QString why;
  std::optional<Secrets> secrets = ParseSecrets(QString::fromUtf8(bytes), &why);
  if (!secrets) {
    *fault = path + ": " + why.toStdString();
    return std::nullopt;
  }
  // Each push address must parse. The fault numbers it from 1 and shows at most 16 characters of
  // its scheme, so the rest of the address never reaches the message.
  for (int i = 0; i < secrets->push.size(); ++i) {
    if (!ParsePushAddress(secrets->push[i].toStdString())) {
      *fault = path + ": push address " + std::to_string(i + 1) + " (" +
               secrets->push[i].section(QStringLiteral("://"), 0, 0).left(16).toStdString() +
               "://…) is no known, well-formed address";
      return std::nullopt;
    }
  }
  return secrets;
}

// Steps run in a fixed order: settings file, secrets, consistency checks between them, then the
// list. The first fault ends the read, with its text in *fault.
std::optional<Setup> ReadSetup(const ServiceArguments& arguments, const std::string& listPath,
                               std::string* fault) {
  Setup setup;
  const QString config = arguments.config.empty() ? RememberedSettingsPath()
                                                   : QString::fromStdString(arguments.config);
  // A config named on the command line must be readable. The default path is read only when it
  // exists; otherwise the default RememberedValues stay.
  if (!arguments.config.empty() || QFileInfo::exists(config)) {
    QString why;
    std::optional<RememberedValues> values = ReadSettingsFile(config, &why);
    if (!values) {
      *fault = why.toStdString();
      return std::nullopt;
    }
    setup.values = *values;
  }
  const std::string configName = config.toStdString();
  std::optional<Secrets> secrets = ReadSecrets(arguments.secrets, fault);
  if (!secrets) return std::nullopt;
  setup.secrets = *secrets;
  const RememberedValues& v = setup.values;
  if (v.smsEnabled && !IsAcceptablePhoneNumber(v.phone.toStdString())) {
    *fault = configName + ": [sms] phone: not an 11-digit mobile number or +COUNTRY NUMBER";
    return std::nullopt;
  }
  if (v.smsEnabled && RemoveSpaces(v.phone.toStdString()).empty()) {
    *fault = configName + ": [sms] phone: empty while [sms] enabled=true";
    return std::nullopt;
  }
  // Mail needs a non-blank recipient and a sender that contains '@'.
  if (v.mailEnabled && (v.mailTo.trimmed().isEmpty() || !v.mailFrom.contains(u'@'))) {
    *fault = configName + ": [mail] from and to: an address each while [mail] enabled=true";
    return std::nullopt;
  }
  if (v.mailEnabled && setup.secrets.mailPassword.isEmpty()) {
    *fault = configName + ": [mail] enabled=true, but the secrets hold no mail_password";
    return std::nullopt;
  }
  if (v.pushEnabled && setup.secrets.push.isEmpty()) {
    *fault = configName + ": [push] enabled=true, but the secrets hold no push address";
    return std::nullopt;
  }

  std::optional<std::vector<ProductEntry>> rows = ReadList(listPath, fault);
  if (!rows) return std::nullopt;
  // Rows are matched by the key "code|country" in UTF-8. Example: a row with code B01 and country
  // US is watched when checkedRows holds "B01|US", or whenever --all is given.
  const std::set<QString> checked(v.checkedRows.begin(), v.checkedRows.end());
  std::size_t watched = 0;
  for (ProductEntry& row : *rows) {
    row.monitored = arguments.all ||
                    checked.count(QString::fromUtf8(AnsiToUtf8(row.code + "|" + row.country)));
    if (row.monitored) ++watched;
  }
  // A list with rows but none watched is rejected, so the service never starts idle.
  if (watched == 0) {
    *fault = listPath + ": no row to watch (tick rows in the window with 记住设置 ticked, or use --all)";
    return std::nullopt;
  }
  setup.rows = std::move(*rows);
  return setup;
}

// The settings store as the workers read it, from the setup.
void ApplySettings(Settings& settings, const Setup& setup) {
  // Sound, page opening and tray balloons are always off here. Only the mail, SMS, push and timing
  // settings come from the setup.
  const RememberedValues& v = setup.values;
  settings.SetTicked(Tick::Sound, false);
  settings.SetTicked(Tick::OpenPage, false);
  settings.SetTicked(Tick::Balloon, false);
  settings.SetTicked(Tick::Timeout, v.timeout > 0);
  // With no positive timeout, the Timeout tick is cleared and the stored text is left as it was.
  if (v.timeout > 0) settings.SetText(Edit::Timeout, IntToText(v.timeout));
  settings.SetText(Edit::Frequency, v.interval.toStdString());
  settings.SetTicked(Tick::MailAlerts, v.mailEnabled);
  // Mail texts are converted from UTF-8 with Utf8ToAnsi before they are stored. The phone is
  // stored as read.
  settings.SetText(Edit::Sender, Utf8ToAnsi(v.mailFrom.toStdString()));
  settings.SetText(Edit::Recipient, Utf8ToAnsi(v.mailTo.toStdString()));
  settings.SetText(Edit::Password, Utf8ToAnsi(setup.secrets.mailPassword.toStdString()));
  settings.SetTicked(Tick::Sms, v.smsEnabled);
  settings.SetText(Edit::Phone, v.phone.toStdString());
  settings.SetTicked(Tick::Push, v.pushEnabled);
  // All push addresses go into one text, separated by newlines.
  settings.SetText(Edit::PushAddresses, setup.secrets.push.join(u'\n').toStdString());
}

// The signals SIGTERM, SIGINT and SIGHUP, turned into a byte on a socket the event loop reads.
int g_signalSocket[2] = {-1, -1};

// Only write() runs inside the handler, a call permitted in signal handlers. The byte is the
// signal number, which the notifier in RunHeadless reads from the other end. The write's result is
// discarded.
void OnSignal(int number) {
  const char byte = static_cast<char>(number);
  const ssize_t written = ::write(g_signalSocket[0], &byte, 1);
  (void)written;
}

// The status answer: each watched row, the pauses and the alerts held back.
QByteArray StatusText(MonitorContext& context) {
  // Each monitored row gives one tab-separated line: name, code and country, then the end time of
  // its last check with either the price or the cause. An endedAtMillis of 0 marks a row not yet
  // checked.
  std::string text;
  context.products->VisitRowsWithIds([&](RowId id, const ProductEntry& row) {
    if (!row.monitored) return;
    const CheckStatus last = context.statuses.Last(id);
    text += AnsiToUtf8(row.name) + "\t" + row.code + "\t" + AnsiToUtf8(row.country) + "\t";
    if (last.endedAtMillis == 0) {
      text += "尚未检查\n";
      return;
    }
    text += AnsiToUtf8(DateTimeText(LocalDateTimeAt(last.endedAtMillis))) + "\t";
    text += last.priceText.empty() ? AnsiToUtf8(last.cause) : "价格：" + AnsiToUtf8(last.priceText);
    text += "\n";
  });
  // Then one line per country currently paused, with the seconds left.
  for (const auto& [country, seconds] : context.captchaPause.Pauses()) {
    text += "暂停：" + AnsiToUtf8(country) + "\t还有" + std::to_string(seconds) + "秒\n";
  }
  // Ledger lines have the form key|untilMillis. The text after the last '|' is read as the time
  // until which that alert is held back.
  for (const std::string& line : SplitText(context.ledger->Text(), "\r\n")) {
    if (line.empty()) continue;
    const std::size_t bar = line.rfind('|');
    const long long until = TextToInt64(line.substr(bar + 1));
    text += "暂缓提醒：" + AnsiToUtf8(line.substr(0, bar)) + "\t至" +
            AnsiToUtf8(DateTimeText(LocalDateTimeAt(until))) + "\n";
  }
  return QByteArray::fromStdString(text);
}

// The path is made absolute so that the folder derived from it, which keys the single instance, is
// the same whatever the working directory.
std::string ListPathOf(const ServiceArguments& arguments) {
  if (!arguments.list.empty()) {
    return QFileInfo(QString::fromStdString(arguments.list)).absoluteFilePath().toStdString();
  }
  return ProductListFilePath(ListDirectory());
}

// The core application's arguments: the program's name only (the service's own arguments
// are read already).
int g_argc = 1;
// QCoreApplication requires argc and argv to stay valid for its whole lifetime; file-scope statics
// meet that.
char g_name[] = "korvelin";
char* g_argv[] = {g_name, nullptr};

}  // namespace

// The setup is read before the folder is claimed, so a bad config exits with 1 without ever taking
// the claim.
int RunHeadless(const ServiceArguments& arguments) {
  QCoreApplication application(g_argc, g_argv);

  const std::string listPath = ListPathOf(arguments);
  const std::string folder = QFileInfo(QString::fromStdString(listPath)).absolutePath().toStdString();
  std::string fault;
  std::optional<Setup> setup = ReadSetup(arguments, listPath, &fault);
  if (!setup) {
    std::fprintf(stderr, "korvelin: %s\n", fault.c_str());
    return 1;
  }

  // The claim is keyed by the list's folder, so a windowed program and this service cannot both
  // watch the same list. An empty RunningKind is reported as "window".
  SingleInstance instance(QString::fromStdString(folder));
  instance.SetKind("headless");
  if (!instance.Claim()) {
    std::fprintf(stderr, "korvelin: another Korvelin (%s) watches %s already\n",
                 instance.RunningKind().isEmpty() ? "window"
                                                  : instance.RunningKind().constData(),
                 listPath.c_str());
    return 2;
  }

  // The products are replaced only after ApplySettings, so the rows first meet the settings read
  // with them.
  auto context = std::make_shared<MonitorContext>();
  context->settings = std::make_shared<Settings>();
  context->log = std::make_shared<StdoutLog>();
  context->products = std::make_shared<ProductList>();
  context->ledger = std::make_shared<AlertLedger>();
  context->desktop = std::make_shared<HeadlessDesktop>(context->log);
  context->marketplaces = std::make_shared<const MarketplaceTable>();
  context->mail = std::make_shared<MailNotifier>(context->settings, context->log, context->desktop,
                                                 std::make_shared<NoMailControls>(),
                                                 context->marketplaces->DefaultSite());
  context->sms = std::make_shared<SmsNotifier>(context->log);
  context->push = std::make_shared<PushNotifier>(context->log);
  context->history = std::make_shared<PriceHistory>(folder, context->log);
  context->rules = std::make_shared<AlertRuleStore>(folder);
  ApplySettings(*context->settings, *setup);
  context->products->Replace(std::move(setup->rows));

  // The controls, scheduler, timers and context are locals captured by reference in the lambdas
  // below. This holds because they outlive exec().
  HeadlessControls controls;
  MonitorScheduler scheduler(context, controls);
  QObject::connect(&controls.tick, &PeriodTimer::Fired, [&] { scheduler.MonitoringTick(); });
  QObject::connect(&controls.sweep, &PeriodTimer::Fired, [&] { context->ledger->Sweep(); });
  // Every second the scheduler's running count is refreshed. The period is set to 0 at shutdown.
  PeriodTimer count(QStringLiteral("时钟准备停止"));
  QObject::connect(&count, &PeriodTimer::Fired, [&] { scheduler.ShowRunningCount(); });
  count.SetPeriod(1000);
  instance.SetStatusProvider([&] { return StatusText(*context); });

  // SIGTERM and SIGINT end the service; SIGHUP reads the list and the settings again.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSocket) != 0) {
    std::fprintf(stderr, "korvelin: cannot watch for signals\n");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by these signals resume rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
  QSocketNotifier signalNotifier(g_signalSocket[1], QSocketNotifier::Read);

  bool stopping = false;
  QTimer stopWait;
  std::chrono::steady_clock::time_point stopDeadline;
  // Flushes the price history and releases the single-instance claim before the event loop ends.
  auto finish = [&] {
    if (context->history) context->history->Flush();
    instance.Release();
    QCoreApplication::exit(0);
  };
  // Polled every 50 ms after a stop signal: it finishes once no check is running, or once the
  // deadline has passed.
  QObject::connect(&stopWait, &QTimer::timeout, [&] {
    if (context->RunningCheckCount.load() == 0 || std::chrono::steady_clock::now() >= stopDeadline) {
      stopWait.stop();
      finish();
    }
  });
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char byte = 0;
    if (::read(g_signalSocket[1], &byte, 1) != 1) return;
    // A failed re-read keeps the current settings and rows. A successful one replaces both and
    // restarts the scheduler with the new values.
    if (byte == SIGHUP) {
      std::string why;
      std::optional<Setup> again = ReadSetup(arguments, listPath, &why);
      if (!again) {
        // The service keeps what it had: a half-edited file stops nothing.
        std::fprintf(stderr, "korvelin: SIGHUP: %s; the settings and list stay as they were\n",
                     why.c_str());
        return;
      }
      ApplySettings(*context->settings, *again);
      context->products->Replace(std::move(again->rows));
      // The holds of the alerts stay; the new interval takes effect from here.
      scheduler.StartMonitoring();
      return;
    }
    // A second SIGTERM or SIGINT while stopping is ignored, so the deadline is never pushed back.
    if (stopping) return;
    stopping = true;
    scheduler.StopMonitoring();
    count.SetPeriod(0);
    // Running checks end, or are cut at their time-out.
    const int timeout = context->settings->IsTicked(Tick::Timeout)
                            ? TextToInt(context->settings->Text(Edit::Timeout))
                            : 30;
    // One second beyond the check time-out. Example: a ticked timeout of 20 gives 21 s; with
    // Timeout unticked, 30 is used, giving 31 s.
    stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout + 1);
    stopWait.start(50);
  });

  if (context->settings->IsTicked(Tick::MailAlerts)) {
    // The mail connection is made on a detached thread, so startup and the event loop do not wait
    // on the mail server.
    std::thread([mail = context->mail] { mail->Connect(); }).detach();
  }
  scheduler.StartMonitoring();
  const int code = application.exec();
  std::fflush(nullptr);
  // Detached checks may still run; no destructors of shared statics from here.
  std::_Exit(code);
}

// Uses the same list-path rule as RunHeadless, so it reaches the instance claimed for the same
// folder.
int AskStatus(const ServiceArguments& arguments) {
  QCoreApplication application(g_argc, g_argv);
  const std::string listPath = ListPathOf(arguments);
  const QString folder = QFileInfo(QString::fromStdString(listPath)).absolutePath();
  const std::optional<QByteArray> status = SingleInstance::AskStatus(folder);
  if (!status) {
    std::fprintf(stderr, "korvelin: no Korvelin service watches %s\n", listPath.c_str());
    return 1;
  }
  std::fwrite(status->constData(), 1, status->size(), stdout);
  return 0;
}

}  // namespace korvelin
