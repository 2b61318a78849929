/*
 * Searching, slicing, splitting, trimming and case-folding of code page 936 byte texts, where a
 * lead-range byte starts a two-byte character. Every search goes through text_search::Search,
 * which either finds raw byte matches with memmem and rejects those that begin on a second byte,
 * or walks the text one character at a time comparing with ASCII case folded. FindText and
 * FindTextBackward turn its 0-based result into a 1-based position or -1, while ReplaceText and
 * SplitText call it again from the end of each match. Spaces are recognised only at character
 * starts.
 */
#include "common/text.h"

#include <cstring>

#include "common/text_search.h"

namespace korvelin {
namespace {

// Reads byte i as unsigned so that comparisons with values such as 0xA1 hold even where char is
// signed.
inline unsigned char Byte(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}


// Sets length to the space's byte count: 1 for 0x20, 2 for the A1 A1 pair. Callers pass only
// character starts, so a pair whose second byte is A1, followed by a lead A1, is not taken for a
// space.
inline bool IsSpaceAt(std::string_view text, std::size_t i, std::size_t& length) {
  if (text[i] == ' ') {
    length = 1;
    return true;
  }
  if (Byte(text, i) == 0xA1 && i + 1 < text.size() && Byte(text, i + 1) == 0xA1) {
    length = 2;
    return true;
  }
  return false;
}

// ASCII upper and lower case letters lie 32 apart, so 'A' (65) becomes 'a' (97); any byte outside
// A..Z passes unchanged.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

namespace text_search {

// `boundary` must be a character start at or before position, and it only moves forward: to
// position when that starts a character, else to position + 1, so later calls stop their walk back
// there. Example: for bytes 41 B0 A1 42 with boundary 0, position 2 walks past B0 and stops at 41,
// a run of 1, which is odd; position 2 is a second byte and boundary becomes 3. A later call for
// position 3 then stops at once with a run of 0 and reports a start.
bool IsCharacterStart(std::string_view text, std::size_t& boundary, std::size_t position) {
  // Everything after a byte that cannot lead a pair starts a character: that byte is either
  // a one-byte character or the second byte of a pair. So only the run of lead-range bytes
  // in front of `position` (back to such a byte, or to the known boundary) decides: it
  // pairs up.
  std::size_t from = position;
  while (from > boundary && IsLeadByte(Byte(text, from - 1))) --from;
  bool start = ((position - from) & 1) == 0;
  boundary = start ? position : position + 1;
  return start;
}

// Gives the 0-based position of the first match at or after from that begins on a character start,
// or npos; from itself is taken as a character start.
std::size_t Search(std::string_view text, std::size_t from, std::string_view target,
                   bool ignoreCase) {
  const std::size_t n = target.size();
  // An empty target matches at from itself while from lies inside the text.
  if (n == 0) return from < text.size() ? from : std::string_view::npos;
  if (!ignoreCase) {
    std::size_t boundary = from;
    std::size_t pos = from;
    // Stops once fewer than n bytes remain, which also keeps memmem's range and every later read
    // inside the text.
    while (pos < text.size() && text.size() - pos >= n) {
      const void* hit = memmem(text.data() + pos, text.size() - pos, target.data(), n);
      if (!hit) return std::string_view::npos;
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      if (IsCharacterStart(text, boundary, at)) return at;
      pos = at + 1;  // `at` is the second byte of a pair: the next byte starts a character
    }
    return std::string_view::npos;
  }
  // Advances a whole character at a time, so a match can never begin on a second byte; the full
  // comparison runs only when the folded first byte agrees. Example: "ab" in "xAB" fails at 0,
  // then 'A' folds to 'a' at 1 and 'B' to 'b', giving 1.
  const char first = LowerAscii(target[0]);
  std::size_t pos = from;
  while (pos < text.size() && text.size() - pos >= n) {
    if (LowerAscii(text[pos]) == first) {
      std::size_t k = 1;
      while (k < n && LowerAscii(text[pos + k]) == LowerAscii(target[k])) ++k;
      if (k == n) return pos;
    }
    if (IsLeadByte(Byte(text, pos))) {
      if (pos + 1 >= text.size()) break;  // a lead byte without its second byte ends the scan
      pos += 2;
    } else {
      pos += 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace text_search

// Walks by characters, so a second byte is never read as a lead byte.
std::string FoldHalfWidth(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = Byte(text, i);
    if (!IsLeadByte(c)) {
      result.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lead byte without its second byte is dropped
    unsigned char d = Byte(text, i + 1);
    // Full-width forms map by subtracting 0x80 from the second byte: A3 C1 gives 0x41. Any pair
    // not listed here is copied as its two bytes.
    if (c == 0xA3 && d >= 0xA1 && d <= 0xFE) {
      result.push_back(static_cast<char>(d - 0x80));
    } else if (c == 0xA1 && d == 0xA1) {
      result.push_back(' ');
    } else if (c == 0xA1 && d == 0xAB) {
      result.push_back('~');
    } else if (c == 0xA1 && (d == 0xEE || d == 0xEF)) {
      result.push_back('*');
    } else {
      result.push_back(static_cast<char>(c));
      result.push_back(static_cast<char>(d));
    }
    i += 2;
  }
  return result;
}

std::string BytesToText(std::string_view bytes) {
  // Without a zero byte the whole input is kept.
  std::size_t zero = bytes.find('\0');
  return std::string(zero == std::string_view::npos ? bytes : bytes.substr(0, zero));
}

std::string TextToBytes(std::string_view text) { return std::string(text); }

int FindText(std::string_view text, std::string_view target, std::optional<int> start,
             bool ignoreCase) {
  std::size_t from = 0;
  // Converts the 1-based start to the 0-based from: start 5 in a 5-byte text gives from 4, so only
  // the last byte is searched, and start 6 gives -1.
  if (start && *start >= 2) {
    if (static_cast<std::size_t>(*start) > text.size()) return -1;
    from = static_cast<std::size_t>(*start) - 1;
  }
  // Returns 1, not the start position, whenever the searched region is not empty.
  if (target.empty()) return from < text.size() ? 1 : -1;
  std::size_t at = text_search::Search(text, from, target, ignoreCase);
  return at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
}

// Searches forward over the bytes before start - 1 and keeps the last hit, so a match must end
// before the start position.
int FindTextBackward(std::string_view text, std::string_view target, std::optional<int> start,
                     bool ignoreCase) {
  std::string_view region = text;
  if (start) {
    if (*start <= 1) return -1;
    if (static_cast<std::size_t>(*start) - 1 < text.size())
      region = text.substr(0, static_cast<std::size_t>(*start) - 1);
  }
  if (target.empty()) return region.empty() ? -1 : 1;
  std::size_t last = std::string_view::npos;
  std::size_t from = 0;
  while (true) {
    std::size_t at = text_search::Search(region, from, target, ignoreCase);
    if (at == std::string_view::npos) break;
    last = at;
    // Stepping by CharLength keeps from on a character start, which Search takes as its first
    // boundary. Overlapping matches count: "aa" in "aaa" is found at 0 and then at 1, giving 2.
    from = at + CharLength(region, at);
  }
  return last == std::string_view::npos ? -1 : static_cast<int>(last) + 1;
}

// substr cuts a count past the end down to the whole text.
std::string LeftText(std::string_view text, int count) {
  if (count <= 0) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string RightText(std::string_view text, int count) {
  if (count <= 0) return {};
  std::size_t n = static_cast<std::size_t>(count);
  if (n >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - n));
}

std::string MidText(std::string_view text, int start, int count) {
  // start must lie inside the text; a count running past the end is cut there: MidText("abc", 2,
  // 9) gives "bc".
  if (start < 1 || static_cast<std::size_t>(start) > text.size() || count <= 0) return {};
  return std::string(
      text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

std::string ReplaceText(std::string_view text, std::string_view target,
                        std::string_view replacement, std::optional<int> start,
                        std::optional<int> count, bool caseSensitive) {
  // Each gap and the replacement are appended, and the search resumes right after the replaced
  // match. Example: "a,b,c" with "," to ";" and count 1 gives "a;b,c".
  if (text.empty() || target.empty()) return std::string(text);
  std::size_t from = 0;
  if (start && *start > 1) {
    if (static_cast<std::size_t>(*start) - 1 >= text.size()) return std::string(text);
    from = static_cast<std::size_t>(*start) - 1;
  }
  if (count && *count == 0) return std::string(text);
  // A negative count, like no count, replaces every occurrence.
  long long left = count && *count > 0 ? *count : -1;
  std::string result;
  result.reserve(text.size());
  result.append(text.substr(0, from));
  std::size_t pos = from;
  while (left != 0) {
    std::size_t at = text_search::Search(text, pos, target, !caseSensitive);
    if (at == std::string_view::npos) break;
    result.append(text.substr(pos, at - pos));
    result.append(replacement);
    pos = at + target.size();
    // The unlimited value -1 is never decremented, so it never reaches 0.
    if (left > 0) --left;
  }
  result.append(text.substr(pos));
  return result;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator,
                                   std::optional<int> maxItems) {
  std::vector<std::string> items;
  // Example: "a,,b," gives "a", "", "b". With maxItems 2, "a,b,c" returns "a" and "b" at the
  // second match and drops "c".
  if (text.empty() || (maxItems && *maxItems == 0)) return items;
  if (separator.empty()) {
    items.emplace_back(text);
    return items;
  }
  // A negative maximum, like none, puts no limit on the number of items.
  const std::size_t limit = maxItems && *maxItems > 0 ? static_cast<std::size_t>(*maxItems)
                                                      : static_cast<std::size_t>(-1);
  std::size_t itemStart = 0;
  while (true) {
    // Separators always match case-sensitively.
    std::size_t at = text_search::Search(text, itemStart, separator, false);
    if (at == std::string_view::npos) break;
    items.emplace_back(text.substr(itemStart, at - itemStart));
    itemStart = at + separator.size();
    if (items.size() >= limit) return items;
  }
  // A text ending in a separator adds no empty last item.
  if (itemStart < text.size()) items.emplace_back(text.substr(itemStart));
  return items;
}

std::string TrimSpaces(std::string_view text) {
  std::size_t i = 0;
  std::size_t length = 0;
  while (i < text.size() && IsSpaceAt(text, i, length)) i += length;
  const std::size_t begin = i;
  std::size_t end = begin;  // end of the last character that is not a space
  while (i < text.size()) {
    // Only a character that is not a space moves end, so trailing spaces of either kind fall away:
    // two spaces, "ab", then A1 A1 give "ab".
    if (IsSpaceAt(text, i, length)) {
      i += length;
    } else {
      i += CharLength(text, i);
      end = i;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

std::string RemoveSpaces(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  std::size_t length = 0;
  while (i < text.size()) {
    if (IsSpaceAt(text, i, length)) {
      i += length;
    } else {
      // The two bytes of a pair are copied together, never split.
      length = CharLength(text, i);
      result.append(text.substr(i, length));
      i += length;
    }
  }
  return result;
}

std::string LowerCaseText(std::string_view text) {
  std::string result(text);
  std::size_t i = 0;
  while (i < result.size()) {
    // A lead byte at the very end moves i past the size, which ends the loop.
    if (IsLeadByte(static_cast<unsigned char>(result[i]))) {
      i += 2;  // the second byte of a pair is never changed
    } else {
      result[i] = LowerAscii(result[i]);
      ++i;
    }
  }
  return result;
}

std::string RepeatText(int count, std::string_view text) {
  std::string result;
  if (count <= 0 || text.empty()) return result;
  result.reserve(text.size() * static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) result.append(text);
  return result;
}

std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low: 0x20 gives "%20", 0xB0 gives "%B0".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace korvelin
