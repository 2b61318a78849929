/*
 * LogView keeps appended text as raw code page 936 bytes in chunks_ and splits it into screen rows
 * in lines_, each row naming a chunk, an offset and a length. Painting converts only the rows in
 * view to QString. AddText is the only writer: it copies the entry into the last chunk and walks
 * it with CharLength, closing rows at line feeds or where openRowWidth_ would pass WrapWidth. The
 * selection is two (row, byte-in-row) positions, caret_ and anchor_, which painting, PositionAt
 * and SelectedText turn into characters and pixels with the two helpers. The scroll bar counts
 * rows, so its value is the first row painted.
 */
#include "app/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/text_convert.h"
#include "common/text.h"

namespace korvelin {

namespace {

// Each new chunk reserves 1 MiB; an entry larger than that gets a chunk sized to the open row plus
// the entry.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Blank pixels left of the text, also taken off each side of the wrap width.
constexpr int kMargin = 3;

// Width in characters of a code page 936 byte run: a lead byte 0x81..0xFE and the byte after
// it form one character, every other byte is one character.
int CharIndexOfByte(std::string_view bytes, std::uint32_t byte) {
  // A byte inside a two-byte character counts that whole character. For 'A', one two-byte
  // character, then 'B', bytes 2 and 3 both give 2.
  int chars = 0;
  std::size_t i = 0;
  while (i < byte && i < bytes.size()) {
    i += CharLength(bytes, i);
    ++chars;
  }
  return chars;
}

std::uint32_t ByteOfCharIndex(std::string_view bytes, int charIndex) {
  // This is the inverse: it gives the byte where character charIndex starts, or the row's end if
  // the row is shorter. For the same row, 2 gives 3.
  std::size_t i = 0;
  for (int c = 0; c < charIndex && i < bytes.size(); ++c) {
    i += CharLength(bytes, i);
  }
  return static_cast<std::uint32_t>(i);
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  // The bar is always on, so WrapWidth can subtract it whether or not the text needs scrolling
  // yet.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // rows wrap at the box's width
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // One empty open row in chunk 0 makes lines_.back() and EndPosition valid before the first
  // append.
  lines_.push_back(Line{0, 0, 0, 0});
  chunks_.emplace_back();
  // AddText treats this reserved capacity as the chunk's limit and never lets an append reallocate
  // the chunk.
  chunks_.back().reserve(kChunkBytes);
  UpdateScrollBars();
}

void LogView::Append(std::string_view entry) {
  // ScrollToEnd puts caret and anchor both at the end, so an append drops any selection.
  AddText(entry);
  ScrollToEnd();
}

void LogView::Append(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) AddText(entry);
  ScrollToEnd();
}

void LogView::AddText(std::string_view entry) {
  // An empty entry adds no bytes and no rows.
  if (entry.empty()) return;
  // The last line is still open; it must stay in one piece within one chunk, so when the
  // entry does not fit, the open line moves to a new chunk with it.
  Line& open = lines_.back();
  // This is a pointer rather than a reference because it is re-pointed to the new chunk below.
  std::string* chunk = &chunks_.back();
  if (chunk->capacity() - chunk->size() < entry.size()) {
    const std::size_t need = std::size_t{open.length} + entry.size();
    std::string fresh;
    fresh.reserve(std::max(kChunkBytes, need));
    fresh.append(chunks_[open.chunk], open.offset, open.length);
    // The old chunk is cut back to where the open row began; byteCount_ is unchanged because the
    // bytes only move.
    if (open.chunk == chunks_.size() - 1 && open.offset + open.length == chunk->size()) {
      chunk->resize(open.offset);  // the moved bytes leave the old chunk
    }
    chunks_.push_back(std::move(fresh));
    chunk = &chunks_.back();
    open.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    open.offset = 0;
  }
  // Every row made from this entry points into this last chunk.
  const std::uint32_t chunkIndex = static_cast<std::uint32_t>(chunks_.size() - 1);
  const std::size_t base = chunk->size();
  chunk->append(entry);
  byteCount_ += entry.size();

  // Rows end at a line feed, or where the next character would pass the box's width.
  const int wrapWidth = WrapWidth();
  const QFontMetrics metrics = fontMetrics();
  const QString text = ToQString(entry);
  // When the character count equals the QString's length, character n is QChar n and its advance
  // is read directly; otherwise each character is converted on its own.
  std::size_t units = 0;
  for (std::size_t i = 0; i < entry.size(); ++units) {
    i += CharLength(entry, i);
  }
  const bool oneCharPerUnit = static_cast<std::size_t>(text.size()) == units;
  std::size_t i = 0;
  qsizetype charIndex = 0;
  while (i < entry.size()) {
    const auto b = static_cast<unsigned char>(entry[i]);
    // A line feed closes the row as hardEnd and starts an empty row after it. The feed's byte
    // belongs to no row, so Text, CaretOffset and SelectedText add it back.
    if (b == '\n') {
      lines_.back().hardEnd = 1;
      lines_.push_back(Line{chunkIndex, static_cast<std::uint32_t>(base + i + 1), 0, 0});
      openRowWidth_ = 0;
      ++i;
      ++charIndex;
      continue;
    }
    const std::size_t width = CharLength(entry, i);
    int advance = 0;
    // A CR takes no width, but its byte stays in the row.
    if (b != '\r') {
      advance = oneCharPerUnit ? metrics.horizontalAdvance(text.at(charIndex))
                               : metrics.horizontalAdvance(ToQString(entry.substr(i, width)));
    }
    // A row never wraps while empty, so a character wider than the box still gets a row. Example:
    // width 288, row at 280, advance 12 starts a new row here.
    if (openRowWidth_ + advance > wrapWidth && lines_.back().length > 0) {
      lines_.push_back(Line{chunkIndex, static_cast<std::uint32_t>(base + i), 0, 0});
      openRowWidth_ = 0;
    }
    lines_.back().length += static_cast<std::uint32_t>(width);
    openRowWidth_ += advance;
    i += width;
    ++charIndex;
  }
}

std::string LogView::Text() const {
  std::string text;
  text.reserve(byteCount_);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    text.append(chunks_[line.chunk], line.offset, line.length);
    // Wrapped rows join with nothing; only hardEnd rows give back their line feed.
    if (line.hardEnd) text.push_back('\n');
  }
  return text;
}

std::size_t LogView::CaretOffset() const {
  std::size_t offset = 0;
  for (int i = 0; i < caret_.line; ++i) {
    const Line& line = lines_[static_cast<std::size_t>(i)];
    // Each row above the caret adds its bytes plus one if a line feed followed it, so the cost
    // grows with the caret's row.
    offset += line.length + line.hardEnd;
  }
  return offset + caret_.byte;
}

std::string_view LogView::LineBytes(int line) const {
  const Line& l = lines_[static_cast<std::size_t>(line)];
  std::string_view bytes(chunks_[l.chunk].data() + l.offset, l.length);
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  return bytes;
}

QString LogView::LineText(int line) const { return ToQString(LineBytes(line)); }

int LogView::WrapWidth() const {
  // From the box's own size, which is right even before the box is first shown; the
  // vertical scroll bar is always there.
  const int width = this->width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
  // Example: width 312, frame 1 and a scroll-bar hint of 16 give 294, less 6 for the margins, so
  // 288. The floor of 1 keeps a tiny box wrapping one character per row.
  return std::max(1, width - 2 * kMargin);
}

LogView::Position LogView::EndPosition() const {
  const int last = LineCount() - 1;
  return Position{last, lines_.back().length};
}

int LogView::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

void LogView::UpdateScrollBars() {
  // Example: a 433 px viewport with 15 px lines shows 28 rows, so 100 rows give a range of 0 to
  // 72.
  const int visible = std::max(1, viewport()->height() / LineHeight());
  verticalScrollBar()->setRange(0, std::max(0, LineCount() - visible));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
}

void LogView::ScrollToEnd() {
  caret_ = anchor_ = EndPosition();
  UpdateScrollBars();
  // This runs after UpdateScrollBars, so the maximum already counts the new rows.
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  viewport()->update();
}

void LogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int height = LineHeight();
  const int first = verticalScrollBar()->value();
  const int left = kMargin;
  const int ascent = fontMetrics().ascent();
  const QPalette& pal = palette();
  // Positions compare row first, then byte, so min and max give the selection's start and end
  // whichever way it was dragged.
  const Position from = std::min(anchor_, caret_);
  const Position to = std::max(anchor_, caret_);
  // One extra row covers a partly visible row at the bottom.
  const int rows = viewport()->height() / height + 1;
  for (int row = 0; row <= rows && first + row < LineCount(); ++row) {
    const int line = first + row;
    const int top = row * height;
    const QString text = LineText(line);
    painter.setPen(pal.color(QPalette::Text));
    if (from != to && line >= from.line && line <= to.line) {
      const std::string_view bytes = LineBytes(line);
      const int startChar = line == from.line ? CharIndexOfByte(bytes, from.byte) : 0;
      const int endChar =
          line == to.line ? CharIndexOfByte(bytes, to.byte) : static_cast<int>(text.size());
      const int x0 = left + fontMetrics().horizontalAdvance(text.left(startChar));
      int x1 = left + fontMetrics().horizontalAdvance(text.left(endChar));
      // A selected row that continues onto the next gets one average character of highlight past
      // its text.
      if (line != to.line) x1 += fontMetrics().averageCharWidth();  // the line break
      painter.fillRect(QRect(x0, top, x1 - x0, height), pal.color(QPalette::Highlight));
      // The row is drawn twice: plainly, then clipped to the highlight in the highlighted colour,
      // so a highlight edge can cut through a glyph.
      painter.drawText(left, top + ascent, text);
      painter.save();
      painter.setClipRect(QRect(x0, top, x1 - x0, height));
      painter.setPen(pal.color(QPalette::HighlightedText));
      painter.drawText(left, top + ascent, text);
      painter.restore();
    } else {
      painter.drawText(left, top + ascent, text);
    }
    // The caret shows only with focus; the focus events repaint to show or hide it.
    if (hasFocus() && line == caret_.line) {
      const int x = left + fontMetrics().horizontalAdvance(
                               text.left(CharIndexOfByte(LineBytes(line), caret_.byte)));
      painter.drawLine(x, top, x, top + height - 1);
    }
  }
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // This is read before UpdateScrollBars moves the maximum, so a box that was following the end
  // keeps following it.
  const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  UpdateScrollBars();
  if (atEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

LogView::Position LogView::PositionAt(const QPoint& point) const {
  const int line =
      std::clamp(verticalScrollBar()->value() + point.y() / LineHeight(), 0, LineCount() - 1);
  const QString text = LineText(line);
  const int x = point.x() - kMargin;
  int chars = 0;
  const QFontMetrics metrics = fontMetrics();
  while (chars < text.size()) {
    const int before = metrics.horizontalAdvance(text.left(chars));
    const int after = metrics.horizontalAdvance(text.left(chars + 1));
    // The nearest character boundary wins. Example: with before 20 and after 28, x = 23 stays and
    // x = 24 moves past the character.
    if (x < (before + after) / 2) break;
    ++chars;
  }
  return Position{line, ByteOfCharIndex(LineBytes(line), chars)};
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  caret_ = PositionAt(event->position().toPoint());
  // Shift keeps the anchor, so the click extends the selection.
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = caret_;
  viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  caret_ = PositionAt(event->position().toPoint());
  viewport()->update();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Position at = PositionAt(event->position().toPoint());
  anchor_ = Position{at.line, 0};
  // This selects one screen row up to its end, without a trailing CR; a wrapped line is several
  // rows.
  caret_ = Position{at.line, static_cast<std::uint32_t>(LineBytes(at.line).size())};
  viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
    ScrollToEnd();
  } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
    // This only scrolls; the caret stays where it was.
    verticalScrollBar()->setValue(0);
  } else {
    QAbstractScrollArea::keyPressEvent(event);  // page and arrow keys scroll
  }
}

void LogView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void LogView::SelectAll() {
  // A default Position is row 0, byte 0, the start of the text.
  anchor_ = Position{};
  caret_ = EndPosition();
  viewport()->update();
}

QString LogView::SelectedText() const {
  const Position from = std::min(anchor_, caret_);
  const Position to = std::max(anchor_, caret_);
  if (from == to) return {};
  std::string bytes;
  for (int line = from.line; line <= to.line; ++line) {
    const Line& l = lines_[static_cast<std::size_t>(line)];
    const std::uint32_t begin = line == from.line ? from.byte : 0;
    const std::uint32_t end = line == to.line ? to.byte : l.length;
    if (end > begin) bytes.append(chunks_[l.chunk], l.offset + begin, end - begin);
    // Rows that wrapped join with nothing, mirroring how Text rebuilds the bytes.
    if (line != to.line && l.hardEnd) bytes.push_back('\n');
  }
  return ToQString(bytes);
}

void LogView::Copy() const {
  const QString text = SelectedText();
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

}  // namespace korvelin
