// The push address box (编辑框推送地址): one channel address a line. When the box is left,
// each line is read; the accepted addresses go into the settings whole and the box shows them
// masked (no token stays on screen). A line that is no known, well-formed address is named in
// a message, and then no address is taken: nothing is sent until the box is put right.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class QPlainTextEdit;

namespace korvelin {

class Desktop;
class Settings;

class PushAddressBox : public QObject {
  Q_OBJECT

 public:
  PushAddressBox(QPlainTextEdit* box, std::shared_ptr<Settings> settings,
                 std::shared_ptr<Desktop> desktop);

  // Reads the box now (as when it is left). False when a line was refused.
  bool Accept();
  // Takes whole addresses (the remembered ones) as if typed and accepted.
  void SetAddresses(const QStringList& addresses);
  // The accepted addresses, whole.
  QStringList Addresses() const;

 signals:
  void Changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Show();

  QPlainTextEdit* box_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<Desktop> desktop_;
  // The accepted addresses: what the box shows of each, and the address itself.
  std::vector<std::pair<QString, QString>> accepted_;
  QString shown_;  // the box's text as last read or shown
};

}  // namespace korvelin
