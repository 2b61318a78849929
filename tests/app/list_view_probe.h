// Reading and working the list view 超级列表框监控列表 in tests, through its model as the
// view itself does: a row's texts, its check box, its selection.
#pragma once

#include <QItemSelectionModel>
#include <QTableView>

#include "app/list_view_mirror.h"

namespace korvelin {

inline int RowCount(const QTableView* view) { return view->model()->rowCount(); }

inline QString CellText(const QTableView* view, int row, int column) {
  return view->model()->index(row, column).data(Qt::DisplayRole).toString();
}

inline Qt::CheckState RowTick(const QTableView* view, int row) {
  return static_cast<Qt::CheckState>(
      view->model()->index(row, 0).data(Qt::CheckStateRole).toInt());
}

inline RowId RowIdAt(const QTableView* view, int row) {
  return view->model()->index(row, 0).data(kRowIdRole).toULongLong();
}

// What a click on the row's check box does: the view writes the new state into the model.
inline bool SetRowTick(QTableView* view, int row, Qt::CheckState state) {
  return view->model()->setData(view->model()->index(row, 0), state, Qt::CheckStateRole);
}

// Selects the row as a click does (a negative row clears the selection).
inline void SelectRow(QTableView* view, int row) {
  view->clearSelection();
  if (row < 0) return;
  view->selectionModel()->select(view->model()->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace korvelin
