/*
 * Turns the box's lines into whole push addresses kept in the settings, while the box shows each
 * accepted address masked. Each non-blank line is matched to a masked line shown before, which
 * stands for its stored address, or else parsed as a new address; one refused line clears the
 * stored addresses.
 */
#include "app/push_address_box.h"

#include <QEvent>
#include <QPlainTextEdit>

#include "app/text_convert.h"
#include "common/code_page.h"
#include "common/ports.h"
#include "common/settings.h"
#include "notify/push_channels.h"

namespace korvelin {

namespace {

// The message of a refused line, and its title (the program's other messages' title).
constexpr const char* kRefusedStart = "推送地址第%1行无法识别（%2）。\n每行一个地址，例如：\n"
                                      "schan://SENDKEY\npushplus://TOKEN\nbark://KEY\n"
                                      "ntfy://TOPIC\ntgram://BOTTOKEN/CHATID";
constexpr const char* kTitle = "信息：";

// What a message may show of a refused line: its scheme only (the rest may be a token).
QString SchemeOf(const QString& line) {
  const qsizetype separator = line.indexOf(QStringLiteral("://"));
  if (separator < 0) return line.left(12) + (line.size() > 12 ? QStringLiteral("…") : QString());
  return line.left(separator + 3) + QStringLiteral("…");
}

}  // namespace

PushAddressBox::PushAddressBox(QPlainTextEdit* box, std::shared_ptr<Settings> settings,
                               std::shared_ptr<Desktop> desktop)
    : box_(box), settings_(std::move(settings)), desktop_(std::move(desktop)) {
  box_->installEventFilter(this);
}

bool PushAddressBox::eventFilter(QObject* watched, QEvent* event) {
  // Only a focus-out with the text changed since it was last read or shown reads it again; the
  // event is never consumed.
  if (watched == box_ && event->type() == QEvent::FocusOut && box_->toPlainText() != shown_) {
    Accept();
  }
  return QObject::eventFilter(watched, event);
}

bool PushAddressBox::Accept() {
  const QString text = box_->toPlainText();
  // Recorded first, so a refused text is not read again on the next focus-out until it is edited.
  shown_ = text;
  std::vector<std::pair<QString, QString>> accepted;
  // Each earlier entry can be claimed once: two identical masked lines take two stored addresses,
  // in their order.
  std::vector<bool> used(accepted_.size(), false);
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    // A masked line stands for the address it was shown for, taken in order.
    bool found = false;
    for (size_t k = 0; k < accepted_.size(); ++k) {
      if (!used[k] && accepted_[k].first == line) {
        used[k] = true;
        accepted.push_back(accepted_[k]);
        found = true;
        break;
      }
    }
    if (found) continue;
    const std::optional<PushChannel> channel = ParsePushAddress(line.toStdString());
    // A line must equal the parsed address exactly, not merely parse; accepted_ stays unchanged,
    // so masked lines still map back once the refused line is put right.
    if (!channel || line.toStdString() != channel->address) {
      // Nothing is taken while the box holds a line that is no address.
      settings_->SetText(Edit::PushAddresses, std::string());
      desktop_->ShowMessage(ToAnsi(QString::fromUtf8(kRefusedStart).arg(i + 1).arg(SchemeOf(line))),
                            Ansi(kTitle));
      emit Changed();
      return false;
    }
    accepted.emplace_back(QString::fromStdString(MaskedPushAddress(*channel)), line);
  }
  accepted_ = std::move(accepted);
  Show();
  emit Changed();
  return true;
}

void PushAddressBox::SetAddresses(const QStringList& addresses) {
  box_->setPlainText(addresses.join(u'\n'));
  Accept();
}

QStringList PushAddressBox::Addresses() const {
  QStringList addresses;
  for (const auto& [masked, address] : accepted_) addresses.append(address);
  return addresses;
}

void PushAddressBox::Show() {
  QStringList whole;
  QStringList masked;
  for (const auto& [shown, address] : accepted_) {
    masked.append(shown);
    whole.append(address);
  }
  settings_->SetText(Edit::PushAddresses, whole.join(u'\n').toStdString());
  shown_ = masked.join(u'\n');
  // The box is rewritten only when its text differs, so an unchanged box keeps its cursor.
  if (box_->toPlainText() != shown_) box_->setPlainText(shown_);
}

}  // namespace korvelin
