/*
 * Reads and writes the remembered settings as an INI file, and turns the secrets into KEY=VALUE
 * text that KeyringSecretStore keeps in the desktop keyring under one fixed service and key.
 * ReadSettingsFile checks each key through small parsers and stops at the first bad value.
 * WriteSettingsFile writes a temporary file beside the target and renames it over it. ParseSecrets
 * and SecretsText convert between Secrets and that text.
 */
#include "app/remembered_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <qt6keychain/keychain.h>

#include "app/text_convert.h"
#include "monitor/monitor_scheduler.h"

namespace korvelin {

namespace {

constexpr const char* kKeyringService = "korvelin";
constexpr const char* kKeyringKey = "secrets";

// A value as the file holds it, without a ";" comment after it; null when the key is absent.
QString Plain(const QSettings& file, const QString& key) {
  const QVariant value = file.value(key);
  if (!value.isValid()) return {};
  // QSettings splits an unquoted value at commas into a list; joining with ',' gives the text
  // back, so a value "a,b ; note" comes out as "a,b" after the cut below.
  QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(',')
                                                          : value.toString();
  if (const qsizetype semicolon = text.indexOf(u';'); semicolon >= 0) text.truncate(semicolon);
  return text.trimmed();
}

}  // namespace

// A relative XDG_CONFIG_HOME is ignored like an unset one: with XDG_CONFIG_HOME=cfg the path is
// $HOME/.config/korvelin/korvelin.conf.
QString RememberedSettingsPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
  return base + "/korvelin/korvelin.conf";
}

std::optional<RememberedValues> ReadSettingsFile(const QString& path, QString* fault) {
  auto fail = [&](const QString& what) -> std::optional<RememberedValues> {
    if (fault) *fault = path + ": " + what;
    return std::nullopt;
  };
  // The file is checked and opened by hand before QSettings sees it, so a missing or unreadable
  // file gets its own fault instead of the INI status check below.
  if (!QFileInfo(path).isFile()) return fail(QStringLiteral("no such file"));
  QFile probe(path);
  if (!probe.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot be read"));
  probe.close();
  const QSettings file(path, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) return fail(QStringLiteral("not an INI file"));

  RememberedValues values;
  auto boolean = [&](const char* key, bool& out) {
    if (!file.contains(QString::fromLatin1(key))) return true;
    const QString text = Plain(file, QString::fromLatin1(key)).toLower();
    if (text == u"true" || text == u"1" || text == u"yes") {
      out = true;
    } else if (text == u"false" || text == u"0" || text == u"no") {
      out = false;
    } else {
      fail(QStringLiteral("[%1] %2: \"%3\" is not true or false")
               .arg(QString::fromLatin1(key).section('/', 0, 0),
                    QString::fromLatin1(key).section('/', 1), text));
      return false;
    }
    return true;
  };
  // A number of seconds as monitoring reads it (IntervalSeconds, TimeoutSeconds); `low` 0
  // also takes "0" (no time-out).
  auto whole = [&](const char* key, int low, std::int64_t high,
                   std::optional<std::int64_t> (*read)(const std::string&), int& out) {
    if (!file.contains(QString::fromLatin1(key))) return true;
    const QString text = Plain(file, QString::fromLatin1(key));
    std::optional<std::int64_t> value = read(ToAnsi(text));
    // `read` decides which text is valid; a bare "0" is accepted afterwards only when low is 0, so
    // a timeout of "0" reads as 0 while an interval of "0" still fails.
    if (!value && low == 0 && text.trimmed() == QStringLiteral("0")) value = 0;
    if (!value) {
      fail(QStringLiteral("[%1] %2: \"%3\" is not a whole number from %4 to %5")
               .arg(QString::fromLatin1(key).section('/', 0, 0),
                    QString::fromLatin1(key).section('/', 1), text)
               .arg(low)
               .arg(high));
      return false;
    }
    out = static_cast<int>(*value);
    return true;
  };
  auto text = [&](const char* key, QString& out) {
    if (file.contains(QString::fromLatin1(key))) out = Plain(file, QString::fromLatin1(key));
  };

  // The interval is checked as a number but kept as text, as the frequency box holds it; 5 stands
  // when the file has no interval.
  int interval = 5;
  // The checks run in this order and stop at the first failure, so `*fault` names only the first
  // bad key and the partly filled values are dropped.
  if (!boolean("window/remember", values.remember) ||
      !whole("monitor/interval", 1, kLongestInterval, IntervalSeconds, interval) ||
      !whole("monitor/timeout", 0, kLongestTimeout, TimeoutSeconds, values.timeout) ||
      !boolean("mail/enabled", values.mailEnabled) || !boolean("sms/enabled", values.smsEnabled) ||
      !boolean("push/enabled", values.pushEnabled) || !boolean("window/sound", values.sound) ||
      !boolean("window/open_page", values.openPage) ||
      !boolean("window/balloon", values.balloon)) {
    return std::nullopt;
  }
  values.interval = QString::number(interval);
  text("mail/from", values.mailFrom);
  text("mail/to", values.mailTo);
  text("sms/phone", values.phone);
  // QSettings reads back a QRect it wrote; without the key geometry stays null.
  if (file.contains(QStringLiteral("window/geometry"))) {
    values.geometry = file.value(QStringLiteral("window/geometry")).toRect();
  }
  if (file.contains(QStringLiteral("rows/checked"))) {
    values.checkedRows = file.value(QStringLiteral("rows/checked")).toStringList();
    // Empty entries are dropped, so an empty rows/checked value ticks no row.
    values.checkedRows.removeAll(QString());
  }
  return values;
}

bool WriteSettingsFile(const QString& path, const RememberedValues& values) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) return false;
  const QString temporary = path + QStringLiteral(".new");
  // A .new file left by an earlier run is removed, since QSettings would read its keys and write
  // them back along with the new ones.
  QFile::remove(temporary);
  {
    // The block destroys the QSettings object before the rename, so the temporary file is complete
    // and closed when it replaces the old one.
    QSettings file(temporary, QSettings::IniFormat);
    file.setValue(QStringLiteral("monitor/interval"), values.interval);
    file.setValue(QStringLiteral("monitor/timeout"), values.timeout);
    file.setValue(QStringLiteral("mail/enabled"), values.mailEnabled);
    file.setValue(QStringLiteral("mail/from"), values.mailFrom);
    file.setValue(QStringLiteral("mail/to"), values.mailTo);
    file.setValue(QStringLiteral("sms/enabled"), values.smsEnabled);
    file.setValue(QStringLiteral("sms/phone"), values.phone);
    file.setValue(QStringLiteral("push/enabled"), values.pushEnabled);
    file.setValue(QStringLiteral("window/remember"), values.remember);
    file.setValue(QStringLiteral("window/sound"), values.sound);
    file.setValue(QStringLiteral("window/open_page"), values.openPage);
    file.setValue(QStringLiteral("window/balloon"), values.balloon);
    // A null geometry is left out so that reading the file back keeps geometry null.
    if (!values.geometry.isNull()) file.setValue(QStringLiteral("window/geometry"), values.geometry);
    file.setValue(QStringLiteral("rows/checked"), values.checkedRows);
    file.sync();
    if (file.status() != QSettings::NoError) {
      QFile::remove(temporary);
      return false;
    }
  }
  // Only its owner reads what the user set.
  QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // On POSIX systems rename replaces an existing target in one step; on failure the old file stays
  // and the temporary one is removed.
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) !=
      0) {
    QFile::remove(temporary);
    return false;
  }
  return true;
}

// Goes line by line, keeping the index for faults. The key is trimmed, but the mail_password value
// is kept as written, spaces included, while a push value is trimmed. Example: "push = tok\r"
// gives the address "tok"; a second mail_password line fails with its own line number, even if the
// first value was empty.
std::optional<Secrets> ParseSecrets(const QString& text, QString* fault) {
  Secrets secrets;
  bool password = false;
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(u'\r')) line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
    auto fail = [&](const QString& what) -> std::optional<Secrets> {
      if (fault) *fault = QStringLiteral("line %1: %2").arg(i + 1).arg(what);
      return std::nullopt;
    };
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) return fail(QStringLiteral("not KEY=VALUE"));
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1);
    if (key == u"mail_password") {
      if (password) return fail(QStringLiteral("mail_password given twice"));
      password = true;
      secrets.mailPassword = value;
    } else if (key == u"push") {
      if (value.trimmed().isEmpty()) return fail(QStringLiteral("push without an address"));
      secrets.push.append(value.trimmed());
    } else {
      // Only the first 40 characters of an unknown key are quoted, and never the text after "=",
      // so the fault shows no value.
      return fail(QStringLiteral("unknown key \"%1\"").arg(key.left(40)));
    }
  }
  return secrets;
}

QString SecretsText(const Secrets& secrets) {
  QString text;
  if (!secrets.mailPassword.isEmpty()) text += "mail_password=" + secrets.mailPassword + "\n";
  for (const QString& address : secrets.push) text += "push=" + address + "\n";
  return text;
}

namespace {

// Each call makes a QtKeychain job that deletes itself after finishing and refuses a plain-text
// fallback; the job's finished signal calls `done`, moved into the handler.
class KeyringSecretStore : public SecretStore {
 public:
  void Read(std::function<void(std::optional<Secrets>)> done) override {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeyringService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(kKeyringKey));
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
      // A missing entry means nothing was kept, so Read reports empty secrets; any other error, or
      // text ParseSecrets rejects, reports nullopt.
      if (j->error() == QKeychain::EntryNotFound) return done(Secrets{});
      if (j->error() != QKeychain::NoError) return done(std::nullopt);
      done(ParseSecrets(static_cast<QKeychain::ReadPasswordJob*>(j)->textData(), nullptr));
    });
    job->start();
  }

  void Write(const Secrets& secrets, std::function<void(bool)> done) override {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeyringService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(kKeyringKey));
    job->setTextData(SecretsText(secrets));
    QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* j) {
      done(j->error() == QKeychain::NoError);
    });
    job->start();
  }

  // `done` runs whatever the job's result, so a caller cannot tell whether anything was erased.
  void Erase(std::function<void()> done) override {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kKeyringService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(kKeyringKey));
    QObject::connect(job, &QKeychain::Job::finished,
                     [done = std::move(done)](QKeychain::Job*) { done(); });
    job->start();
  }
};

}  // namespace

std::unique_ptr<SecretStore> MakeKeyringSecretStore() {
  return std::make_unique<KeyringSecretStore>();
}

}  // namespace korvelin
