#include "products/list_file.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/code_page.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/text_search.h"
#include "common/utilities.h"

namespace korvelin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kNotFound = std::string_view::npos;

bool IsUtf8WithMultibyte(std::string_view text) {
  return ClassifyUtf8(text) == Utf8Form::kMultibyte;
}

bool IsSpace(std::string_view text, std::size_t i) {
  return text[i] == ' ' || (i + 1 < text.size() && text[i] == '\xA1' && text[i + 1] == '\xA1');
}

// The text without the runs of spaces (0x20 and A1 A1, by characters) at both ends, as
// TrimSpaces cuts them, without copying: the end is found from the back, where a space
// counts only when it starts a character.
std::string_view TrimmedView(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsSpace(text, begin)) begin += text[begin] == ' ' ? 1 : 2;
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t boundary = begin;
    if (text[end - 1] == ' ' && text_search::IsCharacterStart(text, boundary, end - 1)) {
      end -= 1;
      continue;
    }
    boundary = begin;
    if (end - begin >= 2 && text[end - 2] == '\xA1' && text[end - 1] == '\xA1' &&
        text_search::IsCharacterStart(text, boundary, end - 2)) {
      end -= 2;
      continue;
    }
    break;
  }
  return text.substr(begin, end - begin);
}

// Finds the bytes "-", CR and LF of a text in order. Sixty-four bytes are compared at a
// time where the processor has SSE2 and their marks kept as bits, so the several marks of a
// line are found without comparing its bytes again.
class MarkFinder {
 public:
  explicit MarkFinder(const char* end) : end_(end) {
#if defined(__SSE2__)
    window_ = end;
#endif
  }
  // The first mark at or after `p`; `end` when there is none. `p` never moves backwards.
  const char* Next(const char* p) {
    if (p >= end_) return end_;
#if defined(__SSE2__)
    while (true) {
      if (p >= window_ && p < window_ + kWindow) {
        const std::uint64_t marks = marks_ & (~std::uint64_t{0} << (p - window_));
        if (marks != 0) return window_ + __builtin_ctzll(marks);
        p = window_ + kWindow;
      }
      if (end_ - p < kWindow) break;
      window_ = p;
      marks_ = Marks(p);
    }
#endif
    while (p < end_ && *p != '-' && *p != '\r' && *p != '\n') ++p;
    return p;
  }

 private:
#if defined(__SSE2__)
  static constexpr std::ptrdiff_t kWindow = 64;
  static std::uint64_t Marks(const char* p) {
    const __m128i dash = _mm_set1_epi8('-');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t marks = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i hits =
          _mm_or_si128(_mm_cmpeq_epi8(block, dash),
                       _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
      marks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
               << (16 * i);
    }
    return marks;
  }
  const char* window_;  // the 64 bytes whose marks are known; none (the end) at first
  std::uint64_t marks_ = 0;
#endif
  const char* end_;
};

// One line of a list text and the offsets of its first four field separators.
struct ListLine {
  std::string_view text;
  std::size_t separators[4];
  int count = 0;  // separators found, at most 4
};

// Reads a text line by line. Lines end at CR LF, a lone LF or a lone CR; a break at the very
// end makes no further line. CR and LF are never part of a double-byte character of code
// page 936 (second bytes are 0x40 and above), so they are found as bytes; a separator
// "----" counts only where it starts a character (the split rule). One pass finds both.
class ListLineReader {
 public:
  explicit ListLineReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()), marks_(end_) {}
  bool Next(ListLine& line) {
    if (p_ >= end_) return false;
#if defined(__SSE2__)
    if (NextShortLine(line)) return true;
#endif
    const char* start = p_;
    line.count = 0;
    std::size_t boundary = 0;  // a character start in the line, at or before the next mark
    const std::string_view rest(start, static_cast<std::size_t>(end_ - start));
    const char* p = start;
    while (true) {
      const char* mark = marks_.Next(p);
      if (mark == end_ || *mark != '-') {
        line.text = std::string_view(start, static_cast<std::size_t>(mark - start));
        p_ = mark == end_ ? end_ : mark + 1;
        if (mark != end_ && *mark == '\r' && p_ < end_ && *p_ == '\n') ++p_;
        return true;
      }
      const auto at = static_cast<std::size_t>(mark - start);
      // After a byte below 0x80 a character always starts (it is a character or the second
      // byte of one); only after a high byte must the run of high bytes be counted.
      if (line.count < 4 && end_ - mark >= 4 && mark[1] == '-' && mark[2] == '-' &&
          mark[3] == '-' &&
          (at == boundary || static_cast<unsigned char>(mark[-1]) < 0x80 ||
           text_search::IsCharacterStart(rest, boundary, at))) {
        line.separators[line.count++] = at;
        boundary = at + kFieldSeparator.size();
        p = mark + kFieldSeparator.size();
      } else {
        p = mark + 1;
      }
    }
  }

 private:
#if defined(__SSE2__)
  static constexpr std::ptrdiff_t kWindow = 64;

  // The line at p_ when it ends within the next 64 bytes (as a list's lines do): one load of
  // those bytes gives where every run of four '-' starts and where the line ends, so its
  // separators are found by bit arithmetic alone. False, with nothing read, otherwise.
  bool NextShortLine(ListLine& line) {
    const char* start = p_;
    if (end_ - start < kWindow) return false;
    const __m128i dash = _mm_set1_epi8('-');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t dashes = 0;
    std::uint64_t breaks = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + 16 * i));
      dashes |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, dash))))
                << (16 * i);
      breaks |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)))))
                << (16 * i);
    }
    if (breaks == 0) return false;
    const auto length = static_cast<std::size_t>(__builtin_ctzll(breaks));
    // Bit i: bytes i to i + 3 are "----". A run that reaches the line's end holds its break,
    // so every run counted lies inside the line.
    std::uint64_t runs = dashes & (dashes >> 1) & (dashes >> 2) & (dashes >> 3);
    runs &= (std::uint64_t{1} << length) - 1;
    const std::string_view rest(start, static_cast<std::size_t>(end_ - start));
    std::size_t boundary = 0;  // a character start in the line, at or before the next run
    line.count = 0;
    while (runs != 0 && line.count < 4) {
      const auto at = static_cast<std::size_t>(__builtin_ctzll(runs));
      // After a byte below 0x80 a character always starts (it is a character or the second
      // byte of one); only after a high byte must the run of high bytes be counted.
      if (at == boundary || static_cast<unsigned char>(start[at - 1]) < 0x80 ||
          text_search::IsCharacterStart(rest, boundary, at)) {
        line.separators[line.count++] = at;
        boundary = at + kFieldSeparator.size();
        runs = boundary >= 64 ? 0 : runs & (~std::uint64_t{0} << boundary);
      } else {
        runs &= runs - 1;
      }
    }
    line.text = std::string_view(start, length);
    p_ = start + length + 1;
    if (start[length] == '\r' && p_ < end_ && *p_ == '\n') ++p_;
    return true;
  }
#endif

  const char* p_;
  const char* end_;
  MarkFinder marks_;
};

// Leading spaces of a field, as the trimming of a file's start cuts them.
std::string_view WithoutLeadingSpaces(std::string_view field) {
  std::size_t begin = 0;
  while (begin < field.size() && IsSpace(field, begin)) begin += field[begin] == ' ' ? 1 : 2;
  return field.substr(begin);
}

// A field of a row being built: it becomes the row's string where that string is made, so the
// bytes are copied once.
struct InPlace {
  std::string_view text;
  operator std::string() const { return std::string(text); }  // NOLINT: converts implicitly
};

// The numbers of the rows made, 1, 2, 3 ... as decimal text, counted on in place.
class RowNumber {
 public:
  RowNumber() { text_[kDigits - 1] = '0'; }
  // The next number's text.
  std::string_view Next() {
    char* digit = text_ + kDigits - 1;
    while (*digit == '9') *digit-- = '0';
    *digit = *digit == '\0' ? '1' : static_cast<char>(*digit + 1);
    if (digit < first_) first_ = digit;
    return std::string_view(first_, static_cast<std::size_t>(text_ + kDigits - first_));
  }

 private:
  static constexpr std::ptrdiff_t kDigits = 20;  // any count of rows a list can hold
  char text_[kDigits] = {};
  char* first_ = text_ + kDigits - 1;
};

// Whether a line holds nothing but spaces (0x20, tabs, the full-width space A1 A1): an empty
// line, not one the list could not read.
bool IsBlankLine(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ' || line[i] == '\t') continue;
    if (i + 1 < line.size() && line[i] == '\xA1' && line[i + 1] == '\xA1') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

// At least the number of lines of a text, for the room of its rows (a CR LF counts twice).
std::size_t MostLines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                  std::count(text.begin(), text.end(), '\r')) +
         1;
}

// How far the text has been read before `readUpTo` is told again.
constexpr std::size_t kReadStep = 4 * 1024 * 1024;

// The rows of a list text. `unreadable` counts the lines that are not blank and give no row;
// `lineOfRow`, when given, receives the line number (from 0) each row came from. `readUpTo`,
// when given, is told every few MiB how much of the text lies behind the line being read:
// nothing before that offset is read again.
std::optional<std::vector<ProductEntry>> ParseRows(
    std::string_view text, bool fileText, std::size_t* unreadable = nullptr,
    std::vector<std::size_t>* lineOfRow = nullptr,
    const std::function<void(std::size_t)>& readUpTo = {}) {
  if (text_search::Search(text, 0, kFieldSeparator, false) == kNotFound) return std::nullopt;
  std::vector<ProductEntry> rows;
  // Room for as many rows as there are lines: a long list is never held in a vector many
  // times its size.
  rows.reserve(std::min(text.size() / kShortestListLine + 1, MostLines(text)));
  const std::size_t separator = kFieldSeparator.size();
  // A NUL byte spoils its own line only; most texts hold none, and their lines are not
  // searched for one.
  const bool hasNul = std::memchr(text.data(), '\0', text.size()) != nullptr;
  ListLineReader lines(text);
  ListLine read;
  RowNumber number;
  std::size_t skipped = 0;
  std::size_t lineNumber = 0;
  std::size_t nextStep = kReadStep;
  for (; lines.Next(read); ++lineNumber) {
    const std::string_view line = read.text;
    if (readUpTo) {
      const auto at = static_cast<std::size_t>(line.data() - text.data());
      if (at >= nextStep) {
        readUpTo(at);
        nextStep = at + kReadStep;
      }
    }
    const auto skip = [&] {
      if (!IsBlankLine(line)) ++skipped;
    };
    // Four fields: three separators, and the fourth field up to the next one or the end.
    if (line.size() < static_cast<std::size_t>(kShortestListLine) || read.count < 3 ||
        (hasNul && std::memchr(line.data(), '\0', line.size()) != nullptr)) {
      skip();
      continue;
    }
    const std::size_t first = read.separators[0];
    const std::size_t second = read.separators[1];
    const std::size_t third = read.separators[2];
    const std::size_t fourth = read.count == 4 ? read.separators[3] : line.size();
    std::string_view name = line.substr(0, first);
    // A saved file starts with the first row's name, and the start of a file's text loses
    // its spaces when it is read: the row keeps the name it will be read back with.
    if (fileText && rows.empty()) name = WithoutLeadingSpaces(name);
    const std::string_view code = line.substr(first + separator, second - first - separator);
    const std::string_view price = line.substr(second + separator, third - second - separator);
    const std::string_view country = line.substr(third + separator, fourth - third - separator);
    // An empty fourth field (nothing after the third separator, or a fifth field right
    // behind it) would be saved as a line of three fields.
    if (country.empty()) {
      skip();
      continue;
    }
    // The line the row is saved as must be long enough to be read again.
    if (name.size() + code.size() + price.size() + country.size() + 3 * separator <
        static_cast<std::size_t>(kShortestListLine)) {
      skip();
      continue;
    }
    if (lineOfRow != nullptr) lineOfRow->push_back(lineNumber);
    const std::string_view digits = number.Next();
    // Built in place: `emplace_back()` with no arguments would zero the whole row before
    // constructing it, and temporary strings would be copied again when moved in. A compiler
    // without parenthesised aggregate initialisation (clang before 16) moves a built row in.
#if defined(__cpp_aggregate_paren_init)
    rows.emplace_back(InPlace{digits}, InPlace{name}, InPlace{code}, InPlace{},
                      InPlace{price}, InPlace{country}, InPlace{}, false, nullptr);
#else
    rows.push_back(ProductEntry{std::string(digits),
                                std::string(name),
                                std::string(code),
                                {},
                                std::string(price),
                                std::string(country),
                                {},
                                false,
                                nullptr});
#endif
  }
  if (unreadable != nullptr) *unreadable = skipped;
  return rows;
}

// The list text of a file's bytes, as a view of `bytes` or of `converted` (which then holds
// the code page 936 form of a UTF-8 file); `form` tells what the text was as UTF-8.
std::string_view ListTextView(std::string_view bytes, std::string& converted, Utf8Form& form) {
  std::string_view text = bytes;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    form = Utf8Form::kMultibyte;
    converted = Utf8ToAnsi(text.substr(kByteOrderMark.size()));
    text = converted;
  } else {
    form = ClassifyUtf8(text);
    if (form == Utf8Form::kMultibyte) {
      converted = Utf8ToAnsi(text);
      text = converted;
    }
  }
  return TrimmedView(text);
}

// Whether a code page 936 text comes back unchanged through UTF-8, so that it can be
// written as UTF-8 behind a byte-order mark.
bool RoundTripsThroughUtf8(std::string_view text) { return Utf8ToAnsi(AnsiToUtf8(text)) == text; }

// Whether a file of these bytes is read as UTF-8 (ListTextView).
bool ReadsAsUtf8(std::string_view text) {
  return text.substr(0, kByteOrderMark.size()) == kByteOrderMark || IsUtf8WithMultibyte(text);
}

// ReadsAsUtf8 of the rows' text (EncodeProductList), without making it. The separators and
// line breaks are ASCII, so a sequence cut off at a field's end is cut off in the text too:
// the text is valid UTF-8 exactly when every field is.
bool RowsReadAsUtf8(const std::vector<ProductEntry>& rows) {
  if (rows.empty()) return false;
  if (std::string_view(rows.front().name).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    return true;
  }
  bool multibyte = false;
  for (const ProductEntry& row : rows) {
    for (const std::string* field : {&row.name, &row.code, &row.targetPrice, &row.country}) {
      const Utf8Form form = ClassifyUtf8(*field);
      if (form == Utf8Form::kNotUtf8) return false;
      multibyte = multibyte || form == Utf8Form::kMultibyte;
    }
  }
  return multibyte;
}

// The field with each character that does not come back through UTF-8 (a lead byte with a
// second byte that makes no character, an unassigned pair, a lone lead byte) replaced by one
// "?" per byte: the length and every character boundary stay, so no separator appears or
// disappears and no line gets shorter.
std::string WritableBack(std::string_view field) {
  std::string out(field);
  for (std::size_t i = 0; i < out.size();) {
    const auto byte = static_cast<unsigned char>(out[i]);
    const std::size_t width = CharLength(out, i);
    if (byte >= 0x80 && !RoundTripsThroughUtf8(std::string_view(out).substr(i, width))) {
      out.replace(i, width, width, '?');
    }
    i += width;
  }
  return out;
}

// Rows read from a code page 936 file keep its bytes. A field may hold bytes that name no
// code page 936 character, and when the rows' text as a whole then reads as UTF-8, no saved
// form could load back to the same rows: written as they are, the next start reads the file
// as UTF-8; written as UTF-8, those bytes have no form. Such fields take their writable form.
void MakeWritableBack(std::vector<ProductEntry>& rows) {
  if (!RowsReadAsUtf8(rows) || RoundTripsThroughUtf8(EncodeProductList(rows))) return;
  for (ProductEntry& row : rows) {
    for (std::string* field : {&row.name, &row.code, &row.targetPrice, &row.country}) {
      if (!RoundTripsThroughUtf8(*field)) *field = WritableBack(*field);
    }
  }
}

// The row's line: columns 1, 2, 4 and 5 joined by the separator, then the line break.
void AppendLine(const ProductEntry& row, std::string& text) {
  text += row.name;
  text += kFieldSeparator;
  text += row.code;
  text += kFieldSeparator;
  text += row.targetPrice;
  text += kFieldSeparator;
  text += row.country;
  text += kLineSeparator;
}

// The rows of a UTF-8 file keep the file's text of each field that code page 936 cannot hold
// whole. `lineOfRow` gives each row's line; `utf8` is the file's text behind its byte-order
// mark, whose lines and fields lie where the converted text's do (the separators and line
// breaks are ASCII, kept as they are by the conversion).
void KeepUnicodeFields(std::vector<ProductEntry>& rows, const std::vector<std::size_t>& lineOfRow,
                       std::string_view utf8) {
  std::size_t line = 0;
  std::size_t begin = 0;
  std::size_t row = 0;
  while (row < rows.size() && begin <= utf8.size()) {
    std::size_t end = utf8.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = utf8.size();
    if (line == lineOfRow[row]) {
      const std::string_view text = utf8.substr(begin, end - begin);
      std::array<std::string_view, 4> fields;
      std::size_t from = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = i < 3 ? text.find(kFieldSeparator, from) : std::string_view::npos;
        const std::size_t stop = i < 3 ? at : text.find(kFieldSeparator, from);
        fields[i] = text.substr(from, stop == std::string_view::npos ? text.size() - from
                                                                      : stop - from);
        if (at == std::string_view::npos && i < 3) break;
        from = at + kFieldSeparator.size();
      }
      ProductEntry& entry = rows[row];
      const std::string* current[4] = {&entry.name, &entry.code, &entry.targetPrice,
                                       &entry.country};
      std::array<std::string, 4> kept;
      bool any = false;
      for (std::size_t i = 0; i < 4; ++i) {
        // Kept only where the field is the one read (the first row's name may have lost its
        // leading spaces) and it does not come back whole from code page 936.
        if (Utf8ToAnsi(fields[i]) == *current[i] && AnsiToUtf8(*current[i]) != fields[i]) {
          kept[i] = std::string(fields[i]);
          any = true;
        }
      }
      if (any) entry.unicodeFields = std::make_shared<const std::array<std::string, 4>>(kept);
      ++row;
    }
    if (end == utf8.size()) break;
    begin = end + 1;
    if (utf8[end] == '\r' && begin < utf8.size() && utf8[begin] == '\n') ++begin;
    ++line;
  }
}

}  // namespace

std::string EncodeProductList(const std::vector<ProductEntry>& rows) {
  std::size_t size = 0;
  for (const ProductEntry& row : rows) {
    size += row.name.size() + row.code.size() + row.targetPrice.size() + row.country.size() +
            3 * kFieldSeparator.size() + kLineSeparator.size();
  }
  std::string text;
  text.reserve(size);
  for (const ProductEntry& row : rows) AppendLine(row, text);
  return text;
}

std::optional<std::vector<ProductEntry>> ParseProductList(std::string_view text,
                                                          std::size_t* unreadableLines) {
  return ParseRows(text, false, unreadableLines);
}

std::string ListFileText(std::string_view bytes) {
  std::string converted;
  Utf8Form form;
  return std::string(ListTextView(bytes, converted, form));
}

namespace {

// A text this long is given back to the system behind the reader as its rows are made, so a
// long list is not held twice (as text and as rows) at its end. Buffers this large are each a
// mapping of their own.
constexpr std::size_t kLongText = 32 * 1024 * 1024;

// ParseListFile of `bytes`; `owned`, when given, holds the bytes, which may then be given back
// as they are read.
std::optional<std::vector<ProductEntry>> ParseFileBytes(std::string_view bytes, std::string* owned,
                                                        std::size_t* unreadableLines) {
  std::string converted;
  Utf8Form form;
  const std::string_view text = ListTextView(bytes, converted, form);
  // A UTF-8 file whose text has characters without a code page 936 form: the conversion wrote
  // more "?" than the file holds. Their rows keep the file's own text of those fields.
  const std::string_view utf8 = bytes.substr(
      bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0);
  const bool lossy = form == Utf8Form::kMultibyte &&
                     std::count(text.begin(), text.end(), '?') >
                         std::count(utf8.begin(), utf8.end(), '?');
  const bool textIsConverted = !converted.empty();
  // The file's own bytes are needed no more once converted, unless rows keep fields from them.
  if (owned != nullptr && textIsConverted && !lossy) std::string().swap(*owned);
  // The text is read once, from front to back; what lies behind the reader goes back to the
  // system when the text is this program's own (converted here, or handed over).
  std::function<void(std::size_t)> readUpTo;
  if (text.size() >= kLongText && (textIsConverted || owned != nullptr)) {
    readUpTo = [text](std::size_t at) { GiveBackPages(text.data(), text.data() + at); };
  }
  std::vector<std::size_t> lineOfRow;
  std::optional<std::vector<ProductEntry>> rows =
      ParseRows(text, true, unreadableLines, lossy ? &lineOfRow : nullptr, readUpTo);
  if (rows && lossy) KeepUnicodeFields(*rows, lineOfRow, utf8);
  // A UTF-8 file's rows came through Unicode already, and an ASCII file's rows are ASCII; a
  // code page 936 file's may hold bytes that have no Unicode form.
  if (rows && form == Utf8Form::kNotUtf8) MakeWritableBack(*rows);
  return rows;
}

}  // namespace

std::optional<std::vector<ProductEntry>> ParseListFile(std::string_view bytes,
                                                       std::size_t* unreadableLines) {
  return ParseFileBytes(bytes, nullptr, unreadableLines);
}

std::optional<std::vector<ProductEntry>> ParseListFileBytes(std::string bytes,
                                                            std::size_t* unreadableLines) {
  return ParseFileBytes(bytes, &bytes, unreadableLines);
}

namespace {

// The row's line in the UTF-8 form: each field the row keeps from the file where it has one,
// else its code page 936 field converted.
void AppendUnicodeLine(const ProductEntry& row, std::string& out) {
  const std::string* fields[4] = {&row.name, &row.code, &row.targetPrice, &row.country};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) out += kFieldSeparator;
    const std::string* kept =
        row.unicodeFields && !(*row.unicodeFields)[i].empty() ? &(*row.unicodeFields)[i] : nullptr;
    // A field edited since it was read is what it is now.
    if (kept != nullptr && Utf8ToAnsi(*kept) == *fields[i]) {
      out += *kept;
    } else {
      out += AnsiToUtf8(*fields[i]);
    }
  }
  out += kLineSeparator;
}

// Whether the row holds a field that code page 936 cannot hold whole.
bool HoldsUnicodeOnly(const ProductEntry& row) {
  if (!row.unicodeFields) return false;
  const std::string* fields[4] = {&row.name, &row.code, &row.targetPrice, &row.country};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& kept = (*row.unicodeFields)[i];
    if (!kept.empty() && Utf8ToAnsi(kept) == *fields[i]) return true;
  }
  return false;
}

// The file's bytes of rows handed out one at a time by `visit` (each row's fields read once
// a pass).
std::string FileBytesOf(const std::function<void(const std::function<void(const ProductEntry&)>&)>& visit,
                        bool* unicode) {
  bool keepsUnicode = false;
  visit([&](const ProductEntry& row) { keepsUnicode = keepsUnicode || HoldsUnicodeOnly(row); });
  if (unicode != nullptr) *unicode = keepsUnicode;
  std::string text;
  if (keepsUnicode) {
    // Characters code page 936 has no form for: the whole list goes as UTF-8.
    text = kByteOrderMark;
    visit([&](const ProductEntry& row) { AppendUnicodeLine(row, text); });
    return text;
  }
  visit([&](const ProductEntry& row) { AppendLine(row, text); });
  if (ReadsAsUtf8(text)) {
    if (RoundTripsThroughUtf8(text)) return std::string(kByteOrderMark) + AnsiToUtf8(text);
  }
  return text;
}

}  // namespace

std::string ListFileBytes(const std::vector<ProductEntry>& rows, bool* unicode) {
  return FileBytesOf(
      [&](const std::function<void(const ProductEntry&)>& each) {
        for (const ProductEntry& row : rows) each(row);
      },
      unicode);
}

std::string ListFileBytes(const ProductList& list, bool* unicode) {
  return FileBytesOf(
      [&](const std::function<void(const ProductEntry&)>& each) { list.VisitRows(each); }, unicode);
}

std::string DefaultProductListText() {
  struct Line {
    const char* name;  // UTF-8 in the source
    const char* code;
    const char* price;
  };
  static const Line kLines[] = {
      {"爱他美Pre", "B00D8V08UK", "60"},     {"爱他美1", "B00D8V0972", "60"},
      {"爱他美2", "B00D8V092W", "38"},       {"爱他美3", "B00D8V09FE", "60"},
      {"爱他美1+", "B00BSNACII", "60"},      {"爱他美2+", "B00BSNAC9C", "42"},
      {"喜宝益生菌Pre", "B004X0XATQ", "42"}, {"喜宝益生菌1", "B004X0XB3G", "37"},
      {"喜宝益生菌2", "B004X0XBD6", "60"},   {"喜宝益生菌3", "B004X0X9TC", "60"},
      {"喜宝益生菌1+", "B004X0XAFK", "60"},  {"喜宝益生菌2+", "B004X0XALE", "60"},
      {"喜宝有机Pre", "B004X0XA6E", "60"},   {"喜宝有机1", "B003R7KV34", "60"},
      {"喜宝有机2", "B0084CRNBA", "60"},     {"喜宝有机3", "B008V8YZMM", "60"},
      {"喜宝有机12", "B007X2CL6E", "60"},
  };
  static const std::string kText = [] {
    const std::string country = Ansi("德国");
    std::string text;
    for (const Line& line : kLines) {
      if (!text.empty()) text += kLineSeparator;
      text += Ansi(line.name);
      text += kFieldSeparator;
      text += line.code;
      text += kFieldSeparator;
      text += line.price;
      text += kFieldSeparator;
      text += country;
    }
    return text;
  }();
  return kText;
}

}  // namespace korvelin
