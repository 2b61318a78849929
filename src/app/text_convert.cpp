/*
 * Converts between the program's ANSI code-page strings and QString by way of UTF-8, converts file
 * paths with Qt's file-name encoding, and cuts ANSI text to a byte limit.
 */
#include "app/text_convert.h"

#include <QFile>

#include "common/code_page.h"
#include "common/text.h"

namespace korvelin {

QString ToQString(std::string_view ansi) {
  const std::string utf8 = AnsiToUtf8(ansi);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToAnsi(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToAnsi(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString PathToQString(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string QStringToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Stops before the first character that would pass maxBytes, so a multi-byte character is never
// split: two 2-byte characters under a limit of 3 give 2 bytes.
std::string CutAnsiText(std::string_view ansi, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < ansi.size()) {
    const std::size_t width = CharLength(ansi, end);
    if (end + width > maxBytes) break;
    end += width;
  }
  return std::string(ansi.substr(0, end));
}

}  // namespace korvelin
