// The list view 超级列表框监控列表 and what keeps it equal to the core ProductList.
//
// The view shows a ProductListModel: the ids of the rows in view order and nothing else;
// a cell's text and the check box are read from the list itself when the view paints them,
// so a list of a million rows is held once, by the list.
//
// ListViewMirror is the list's listener. Structural changes (reset, insert, remove) are made
// on the UI thread and reach the model at once; the ticks of a whole-list command reach the
// view as one change. Cell and tick changes may come from checks on other threads; they are
// handed to the UI thread, which tells the view the row changed (a row removed meanwhile is
// simply not found). A click on a row's check box writes the tick into the list.
//
// The list holds a plain pointer to its listener and checks may call it until the
// process ends, so the mirror belongs to the shared monitoring context, not to the window;
// it reaches the model only through the UI bridge.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ui_bridge.h"
#include "products/product_list.h"

namespace korvelin {

// The RowId of the row an index shows (toULongLong()), in every column; the list commands
// read it too.
constexpr int kRowIdRole = Qt::UserRole;

// The rows of the list as the view shows them (UI thread only).
class ProductListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ProductListModel(QObject* parent = nullptr);

  void SetList(std::weak_ptr<ProductList> list);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The check box of column 0: writes the tick into the list.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  RowId IdAt(int row) const;   // 0 out of range
  int RowOf(RowId id) const;   // -1 when the view shows no such row

  // The view's rows become `ids` (in list order).
  void Reset(std::vector<RowId> ids);
  // A row appended to the list or put back: its place follows from its id.
  void Insert(RowId id);
  void Remove(RowId id);
  // The row's cells or tick changed.
  void ShowRow(RowId id);
  // The ticks of every row may have changed.
  void ShowTicks();

 private:
  std::weak_ptr<ProductList> list_;
  std::vector<RowId> ids_;  // ascending, as the list's ids are along the list
};

// The list view itself, with its (empty) model: seven columns, check boxes, grid lines,
// whole-row single selection.
QTableView* CreateProductListView(QWidget* parent);
// The model the view was made with.
ProductListModel* ProductListModelOf(const QTableView* view);

class ListViewMirror : public ProductListListener {
 public:
  ListViewMirror(std::shared_ptr<UiBridge> bridge, std::weak_ptr<ProductList> products,
                 QTableView* view);
  ~ListViewMirror() override;

  void RowsReset() override;
  void RowInserted(int index, RowId id) override;
  void RowRemoved(int index, RowId id) override;
  void CellChanged(RowId id, int column, const std::string& text) override;
  void MonitoredChanged(RowId id, bool monitored) override;
  void ManyMonitoredChanged(const std::vector<std::pair<RowId, bool>>& changes) override;

  // The view's row showing the list row, or -1 (UI thread).
  int ViewRowOf(RowId id) const;
  // Called on the UI thread after a row's name or target price changed.
  void SetRowEditedHook(std::function<void(RowId)> hook);

 private:
  // UI thread only.
  void Rebuild();
  void Insert(RowId id);
  void Remove(RowId id);
  void RefreshRow(RowId id);

  // Rows whose cells or tick changed on other threads, waiting to be shown; the first one
  // into an empty list hands the UI thread one call that shows them all, so a busy monitor
  // wakes the UI thread once per batch, not once per cell.
  void QueueRefresh(RowId id);
  void RefreshQueued();
  std::mutex queuedMutex_;
  std::vector<RowId> queued_;

  std::shared_ptr<UiBridge> bridge_;
  std::weak_ptr<ProductList> products_;
  QPointer<ProductListModel> model_;
  std::function<void(RowId)> rowEdited_;
};

}  // namespace korvelin
