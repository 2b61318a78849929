// The settings a user chose to keep between runs, and the secrets that go with them: one
// settings file in INI form (the window's remembered settings, or a headless service's
// configuration written by hand) and one secrets text of KEY=VALUE lines (kept in the
// desktop's keyring by the window, read from a file by the headless service).
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace korvelin {

// Every remembered setting, as the controls hold it.
struct RememberedValues {
  bool remember = false;  // [window] remember
  // [monitor]
  QString interval = QStringLiteral("5");
  int timeout = 15;  // seconds; 0: the "超时" box unticked
  // [mail]
  bool mailEnabled = false;
  QString mailFrom = QStringLiteral("@qq.com");
  QString mailTo;
  // [sms]
  bool smsEnabled = false;
  QString phone;
  // [push]
  bool pushEnabled = false;
  // [window]: the window's own.
  bool sound = true;
  bool openPage = false;
  bool balloon = true;
  QRect geometry;  // null: the window's first place
  // [rows] checked: the ticked rows, each "CODE|COUNTRY".
  QStringList checkedRows;

  bool operator==(const RememberedValues&) const = default;
};

// $XDG_CONFIG_HOME/korvelin/korvelin.conf ($HOME/.config when XDG_CONFIG_HOME is unset).
QString RememberedSettingsPath();

// Reads a settings file. A key the file leaves out keeps its start value; text after ";" on a
// line is a comment. nullopt, with `*fault` naming the file, the key and what is wrong, when
// the file cannot be read or a key holds what it cannot take (interval 1 to 86400, timeout 0
// to 3600, the switches true or false).
std::optional<RememberedValues> ReadSettingsFile(const QString& path, QString* fault);
// Writes the file whole: a temporary file beside it, then renamed over it, so a program killed
// meanwhile leaves the old file or the new one. False when it cannot be written.
bool WriteSettingsFile(const QString& path, const RememberedValues& values);

// The secrets: the mail password and the push channels' addresses (they hold tokens).
struct Secrets {
  QString mailPassword;
  QStringList push;
  bool operator==(const Secrets&) const = default;
};
// Lines of KEY=VALUE, "#" starting a comment line: "mail_password=" at most once, "push="
// once for each channel. nullopt, with `*fault` naming the line and what is wrong, for any
// other line. The values are never put into the fault.
std::optional<Secrets> ParseSecrets(const QString& text, QString* fault);
QString SecretsText(const Secrets& secrets);

// Where the window keeps the secrets: the desktop's Secret Service. Every call returns at once
// and calls `done` later on the calling thread's event loop.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // nullopt when there is no keyring to ask (or it failed); empty secrets when none are kept.
  virtual void Read(std::function<void(std::optional<Secrets>)> done) = 0;
  // False when they could not be kept.
  virtual void Write(const Secrets& secrets, std::function<void(bool)> done) = 0;
  virtual void Erase(std::function<void()> done) = 0;
};
// The desktop's keyring through QtKeychain (no plain-text fallback).
std::unique_ptr<SecretStore> MakeKeyringSecretStore();

}  // namespace korvelin
