// The list view follows the product list: columns and headers, rows inserted and removed on
// the UI thread, cell writes from check threads, and the user's ticks written back.
#include "app/list_view_mirror.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <thread>

#include "app/text_convert.h"
#include "list_view_probe.h"
#include "common/code_page.h"

namespace korvelin {
namespace {

// Builds a ProductEntry whose number and name vary while code, target price and country are the
// same for every row, so the tests tell rows apart by the name in column 1. Name and country are
// passed through Ansi, yet the expectations compare the cells with UTF-8 QStrings, so the view is
// expected to show converted text.
ProductEntry Entry(const char* number, const char* name) {
  ProductEntry entry;
  entry.number = number;
  entry.name = Ansi(name);
  entry.code = "B00D8V0972";
  entry.targetPrice = "60";
  entry.country = Ansi("德国");
  return entry;
}

// Wires one product list, one UiBridge and one ListViewMirror to a list view built inside a plain
// host widget, fresh for every test.
class ListViewMirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = CreateProductListView(&host);
    bridge = std::make_shared<UiBridge>(&host);
    products = std::make_shared<ProductList>();
    mirror = std::make_unique<ListViewMirror>(bridge, products, view);
    // The listener is set only after the mirror exists, so every Append, SetCell or RemoveAt a
    // test makes reaches the view through this mirror.
    products->SetListener(mirror.get());
  }
  void TearDown() override {
    // The mirror is destroyed first, then the bridge is closed; the list, bridge and host
    // themselves go when the fixture's members are destroyed.
    mirror.reset();
    bridge->Close();
  }

  // Declared first so it is destroyed last, after the mirror, list and bridge that refer to the
  // view created inside it.
  QWidget host;
  QTableView* view = nullptr;
  std::shared_ptr<UiBridge> bridge;
  std::shared_ptr<ProductList> products;
  std::unique_ptr<ListViewMirror> mirror;
};

// Checks the column layout: seven columns with fixed widths, and an empty header on column 0,
// which holds the row's check box.
TEST_F(ListViewMirrorTest, HasTheSevenColumnsAndTheirLook) {
  EXPECT_EQ(view->objectName(), QString::fromUtf8("超级列表框监控列表"));
  const char* headers[] = {"", "名称", "编码", "当前价格", "设定价格", "国家", "降价"};
  const int widths[] = {48, 108, 108, 68, 68, 50, 38};
  ASSERT_EQ(view->model()->columnCount(), 7);
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(),
              QString::fromUtf8(headers[c]))
        << c;
    EXPECT_EQ(view->columnWidth(c), widths[c]) << c;
  }
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
  // With sorting off, view row i stays list row i, which the row-index checks in the other tests
  // rely on.
  EXPECT_FALSE(view->isSortingEnabled());
  EXPECT_TRUE(view->verticalHeader()->isHidden());
}

TEST_F(ListViewMirrorTest, RowsFollowInsertRemoveAndReplace) {
  // Append returns the new row's RowId, which the view exposes on column 0 under kRowIdRole.
  const RowId a = products->Append(Entry("1", "爱他美1"));
  products->Append(Entry("2", "牛奶"));
  ASSERT_EQ(RowCount(view), 2);
  EXPECT_EQ(CellText(view, 0, 1), QString::fromUtf8("爱他美1"));
  EXPECT_EQ(CellText(view, 0, 5), QString::fromUtf8("德国"));
  EXPECT_EQ(RowTick(view, 0), Qt::Unchecked);
  EXPECT_EQ(RowIdAt(view, 0), a);
  const QModelIndex first = view->model()->index(0, 0);
  // Column 0 can be ticked but not edited, so a tick reaches the model only through
  // CheckStateRole.
  EXPECT_TRUE(first.flags() & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(first.flags() & Qt::ItemIsEditable);

  // RemoveAt works by position: removing row 0 moves 牛奶 up to row 0.
  products->RemoveAt(0);
  ASSERT_EQ(RowCount(view), 1);
  EXPECT_EQ(CellText(view, 0, 1), QString::fromUtf8("牛奶"));

  // Replace swaps in the whole list (3 rows here) and Clear empties it; the view follows both.
  products->Replace({Entry("1", "甲"), Entry("2", "乙"), Entry("3", "丙")});
  ASSERT_EQ(RowCount(view), 3);
  EXPECT_EQ(CellText(view, 2, 1), QString::fromUtf8("丙"));
  products->Clear();
  EXPECT_EQ(RowCount(view), 0);
}

TEST_F(ListViewMirrorTest, CellWritesFromWorkersArriveOnTheUiThread) {
  products->Append(Entry("1", "甲"));
  const RowId b = products->Append(Entry("2", "乙"));
  // The writes run on a worker and are joined before the dataChanged connection exists; this still
  // works because they are delivered on the UI thread, which only runs them once qWaitFor
  // processes events.
  std::thread([&] {
    products->SetCell(b, kCurrentPriceColumn, "54.99");
    products->SetCell(b, kDropMarkColumn, Ansi("√"));
  }).join();
  // The view hears of the change on the UI thread.
  int changedRow = -1;
  QObject::connect(view->model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& topLeft) { changedRow = topLeft.row(); });
  // Waits up to 5000 ms until a dataChanged for row 1 is seen; both writes were to row b, the
  // second row.
  EXPECT_TRUE(QTest::qWaitFor([&] { return changedRow == 1; }, 5000));
  EXPECT_EQ(CellText(view, 1, 6), QString::fromUtf8("√"));
  EXPECT_EQ(CellText(view, 1, 3), QString::fromUtf8("54.99"));
  // Row 0 was never written, and Entry sets no current price, so its cell stays empty.
  EXPECT_EQ(CellText(view, 0, 3), QString());
}

TEST_F(ListViewMirrorTest, AWriteForARemovedRowChangesNothing) {
  const RowId a = products->Append(Entry("1", "甲"));
  products->Append(Entry("2", "乙"));
  // The worker's write is queued; the row goes before the UI thread gets to it.
  std::thread([&] { products->SetCell(a, kCurrentPriceColumn, "1.00"); }).join();
  products->RemoveAt(0);
  QCoreApplication::processEvents();
  ASSERT_EQ(RowCount(view), 1);
  EXPECT_EQ(CellText(view, 0, 1), QString::fromUtf8("乙"));
  EXPECT_EQ(CellText(view, 0, 3), QString());
  // ViewRowOf gives -1 for an id that no longer has a row in the view.
  EXPECT_EQ(mirror->ViewRowOf(a), -1);
}

TEST_F(ListViewMirrorTest, TicksGoBothWays) {
  products->Append(Entry("1", "甲"));
  const RowId b = products->Append(Entry("2", "乙"));
  // The user ticks the second row's check box.
  EXPECT_TRUE(SetRowTick(view, 1, Qt::Checked));
  EXPECT_TRUE(products->RowById(b)->monitored);
  EXPECT_EQ(products->MonitoredIds(), std::vector<RowId>{b});
  // A list command inverts the ticks.
  products->InvertMonitored();
  EXPECT_EQ(RowTick(view, 0), Qt::Checked);
  EXPECT_EQ(RowTick(view, 1), Qt::Unchecked);
}

}  // namespace
}  // namespace korvelin
