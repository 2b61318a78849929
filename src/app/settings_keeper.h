// Keeps the window's settings between runs while "记住设置" is ticked: every setting of both
// pages, the window's place and the rows' ticks go to the settings file within a second of
// a change, the mail password and the push addresses to the keyring. At start the file, when
// it says remember=true, puts them back; the window never starts monitoring by itself.
// Unticking deletes the file and the kept secrets.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "app/remembered_settings.h"

namespace korvelin {

class ActivityLog;
class MainWindow;
class ProductList;
class PushAddressBox;
class Settings;

class SettingsKeeper : public QObject {
  Q_OBJECT

 public:
  SettingsKeeper(MainWindow& window, std::shared_ptr<Settings> settings,
                 std::shared_ptr<ProductList> products, std::shared_ptr<ActivityLog> log,
                 PushAddressBox& push, QString path, std::unique_ptr<SecretStore> secrets);

  // After the list is read: the remembered settings, ticks and place, then the secrets.
  void Restore();
  // Writes a pending change now (the program is ending).
  void Flush();

 signals:
  // The mail password came back from the keyring.
  void PasswordRestored();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Schedule();
  void Save();
  RememberedValues Collect() const;
  void Apply(const RememberedValues& values);
  void RememberToggled(bool on);
  void NoteNoKeyring();
  void TakeSecrets(const std::optional<Secrets>& secrets);

  MainWindow& window_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<ProductList> products_;
  std::shared_ptr<ActivityLog> log_;
  PushAddressBox& push_;
  QString path_;
  std::unique_ptr<SecretStore> secrets_;
  QTimer timer_;
  bool restoring_ = false;
  bool written_ = false;
  RememberedValues lastValues_;
  Secrets lastSecrets_;
  bool secretsKept_ = false;
  bool keyringNoted_ = false;
};

}  // namespace korvelin
