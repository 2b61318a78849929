/*
 * Mirrors the window's controls into the settings file and the keyring while the remember box is
 * ticked, and puts them back at start. Control signals, model changes, moves and resizes all reach
 * Schedule, which starts a single-shot timer; Save then builds the values with Collect and writes
 * only what differs from lastValues_ and lastSecrets_. Restore reads the file and Apply sets the
 * controls, and TakeSecrets later fills in the keyring's answer. restoring_ keeps the controls'
 * own signals from saving half-restored values.
 */
#include "app/settings_keeper.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableView>

#include "app/main_window.h"
#include "app/push_address_box.h"
#include "app/text_convert.h"
#include "common/code_page.h"
#include "common/date_time.h"
#include "common/ports.h"
#include "common/settings.h"
#include "monitor/monitor_scheduler.h"
#include "products/product_list.h"

namespace korvelin {

namespace {

constexpr const char* kNoKeyring = "系统钥匙串不可用，密码和推送地址不会保存";
// A change is in the file within a second; changes closer together are written once.
constexpr int kSaveDelayMs = 300;

QString RowKey(const std::string& code, const std::string& country) {
  return ToQString(code) + u'|' + ToQString(country);
}

}  // namespace

SettingsKeeper::SettingsKeeper(MainWindow& window, std::shared_ptr<Settings> settings,
                               std::shared_ptr<ProductList> products,
                               std::shared_ptr<ActivityLog> log, PushAddressBox& push,
                               QString path, std::unique_ptr<SecretStore> secrets)
    : window_(window),
      settings_(std::move(settings)),
      products_(std::move(products)),
      log_(std::move(log)),
      push_(push),
      path_(std::move(path)),
      secrets_(std::move(secrets)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kSaveDelayMs);
  connect(&timer_, &QTimer::timeout, this, &SettingsKeeper::Save);

  const MonitorPage& m = window_.Monitor();
  const MailPage& p = window_.Mail();
  for (QCheckBox* box : {m.sound, m.mailAlerts, m.openPage, m.balloon, m.sms, m.timeout,
                         p.pushEnabled}) {
    connect(box, &QCheckBox::toggled, this, &SettingsKeeper::Schedule);
  }
  for (QLineEdit* edit : {m.phone, m.frequency, m.timeoutSeconds, p.sender, p.password,
                          p.recipient}) {
    connect(edit, &QLineEdit::textChanged, this, &SettingsKeeper::Schedule);
  }
  connect(&push_, &PushAddressBox::Changed, this, &SettingsKeeper::Schedule);
  connect(p.remember, &QCheckBox::toggled, this, &SettingsKeeper::RememberToggled);
  // The rows' ticks: any change the view shows.
  QAbstractItemModel* model = m.productList->model();
  connect(model, &QAbstractItemModel::dataChanged, this, &SettingsKeeper::Schedule);
  connect(model, &QAbstractItemModel::modelReset, this, &SettingsKeeper::Schedule);
  connect(model, &QAbstractItemModel::rowsInserted, this, &SettingsKeeper::Schedule);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &SettingsKeeper::Schedule);
  window_.installEventFilter(this);
}

bool SettingsKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    Schedule();
  }
  return QObject::eventFilter(watched, event);
}

void SettingsKeeper::Schedule() {
  if (restoring_ || !window_.Mail().remember->isChecked()) return;
  // The timer is not restarted while it runs, so a burst is written 300 ms after its first change:
  // changes at 0, 100 and 250 ms give one Save at 300 ms.
  if (!timer_.isActive()) timer_.start();
}

RememberedValues SettingsKeeper::Collect() const {
  const MonitorPage& m = window_.Monitor();
  const MailPage& p = window_.Mail();
  // Starts from the last kept values, so a box holding text monitoring rejects keeps its last good
  // value: a frequency of "abc" leaves interval as it was.
  RememberedValues v = lastValues_;
  v.remember = true;
  // What monitoring would take is kept, as the number it reads (so "１２" is kept as "12").
  if (const auto interval = IntervalSeconds(ToAnsi(m.frequency->text()))) {
    v.interval = QString::number(*interval);
  }
  if (!m.timeout->isChecked()) {
    v.timeout = 0;
  } else if (const auto seconds = TimeoutSeconds(ToAnsi(m.timeoutSeconds->text()))) {
    v.timeout = static_cast<int>(*seconds);
  } else if (v.timeout == 0) {
    v.timeout = 15;
  }
  v.mailEnabled = m.mailAlerts->isChecked();
  v.mailFrom = p.sender->text();
  v.mailTo = p.recipient->text();
  v.smsEnabled = m.sms->isChecked();
  v.phone = m.phone->text();
  v.pushEnabled = p.pushEnabled->isChecked();
  v.sound = m.sound->isChecked();
  v.openPage = m.openPage->isChecked();
  v.balloon = m.balloon->isChecked();
  v.geometry = window_.geometry();
  v.checkedRows.clear();
  products_->VisitRows([&](const ProductEntry& row) {
    if (row.monitored) v.checkedRows.append(RowKey(row.code, row.country));
  });
  return v;
}

void SettingsKeeper::Save() {
  if (!window_.Mail().remember->isChecked()) return;
  const RememberedValues values = Collect();
  // The file is written only when the values changed or nothing was written yet; lastValues_ moves
  // only on success, so a failed write is tried again at the next save.
  if (!written_ || !(values == lastValues_)) {
    if (WriteSettingsFile(path_, values)) {
      lastValues_ = values;
      written_ = true;
    }
  }
  Secrets secrets;
  secrets.mailPassword = ToQString(settings_->Text(Edit::Password));
  secrets.push = push_.Addresses();
  // lastSecrets_ is set before the keyring answers, so a failed keyring write is not repeated
  // until the secrets change; the failure is only logged.
  if (secretsKept_ && secrets == lastSecrets_) return;
  lastSecrets_ = secrets;
  secretsKept_ = true;
  // The keyring answers later; the keeper may be gone by then.
  secrets_->Write(secrets, [self = QPointer<SettingsKeeper>(this)](bool stored) {
    if (self && !stored) self->NoteNoKeyring();
  });
}

void SettingsKeeper::Flush() {
  // Saves only when a change is pending; with no timer running nothing is waiting to be written.
  if (timer_.isActive()) {
    timer_.stop();
    Save();
  }
}

void SettingsKeeper::NoteNoKeyring() {
  if (keyringNoted_) return;
  keyringNoted_ = true;
  log_->Append(NowText() + "\r\n" + Ansi(kNoKeyring) + "\r\n");
}

void SettingsKeeper::RememberToggled(bool on) {
  if (restoring_) return;
  // Clearing written_ and secretsKept_ forces both the file and the keyring to be written now,
  // even when they equal what was last kept.
  if (on) {
    written_ = false;
    secretsKept_ = false;
    Save();
    return;
  }
  // Stopping the pending save first keeps the file just removed from being written again; the
  // keyring erase is not awaited.
  timer_.stop();
  QFile::remove(path_);
  written_ = false;
  secretsKept_ = false;
  lastValues_ = RememberedValues{};
  lastSecrets_ = Secrets{};
  secrets_->Erase([] {});
}

void SettingsKeeper::Apply(const RememberedValues& v) {
  const MonitorPage& m = window_.Monitor();
  const MailPage& p = window_.Mail();
  m.frequency->setText(v.interval);
  m.timeout->setChecked(v.timeout > 0);
  if (v.timeout > 0) m.timeoutSeconds->setText(QString::number(v.timeout));
  m.mailAlerts->setChecked(v.mailEnabled);
  p.sender->setText(v.mailFrom);
  p.recipient->setText(v.mailTo);
  m.sms->setChecked(v.smsEnabled);
  m.phone->setText(v.phone);
  p.pushEnabled->setChecked(v.pushEnabled);
  m.sound->setChecked(v.sound);
  m.openPage->setChecked(v.openPage);
  m.balloon->setChecked(v.balloon);
  if (!v.geometry.isNull()) window_.setGeometry(v.geometry);
  const QSet<QString> checked(v.checkedRows.begin(), v.checkedRows.end());
  // Ids are gathered first and ticked after the visit, so the list is not changed while it is
  // walked; rows are only ticked here, never unticked.
  std::vector<RowId> tick;
  products_->VisitRowsWithIds([&](RowId id, const ProductEntry& row) {
    if (!row.monitored && checked.contains(RowKey(row.code, row.country))) tick.push_back(id);
  });
  for (RowId id : tick) products_->SetMonitored(id, true);
  // Ticked last; while restoring_ is set RememberToggled ignores it, so no save follows.
  p.remember->setChecked(true);
}

void SettingsKeeper::Restore() {
  if (!QFile::exists(path_)) return;
  const std::optional<RememberedValues> values = ReadSettingsFile(path_, nullptr);
  if (!values || !values->remember) return;
  restoring_ = true;
  Apply(*values);
  restoring_ = false;
  // Marking the read values as written keeps the next save from rewriting an unchanged file.
  lastValues_ = *values;
  written_ = true;
  // QPointer drops the answer when the keeper is destroyed before the keyring replies.
  secrets_->Read([self = QPointer<SettingsKeeper>(this)](std::optional<Secrets> secrets) {
    if (self) self->TakeSecrets(secrets);
  });
}

void SettingsKeeper::TakeSecrets(const std::optional<Secrets>& secrets) {
  if (!secrets) {
    NoteNoKeyring();
    return;
  }
  restoring_ = true;
  // An empty kept password does not clear one already typed, and PasswordRestored is emitted only
  // for a non-empty one.
  if (!secrets->mailPassword.isEmpty()) window_.Mail().password->setText(secrets->mailPassword);
  push_.SetAddresses(secrets->push);
  restoring_ = false;
  lastSecrets_ = *secrets;
  secretsKept_ = true;
  if (!secrets->mailPassword.isEmpty()) emit PasswordRestored();
}

}  // namespace korvelin
