/*
 * Tests ProductList, which keeps its rows in order and gives each row a RowId that stays with it
 * while its position shifts. Rows come in through Append or Replace and go through RemoveAt or
 * Clear. Ids are not reused, so a write through the id of a row that is gone returns false and
 * changes nothing. The listener hears each change after it is made and may read the list back. A
 * threaded test checks that writes by id land on their own rows while other rows are deleted.
 */
#include "products/product_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace korvelin {
namespace {

// The code is "C" plus the name, so rows built here differ by name alone. Number, current price
// and drop mark stay empty.
ProductEntry Entry(const std::string& name) {
  ProductEntry entry;
  entry.name = name;
  entry.code = "C" + name;
  entry.targetPrice = "60";
  entry.country = "DE";
  return entry;
}

// Records every notification; while handling one it reads the list back, which would
// block forever if the list still held its lock.
class RecordingListener : public ProductListListener {
 public:
  // Holds a reference to the list it reads, so it must not outlive that list.
  explicit RecordingListener(const ProductList& list) : list_(list) {}
  void RowsReset() override { events.push_back("reset " + std::to_string(list_.Count())); }
  void RowInserted(int index, RowId id) override {
    events.push_back("insert " + std::to_string(index) + " " + list_.RowById(id)->name);
  }
  // Records IndexOf(id) after the removal; "remove 0 -1" shows the row was already gone when the
  // listener was called.
  void RowRemoved(int index, RowId id) override {
    events.push_back("remove " + std::to_string(index) + " " + std::to_string(list_.IndexOf(id)));
  }
  // Records both the text passed in and the row's current cell, so equal values show the write had
  // landed before the call.
  void CellChanged(RowId id, int column, const std::string& text) override {
    events.push_back("cell " + std::to_string(list_.IndexOf(id)) + " " + std::to_string(column) +
                     " " + text + " " + list_.RowById(id)->Cell(column));
  }
  void MonitoredChanged(RowId id, bool monitored) override {
    events.push_back("check " + std::to_string(list_.IndexOf(id)) + " " + (monitored ? "1" : "0"));
  }
  std::vector<std::string> events;

 private:
  const ProductList& list_;
};

TEST(ProductEntryTest, CellsFollowTheColumnOrder) {
  // Aggregate order is number, name, code, current price, target price, country, drop mark,
  // monitored, kept Unicode fields. Cell(column) follows the first seven of these.
  ProductEntry entry{"1", "name", "code", "price", "target", "country", "mark", false, nullptr};
  const std::vector<std::string> expected = {"1",      "name",    "code", "price",
                                             "target", "country", "mark"};
  for (int column = 0; column < kColumnCount; ++column) {
    EXPECT_EQ(entry.Cell(column), expected[column]) << column;
  }
  // Cell returns a writable reference, so assigning through it changes the field itself.
  entry.Cell(kCurrentPriceColumn) = "54.99";
  EXPECT_EQ(entry.currentPrice, "54.99");
  // Column 7 and column -1 are both out of range and read as an empty string.
  EXPECT_EQ(entry.Cell(7), "");
  EXPECT_EQ(entry.Cell(-1), "");
}

TEST(ProductListTest, DeletingShiftsPositionsButIdsStay) {
  ProductList list;
  const RowId a = list.Append(Entry("a"));
  const RowId b = list.Append(Entry("b"));
  const RowId c = list.Append(Entry("c"));
  // Id 0 means "no row": IdAt answers 0 for a position out of range.
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(list.Ids(), (std::vector<RowId>{a, b, c}));

  ASSERT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(a), -1);
  EXPECT_EQ(list.IndexOf(b), 0);
  EXPECT_EQ(list.IndexOf(c), 1);
  EXPECT_EQ(list.IdAt(1), c);
  EXPECT_EQ(list.IdAt(2), 0u);
  EXPECT_EQ(list.IdAt(-1), 0u);
  EXPECT_EQ(list.Row(1)->name, "c");
  EXPECT_FALSE(list.Row(2).has_value());
  EXPECT_FALSE(list.RowById(a).has_value());
  EXPECT_FALSE(list.RemoveAt(2));

  // A check that still holds the id of row b writes to b, now at position 0.
  EXPECT_TRUE(list.SetCell(b, kCurrentPriceColumn, "12.5"));
  EXPECT_EQ(list.Row(0)->currentPrice, "12.5");
}

TEST(ProductListTest, WritesToARemovedRowAreIgnoredAndTouchNoOtherRow) {
  ProductList list;
  const RowId a = list.Append(Entry("a"));
  list.Append(Entry("b"));
  const std::vector<ProductEntry> before = list.Rows();
  const RowId c = list.Append(Entry("c"));
  ASSERT_TRUE(list.RemoveAt(2));

  EXPECT_FALSE(list.SetCell(c, kCurrentPriceColumn, "1"));
  EXPECT_FALSE(list.SetCell(c, kDropMarkColumn, "x"));
  EXPECT_FALSE(list.SetMonitored(c, true));
  // Id 0 is never handed out, so a write through it fails.
  EXPECT_FALSE(list.SetCell(0, kNameColumn, "zero"));
  // kColumnCount is one past the last column and is rejected.
  EXPECT_FALSE(list.SetCell(a, kColumnCount, "bad column"));
  EXPECT_EQ(list.Rows(), before);

  // A new row never gets the id of a removed one, so the stale id stays dead.
  const RowId d = list.Append(Entry("d"));
  EXPECT_NE(d, c);
  EXPECT_FALSE(list.SetCell(c, kNameColumn, "stale"));
  EXPECT_EQ(list.Row(2)->name, "d");
}

TEST(ProductListTest, ReplaceAndClearGiveFreshIds) {
  ProductList list;
  const RowId a = list.Append(Entry("a"));
  // Replace gives every row a new id, so row a's id no longer finds anything.
  list.Replace({Entry("x"), Entry("y")});
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(a), -1);
  const std::vector<RowId> ids = list.Ids();
  EXPECT_NE(ids[0], a);
  EXPECT_NE(ids[1], a);
  EXPECT_FALSE(list.SetCell(a, kNameColumn, "gone"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Rows().empty());
  EXPECT_EQ(list.IndexOf(ids[0]), -1);
}

TEST(ProductListTest, CheckBoxCommands) {
  ProductList list;
  std::vector<RowId> ids;
  for (const char* name : {"1", "2", "3", "4"}) ids.push_back(list.Append(Entry(name)));
  list.SetMonitored(ids[0], true);
  list.SetMonitored(ids[2], true);
  // Rows 0 and 2 were checked; inverting unchecks them and checks rows 1 and 3.
  list.InvertMonitored();
  EXPECT_EQ(list.MonitoredIds(), (std::vector<RowId>{ids[1], ids[3]}));
  list.SetAllMonitored(true);
  EXPECT_EQ(list.MonitoredIds(), ids);
  list.SetAllMonitored(false);
  EXPECT_TRUE(list.MonitoredIds().empty());
}

TEST(ProductListTest, ListenerHearsEachChangeAfterItHappened) {
  ProductList list;
  RecordingListener listener(list);
  list.SetListener(&listener);

  const RowId a = list.Append(Entry("a"));
  const RowId b = list.Append(Entry("b"));
  list.SetCell(b, kCurrentPriceColumn, "9.5");
  list.SetCell(b, kCurrentPriceColumn, "9.5");  // no change, no event
  list.SetMonitored(a, true);
  list.SetMonitored(a, true);  // no change, no event
  // At this point a is checked and b is not, so the inversion gives "check 0 0" and then "check 1
  // 1".
  list.InvertMonitored();
  list.SetAllMonitored(true);  // only row a changes back
  list.RemoveAt(0);
  list.SetCell(a, kDropMarkColumn, "x");  // removed row: no event
  // Replace and Clear each send one reset carrying the new count, not one event per row.
  list.Replace({Entry("x"), Entry("y"), Entry("z")});
  list.Clear();

  EXPECT_EQ(listener.events, (std::vector<std::string>{
                                 "insert 0 a",
                                 "insert 1 b",
                                 "cell 1 3 9.5 9.5",
                                 "check 0 1",
                                 "check 0 0",
                                 "check 1 1",
                                 "check 0 1",
                                 "remove 0 -1",
                                 "reset 3",
                                 "reset 0",
                             }));

  // With no listener set, changes still happen but nothing is recorded.
  list.SetListener(nullptr);
  list.Append(Entry("quiet"));
  EXPECT_EQ(listener.events.size(), 10u);
}

// Lookups by identity go through an index of positions; after any mix of appends,
// deletes, clears and reloads it agrees with the rows themselves.
TEST(ProductListTest, LookupsByIdentityFollowEveryChange) {
  ProductList list;
  std::vector<RowId> everId;  // every id handed out, gone ones included
  // Fixed seed 13 makes the run repeatable. Per 100 draws: 55 append, 38 remove, 3 replace, 1
  // clear, 3 check and write a row.
  std::mt19937 random(13);
  int name = 0;
  for (int step = 0; step < 3000; ++step) {
    const unsigned action = random() % 100;
    if (action < 55) {
      everId.push_back(list.Append(Entry(std::to_string(name++))));
    } else if (action < 93) {
      if (list.Count() > 0) list.RemoveAt(static_cast<int>(random() % list.Count()));
    } else if (action < 96) {
      std::vector<ProductEntry> rows;
      for (unsigned k = random() % 30; k > 0; --k) rows.push_back(Entry(std::to_string(name++)));
      list.Replace(std::move(rows));
      for (const RowId id : list.Ids()) everId.push_back(id);
    } else if (action < 97) {
      list.Clear();
    } else if (list.Count() > 0) {
      const RowId id = list.IdAt(static_cast<int>(random() % list.Count()));
      list.SetMonitored(id, true);
      list.SetCell(id, kCurrentPriceColumn, "9.99");
    }
    // Every 50th step each id ever handed out is checked against a linear search of Ids().
    if (step % 50 != 0) continue;
    const std::vector<RowId> ids = list.Ids();
    const std::vector<ProductEntry> rows = list.Rows();
    for (const RowId id : everId) {
      const auto at = std::find(ids.begin(), ids.end(), id);
      const int expected = at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
      ASSERT_EQ(list.IndexOf(id), expected) << "step " << step << " id " << id;
      const std::optional<ProductEntry> row = list.RowById(id);
      ASSERT_EQ(row.has_value(), expected >= 0);
      if (row) {
        ASSERT_EQ(*row, rows[static_cast<std::size_t>(expected)]);
      }
      // A write to a row that is gone changes nothing.
      if (expected < 0) {
        ASSERT_FALSE(list.SetCell(id, kDropMarkColumn, "x"));
      }
    }
  }
}

// A list emptied from the front and refilled many times over keeps finding its rows, and
// never finds a row that is gone (the position table starts afresh behind the first row).
TEST(ProductListTest, LookupsHoldWhenMostIdsHandedOutAreGone) {
  ProductList list;
  std::vector<RowId> gone;
  for (int round = 0; round < 5; ++round) {
    std::vector<RowId> ids;
    // Each round appends 500 rows and removes all but the last three from the front, so those
    // three are named 497, 498 and 499.
    for (int i = 0; i < 500; ++i) ids.push_back(list.Append(Entry(std::to_string(i))));
    // All but the last three of this round go, from the front.
    while (list.Count() > 3) {
      gone.push_back(list.IdAt(0));
      ASSERT_TRUE(list.RemoveAt(0));
    }
    const std::vector<RowId> left = list.Ids();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(list.IndexOf(left[static_cast<std::size_t>(i)]), i) << round;
      ASSERT_EQ(list.RowById(left[static_cast<std::size_t>(i)])->name, std::to_string(497 + i));
    }
  }
  for (const RowId id : gone) ASSERT_EQ(list.IndexOf(id), -1) << id;
  // Neither id 0 nor an id far beyond any handed out is found.
  EXPECT_EQ(list.IndexOf(0), -1);
  EXPECT_EQ(list.IndexOf(1'000'000), -1);
}

// The rows given to Replace become the list where they are: a long list is never copied.
TEST(ProductListTest, ReplaceTakesTheRowsOverWithoutACopy) {
  std::vector<ProductEntry> rows;
  // Names are 40 characters, longer than a short-string buffer, so the name's data pointer
  // identifies its own heap allocation.
  for (int i = 0; i < 1000; ++i) rows.push_back(Entry(std::string(40, 'n') + std::to_string(i)));
  const ProductEntry* first = rows.data();
  const char* firstName = rows.front().name.data();
  ProductList list;
  list.Replace(std::move(rows));
  const ProductEntry* seen = nullptr;
  list.VisitRows([&](const ProductEntry& row) {
    if (!seen) seen = &row;
  });
  // The first row seen has the same address as the moved vector's first element, and its name the
  // same buffer, so neither was copied.
  EXPECT_EQ(seen, first);
  EXPECT_EQ(seen->name.data(), firstName);
  const RowId id = list.IdAt(999);
  bool read = false;
  EXPECT_TRUE(list.ReadRow(id, [&](const ProductEntry& row) {
    read = row.name == std::string(40, 'n') + "999";
  }));
  EXPECT_TRUE(read);
  list.RemoveAt(999);
  // For a removed row, ReadRow returns false and does not call the visitor.
  EXPECT_FALSE(list.ReadRow(id, [&](const ProductEntry&) { ADD_FAILURE(); }));
}

TEST(ProductListTest, ChecksWriteTheirOwnRowsWhileRowsAreDeleted) {
  ProductList list;
  std::vector<RowId> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(list.Append(Entry(std::to_string(i))));

  std::vector<std::thread> checks;
  for (int t = 0; t < 4; ++t) {
    // Thread t takes every fourth id starting at t. It reads each row's name and writes it into
    // that row's current price, 50 rounds over.
    checks.emplace_back([&list, &ids, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = t; i < ids.size(); i += 4) {
          if (auto row = list.RowById(ids[i])) {
            list.SetCell(ids[i], kCurrentPriceColumn, row->name);
          }
        }
      }
    });
  }
  // Positions shift after each removal: RemoveAt(0) drops "0" and moves "1" to position 0, then
  // RemoveAt(1) drops "2", and so on, so the even-named rows go.
  for (int i = 0; i < 20; ++i) list.RemoveAt(i);  // every second row goes
  for (std::thread& check : checks) check.join();

  ASSERT_EQ(list.Count(), 20);
  for (const RowId id : list.Ids()) {
    SCOPED_TRACE(id);
    const ProductEntry row = *list.RowById(id);
    // Only odd names are left, so the row at position p is named 2p+1.
    EXPECT_EQ(row.name, std::to_string(2 * list.IndexOf(id) + 1));
    // Every write a check made landed on the row it read, never on a neighbour.
    EXPECT_TRUE(row.currentPrice.empty() || row.currentPrice == row.name) << row.currentPrice;
  }
}

}  // namespace
}  // namespace korvelin
