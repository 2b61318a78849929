/*
 * Keeps the ledger as one text under mutex_, one line per held key: the key, then its expiry in
 * Unix milliseconds, then CR LF. Each change is made under the lock and raises version_. The new
 * text is then copied out and handed to Notify only after mutex_ is released, so the listener
 * never runs while mutex_ is held. Claim checks and appends in one locked step, and generation_
 * lets a Clear turn away claims whose generation was read before it. Sweep works from a snapshot
 * and takes the lock again for each expired line.
 */
#include "notify/alert_ledger.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/numbers.h"
#include "common/text.h"
#include "common/utilities.h"

namespace korvelin {

namespace {

const std::string kLineEnd = "\r\n";
// Ten minutes: the hold that Add and Claim give a key.
constexpr std::int64_t kHoldMilliseconds = 600000;
// Lines this short cannot hold a key and an expiry; the sweep leaves them alone.
constexpr std::size_t kShortLineBytes = 10;

std::int64_t NowMillis() { return TextToInt64(NowMillisText()); }

}  // namespace

void AlertLedger::SetListener(Listener listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

bool AlertLedger::ContainsLocked(const std::string& key) const {
  // CR and LF never occur inside a double-byte character, so a line start found by bytes is a
  // real line start.
  if (text_.starts_with(key)) return true;
  // For text "a|1\r\nb|2\r\n" and key "b|" the search finds "\r\nb|", so b is held; a key inside a
  // line, not at its start, never matches.
  return text_.find(kLineEnd + key) != std::string::npos;
}

void AlertLedger::AppendLocked(const std::string& key, std::int64_t expiry) {
  text_ += key;
  text_ += RealToText(static_cast<double>(expiry));
  text_ += kLineEnd;
  ++version_;
}

void AlertLedger::Notify(std::uint64_t version, const std::string& text) {
  std::lock_guard lock(listenerMutex_);
  // If change 6 was handed over before the thread holding change 5 got here, 5 is dropped, so the
  // listener never goes back to an older text.
  if (version <= notifiedVersion_) return;
  notifiedVersion_ = version;
  if (listener_) listener_(text);
}

bool AlertLedger::Contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return ContainsLocked(key);
}

void AlertLedger::Add(const std::string& key) {
  std::uint64_t version;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    AppendLocked(key, NowMillis() + kHoldMilliseconds);
    version = version_;
    text = text_;
  }
  Notify(version, text);
}

bool AlertLedger::RemoveLocked(const std::string& key) {
  bool removed = false;
  std::size_t start = 0;
  while (start < text_.size()) {
    std::size_t end = text_.find(kLineEnd, start);
    // end points past the line's CR LF, or at the text's end for a last line without one, so an
    // erase takes the line and its line break together.
    end = end == std::string::npos ? text_.size() : end + std::string_view(kLineEnd).size();
    // start is not advanced after an erase, because the next line has moved up to start; every
    // line of the key is removed, not only the first.
    if (text_.compare(start, key.size(), key) == 0) {
      text_.erase(start, end - start);
      removed = true;
    } else {
      start = end;
    }
  }
  if (removed) ++version_;
  return removed;
}

void AlertLedger::HoldUntil(const std::string& key, std::int64_t expiryMillis) {
  std::uint64_t version;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // Dropping the old line first keeps at most one line for the key, whatever its earlier expiry.
    RemoveLocked(key);
    AppendLocked(key, expiryMillis);
    version = version_;
    text = text_;
  }
  Notify(version, text);
}

void AlertLedger::Release(const std::string& key) {
  std::uint64_t version;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // When no line held the key, nothing changed, so no version is counted and the listener is not
    // called.
    if (!RemoveLocked(key)) return;
    version = version_;
    text = text_;
  }
  Notify(version, text);
}

// The generation is read and the claim is made under two separate locks, so a Clear between them
// makes this claim return false.
bool AlertLedger::Claim(const std::string& key) { return Claim(key, Generation()); }

std::uint64_t AlertLedger::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool AlertLedger::Claim(const std::string& key, std::uint64_t generation) {
  std::uint64_t version;
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // A worker that read generation 3 before a Clear raised it to 4 is refused here even for a
    // free key.
    if (generation != generation_ || ContainsLocked(key)) return false;
    AppendLocked(key, NowMillis() + kHoldMilliseconds);
    version = version_;
    text = text_;
  }
  Notify(version, text);
  return true;
}

void AlertLedger::Sweep() {
  // A snapshot: lines added during the sweep are looked at by the next one.
  const std::vector<std::string> lines = SplitText(Text(), kLineEnd);
  for (const std::string& line : lines) {
    if (line.size() <= kShortLineBytes) continue;
    const std::int64_t expiry = TextToInt64(TextAfterLast(line, "|"));
    // A line with no number after its last "|" reads as expiry 0 and is removed at once.
    if (NowMillis() < expiry) continue;
    std::uint64_t version;
    std::string text;
    {
      // Read again: an Add since the snapshot survives the removal.
      std::lock_guard lock(mutex_);
      std::string swept = ReplaceText(text_, line + kLineEnd);
      // An unchanged text means the line was already taken out since the snapshot, or it was the
      // last line without CR LF; neither counts as a change.
      if (swept == text_) continue;
      text_ = std::move(swept);
      version = ++version_;
      text = text_;
    }
    Notify(version, text);
  }
}

void AlertLedger::Clear() {
  std::uint64_t version;
  {
    std::lock_guard lock(mutex_);
    text_.clear();
    // Raising the generation here is what ends every claim whose generation was read before this
    // Clear.
    ++generation_;
    version = ++version_;
  }
  Notify(version, std::string());
}

std::string AlertLedger::Text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void AlertLedger::SetText(std::string text) {
  std::uint64_t version;
  std::string copy;
  {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    version = ++version_;
    copy = text_;
  }
  Notify(version, copy);
}

}  // namespace korvelin
