/*
 * Holds the product rows in order behind one mutex, with ids_ parallel to rows_ and slots_ mapping
 * each id back to its position, so a lookup by id takes constant time. Readers copy under the lock
 * or call a visitor while it is held. Each mutator changes rows, ids and slots together under the
 * lock, copies the listener pointer there and calls the listener only after unlocking, so a
 * listener may read the list again. Ids come from nextId_, which never goes back, so a removed
 * row's id never names a later row.
 */
#include "products/product_list.h"

#include <algorithm>
#include <utility>

namespace korvelin {

namespace {

// The reference handed out for a column number outside 0..6; reads see an empty text and
// writes land nowhere that matters.
std::string& NoCell() {
  thread_local std::string scratch;
  // Cleared on each call, so text written through an out-of-range cell never shows up in a later
  // read on the same thread.
  scratch.clear();
  return scratch;
}

}  // namespace

bool ProductEntry::operator==(const ProductEntry& other) const {
  // Equal when both pointers are the same (including both null) or both point to equal arrays; a
  // null against a non-null never matches.
  const bool sameUnicode =
      unicodeFields == other.unicodeFields ||
      (unicodeFields && other.unicodeFields && *unicodeFields == *other.unicodeFields);
  return number == other.number && name == other.name && code == other.code &&
         currentPrice == other.currentPrice && targetPrice == other.targetPrice &&
         country == other.country && dropMark == other.dropMark && monitored == other.monitored &&
         sameUnicode;
}

const std::string& ProductEntry::Cell(int column) const {
  switch (column) {
    case kNumberColumn:
      return number;
    case kNameColumn:
      return name;
    case kCodeColumn:
      return code;
    case kCurrentPriceColumn:
      return currentPrice;
    case kTargetPriceColumn:
      return targetPrice;
    case kCountryColumn:
      return country;
    case kDropMarkColumn:
      return dropMark;
    default:
      return NoCell();
  }
}

std::string& ProductEntry::Cell(int column) {
  // Shares the const switch; the cast is sound because *this and every member returned, the
  // scratch text included, are non-const here.
  return const_cast<std::string&>(std::as_const(*this).Cell(column));
}

// slots_ always has nextId_ - firstId_ entries. With firstId_ 5 and slots_[2] holding 3, id 7
// gives position 2; ids below firstId_, beyond the table or with a zero slot give -1.
int ProductList::FindIndex(RowId id) const {
  if (id < firstId_ || id - firstId_ >= slots_.size()) return -1;
  return static_cast<int>(slots_[id - firstId_]) - 1;
}

void ProductList::IndexFrom(std::size_t first) {
  for (std::size_t i = first; i < ids_.size(); ++i) {
    // Stores position + 1 so that 0 can mark an id whose row is gone.
    slots_[ids_[i] - firstId_] = static_cast<std::uint32_t>(i + 1);
  }
}

void ProductList::CompactPositions() {
  // Deleting rows leaves holes; once they outnumber the rows twice over, the table starts
  // at the first row's id again (ids grow along the list, so every row still has a slot).
  if (slots_.size() <= 2 * ids_.size() + 64) return;
  const RowId first = ids_.empty() ? nextId_ : ids_.front();
  // Only when that at least halves the table: an old first row may keep it long.
  if (2 * (nextId_ - first) > slots_.size()) return;
  firstId_ = first;
  slots_.assign(nextId_ - firstId_, 0);
  slots_.shrink_to_fit();
  IndexFrom(0);
}

int ProductList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(rows_.size());
}

std::vector<ProductEntry> ProductList::Rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

std::vector<RowId> ProductList::Ids() const {
  std::lock_guard lock(mutex_);
  return ids_;
}

bool ProductList::ReadRow(RowId id, const std::function<void(const ProductEntry&)>& read) const {
  std::lock_guard lock(mutex_);
  const int index = FindIndex(id);
  if (index < 0) return false;
  read(rows_[static_cast<std::size_t>(index)]);
  return true;
}

std::vector<std::pair<RowId, ProductEntry>> ProductList::RowsWithIds() const {
  // One lock covers the whole copy, so each id matches its row even while other threads change the
  // list.
  std::lock_guard lock(mutex_);
  std::vector<std::pair<RowId, ProductEntry>> result;
  result.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) result.emplace_back(ids_[i], rows_[i]);
  return result;
}

std::optional<ProductEntry> ProductList::Row(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
  return rows_[static_cast<std::size_t>(index)];
}

std::optional<ProductEntry> ProductList::RowById(RowId id) const {
  std::lock_guard lock(mutex_);
  const int index = FindIndex(id);
  if (index < 0) return std::nullopt;
  return rows_[static_cast<std::size_t>(index)];
}

RowId ProductList::IdAt(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int>(ids_.size())) return 0;
  return ids_[static_cast<std::size_t>(index)];
}

int ProductList::IndexOf(RowId id) const {
  std::lock_guard lock(mutex_);
  return FindIndex(id);
}

void ProductList::VisitRows(const std::function<void(const ProductEntry&)>& visit) const {
  std::lock_guard lock(mutex_);
  for (const ProductEntry& row : rows_) visit(row);
}

void ProductList::VisitRowsWithIds(
    const std::function<void(RowId, const ProductEntry&)>& visit) const {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < rows_.size(); ++i) visit(ids_[i], rows_[i]);
}

std::vector<RowId> ProductList::MonitoredIds() const {
  std::lock_guard lock(mutex_);
  std::vector<RowId> result;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].monitored) result.push_back(ids_[i]);
  }
  return result;
}

std::vector<std::pair<RowId, std::string>> ProductList::MonitoredCountries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<RowId, std::string>> result;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].monitored) result.emplace_back(ids_[i], rows_[i].country);
  }
  return result;
}

bool ProductList::SetCell(RowId id, int column, const std::string& text) {
  // The column range is checked before locking; a row that is gone gives false, while an unchanged
  // text gives true without telling the listener.
  if (column < 0 || column >= kColumnCount) return false;
  ProductListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    const int index = FindIndex(id);
    if (index < 0) return false;
    std::string& cell = rows_[static_cast<std::size_t>(index)].Cell(column);
    if (cell == text) return true;
    cell = text;
    // The listener pointer is taken under the lock and called after it is released, since the
    // mutex is not recursive and a listener may call back in.
    listener = listener_;
  }
  if (listener) listener->CellChanged(id, column, text);
  return true;
}

bool ProductList::SetMonitored(RowId id, bool monitored) {
  ProductListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    const int index = FindIndex(id);
    if (index < 0) return false;
    ProductEntry& entry = rows_[static_cast<std::size_t>(index)];
    if (entry.monitored == monitored) return true;
    entry.monitored = monitored;
    listener = listener_;
  }
  if (listener) listener->MonitoredChanged(id, monitored);
  return true;
}

RowId ProductList::Append(ProductEntry entry) {
  ProductListListener* listener = nullptr;
  RowId id = 0;
  int index = 0;
  {
    std::lock_guard lock(mutex_);
    // With rows holding ids 1..3 and nextId_ 4, the new row gets id 4 at position 3; slots_ grows
    // to 4 entries and slots_[3] holds 4.
    id = nextId_++;
    index = static_cast<int>(rows_.size());
    rows_.push_back(std::move(entry));
    ids_.push_back(id);
    slots_.resize(nextId_ - firstId_, 0);
    slots_[id - firstId_] = static_cast<std::uint32_t>(index + 1);
    listener = listener_;
  }
  if (listener) listener->RowInserted(index, id);
  return id;
}

bool ProductList::RemoveAt(int index) {
  ProductListListener* listener = nullptr;
  RowId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return false;
    id = ids_[static_cast<std::size_t>(index)];
    rows_.erase(rows_.begin() + index);
    ids_.erase(ids_.begin() + index);
    // The freed slot goes to 0, and every later row moved up by one, so its slot is written again.
    slots_[id - firstId_] = 0;
    IndexFrom(static_cast<std::size_t>(index));
    CompactPositions();
    listener = listener_;
  }
  if (listener) listener->RowRemoved(index, id);
  return true;
}

void ProductList::Clear() {
  ProductListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Swapping with empty vectors releases their memory, which clear() would keep.
    std::vector<ProductEntry>().swap(rows_);
    std::vector<RowId>().swap(ids_);
    std::vector<std::uint32_t>().swap(slots_);
    // Any earlier id now falls below firstId_ and finds no row, since nextId_ is not reset.
    firstId_ = nextId_;
    listener = listener_;
  }
  if (listener) listener->RowsReset();
}

void ProductList::Replace(std::vector<ProductEntry> rows) {
  ProductListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The given rows become the list as they are, and the old rows go now, not after the
    // listener has shown the new ones: a long list is never held twice.
    rows_.swap(rows);
    std::vector<ProductEntry>().swap(rows);
    // With nextId_ 10 and three rows, the ids become 10, 11 and 12, nextId_ becomes 13, and slots_
    // holds 1, 2 and 3.
    firstId_ = nextId_;
    nextId_ += rows_.size();
    ids_.resize(rows_.size());
    ids_.shrink_to_fit();
    slots_.resize(rows_.size());
    slots_.shrink_to_fit();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      ids_[i] = firstId_ + i;
      slots_[i] = static_cast<std::uint32_t>(i + 1);
    }
    listener = listener_;
  }
  if (listener) listener->RowsReset();
}

void ProductList::SetAllMonitored(bool monitored) {
  ProductListListener* listener = nullptr;
  std::vector<std::pair<RowId, bool>> changed;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Only rows whose tick actually flips are reported; when none does, the listener is not
      // called.
      if (rows_[i].monitored != monitored) {
        rows_[i].monitored = monitored;
        changed.emplace_back(ids_[i], monitored);
      }
    }
    listener = listener_;
  }
  if (listener && !changed.empty()) listener->ManyMonitoredChanged(changed);
}

void ProductList::InvertMonitored() {
  ProductListListener* listener = nullptr;
  std::vector<std::pair<RowId, bool>> changed;
  {
    std::lock_guard lock(mutex_);
    changed.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Every row flips, so every row is reported, and the reserve covers them all.
      rows_[i].monitored = !rows_[i].monitored;
      changed.emplace_back(ids_[i], rows_[i].monitored);
    }
    listener = listener_;
  }
  if (listener && !changed.empty()) listener->ManyMonitoredChanged(changed);
}

void ProductList::SetListener(ProductListListener* listener) {
  // The pointer is not owned; each mutator reads it under this lock.
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

}  // namespace korvelin
