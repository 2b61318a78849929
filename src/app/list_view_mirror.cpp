/*
 * ProductListModel keeps only a sorted vector of row ids and answers each data() call by locking
 * the weak list pointer and reading the row through ReadRow. ListViewMirror receives list notices
 * on any thread and sends them through UiBridge. Resets, removals and whole-column tick changes go
 * through Run. An insert made off the UI thread posts a full Rebuild. Cell and tick changes are
 * gathered in queued_ and drained by one PostBatch task. Every model call goes through the
 * QPointer model_, so once the view and its model are destroyed those calls do nothing.
 */
#include "app/list_view_mirror.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/text_convert.h"

namespace korvelin {

namespace {

// Draws the cell as usual, then its right and bottom grid lines.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The base paint comes first, so the grid lines land on top of the cell's background and
    // selection highlight.
    QStyledItemDelegate::paint(painter, option, index);
    // The painter is saved and restored so the grey pen does not stay set once this cell is done.
    painter->save();
    painter->setPen(QColor(0xD0, 0xD0, 0xD0));
    const QRect r = option.rect;
    // Only the right and bottom edges are drawn; a cell's left and top edges come from the cell to
    // its left and the cell above.
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
  }
};

}  // namespace

ProductListModel::ProductListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ProductListModel::SetList(std::weak_ptr<ProductList> list) { list_ = std::move(list); }

int ProductListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has rows, so any valid parent gets zero.
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int ProductListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
  // IdAt gives 0 for any out-of-range row, including an invalid index's -1, so id 0 means "no row"
  // here.
  const RowId id = IdAt(index.row());
  if (id == 0 || index.column() < 0 || index.column() >= kColumnCount) return {};
  // The id role is answered before the list is locked, so it works even after the list is gone.
  if (role == kRowIdRole) return QVariant::fromValue<qulonglong>(id);
  // Only column 0 has a check box; CheckStateRole on other columns falls through to the empty
  // return.
  const bool tick = role == Qt::CheckStateRole && index.column() == 0;
  if (role != Qt::DisplayRole && role != Qt::EditRole && !tick) return {};
  const auto list = list_.lock();
  if (!list) return {};
  QVariant value;
  // value stays an empty QVariant unless ReadRow calls back with the row.
  list->ReadRow(id, [&](const ProductEntry& row) {
    if (tick) {
      value = row.monitored ? Qt::Checked : Qt::Unchecked;
    } else {
      value = ToQString(row.Cell(index.column()));
    }
  });
  return value;
}

bool ProductListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const RowId id = IdAt(index.row());
  const auto list = list_.lock();
  // Only the column-0 check box can be written; everything else returns false without touching the
  // list.
  if (role != Qt::CheckStateRole || index.column() != 0 || id == 0 || !list) return false;
  // The list tells its listener, which shows the row again.
  return list->SetMonitored(id, value.toInt() == Qt::Checked);
}

Qt::ItemFlags ProductListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // The check box is column 0 only, matching data(). No ItemIsEditable is set, so text cells
  // cannot be edited.
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant ProductListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Column 0 has no caption because it holds only the check box.
  static const char* const kHeaders[kColumnCount] = {"",     "名称", "编码", "当前价格",
                                                     "设定价格", "国家", "降价"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumnCount) {
    return {};
  }
  return QString::fromUtf8(kHeaders[section]);
}

RowId ProductListModel::IdAt(int row) const {
  // Example: with ids_ = {3, 7, 9}, IdAt(1) is 7, while IdAt(3) and IdAt(-1) are 0.
  return row >= 0 && row < static_cast<int>(ids_.size()) ? ids_[static_cast<std::size_t>(row)]
                                                         : 0;
}

int ProductListModel::RowOf(RowId id) const {
  // The binary search needs ids_ ascending. With {3, 7, 9}, RowOf(7) is 1, and RowOf(8) lands on
  // 9, which does not match, so it gives -1.
  const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
  return it != ids_.end() && *it == id ? static_cast<int>(it - ids_.begin()) : -1;
}

void ProductListModel::Reset(std::vector<RowId> ids) {
  beginResetModel();
  ids_ = std::move(ids);
  endResetModel();
}

void ProductListModel::Insert(RowId id) {
  // A duplicate is ignored, so ids_ never holds an id twice.
  if (RowOf(id) >= 0) return;
  // Rows keep the list's order, which is the order of their ids.
  const auto row = static_cast<int>(std::lower_bound(ids_.begin(), ids_.end(), id) - ids_.begin());
  beginInsertRows({}, row, row);
  ids_.insert(ids_.begin() + row, id);
  endInsertRows();
}

void ProductListModel::Remove(RowId id) {
  const int row = RowOf(id);
  // An id the model never showed, or already removed, is ignored.
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  ids_.erase(ids_.begin() + row);
  endRemoveRows();
}

void ProductListModel::ShowRow(RowId id) {
  const int row = RowOf(id);
  if (row >= 0) emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void ProductListModel::ShowTicks() {
  // The view hears of the column once, not of each row: one notice per row costs the view
  // far more than the change itself.
  if (!ids_.empty()) {
    // Only CheckStateRole is named, so views refetch just the ticks. The guard keeps an empty
    // model from building index(-1, 0).
    emit dataChanged(index(0, 0), index(static_cast<int>(ids_.size()) - 1, 0),
                     {Qt::CheckStateRole});
  }
}

QTableView* CreateProductListView(QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setObjectName(QStringLiteral("超级列表框监控列表"));
  // The model is parented to the view, so it dies with it; ProductListModelOf finds it by casting
  // view->model().
  view->setModel(new ProductListModel(view));
  // A report list: no row headers, the column headers to the left, rows of one line of
  // text each. A table view keeps nothing per row but its height, so a list of a million
  // rows costs the view a few MiB.
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // A minimum of 1 lets the font-based default height below take effect even when it is small.
  view->verticalHeader()->setMinimumSectionSize(1);
  // The row height is the font height plus one pixel for the bottom grid line the delegate draws.
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 1);
  QHeaderView* header = view->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  const int widths[kColumnCount] = {48, 108, 108, 68, 68, 50, 38};
  for (int c = 0; c < kColumnCount; ++c) view->setColumnWidth(c, widths[c]);
  view->setShowGrid(false);  // the delegate draws the grid lines
  view->setWordWrap(false);
  view->setCornerButtonEnabled(false);
  view->setSortingEnabled(false);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With no editor, the check box still toggles through ItemIsUserCheckable and setData.
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setFrameStyle(QFrame::Box | QFrame::Plain);
  view->setLineWidth(1);
  view->setItemDelegate(new GridDelegate(view));
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  return view;
}

ProductListModel* ProductListModelOf(const QTableView* view) {
  return view ? qobject_cast<ProductListModel*>(view->model()) : nullptr;
}

ListViewMirror::ListViewMirror(std::shared_ptr<UiBridge> bridge,
                               std::weak_ptr<ProductList> products, QTableView* view)
    : bridge_(std::move(bridge)), products_(std::move(products)), model_(ProductListModelOf(view)) {
  if (model_) model_->SetList(products_);
  // Rebuild runs directly here, and it is UI-thread only, so the mirror must be constructed on the
  // UI thread.
  Rebuild();
}

ListViewMirror::~ListViewMirror() {
  // Detaching stops the list from calling the destroyed mirror; if the list is already gone, there
  // is nothing to detach.
  if (const auto products = products_.lock()) products->SetListener(nullptr);
}

void ListViewMirror::RowsReset() {
  bridge_->Run([this] { Rebuild(); });
}

void ListViewMirror::RowInserted(int, RowId id) {
  // Off the UI thread, a posted Rebuild reads the list's ids when it runs, so it reflects every
  // change made in between.
  if (bridge_->OnUiThread()) {
    Insert(id);
  } else {
    bridge_->Post([this] { Rebuild(); });
  }
}

void ListViewMirror::RowRemoved(int, RowId id) {
  bridge_->Run([this, id] { Remove(id); });
}

void ListViewMirror::SetRowEditedHook(std::function<void(RowId)> hook) {
  rowEdited_ = std::move(hook);
}

void ListViewMirror::CellChanged(RowId id, int column, const std::string&) {
  // Every cell change repaints the row. Only the name and target price also call the hook, and
  // always later, through Post.
  QueueRefresh(id);
  if ((column == kNameColumn || column == kTargetPriceColumn) && rowEdited_) {
    bridge_->Post([this, id] {
      // The hook is checked again because it may have been replaced by an empty function after the
      // task was posted.
      if (rowEdited_) rowEdited_(id);
    });
  }
}

void ListViewMirror::MonitoredChanged(RowId id, bool) { QueueRefresh(id); }

void ListViewMirror::QueueRefresh(RowId id) {
  if (bridge_->OnUiThread()) {
    RefreshRow(id);
    return;
  }
  bool first = false;
  {
    std::lock_guard lock(queuedMutex_);
    // Only the push into an empty queue posts a task; later ids ride on that task until
    // RefreshQueued empties queued_.
    first = queued_.empty();
    queued_.push_back(id);
  }
  // If PostBatch refuses, the queue is cleared so the next change finds it empty and posts again,
  // rather than waiting with no task to drain it.
  if (first && !bridge_->PostBatch([this] { RefreshQueued(); })) {
    std::lock_guard lock(queuedMutex_);
    queued_.clear();
  }
}

void ListViewMirror::RefreshQueued() {
  std::vector<RowId> ids;
  {
    std::lock_guard lock(queuedMutex_);
    // The swap takes the whole batch and leaves queued_ empty, so the next change on another
    // thread posts a fresh task.
    ids.swap(queued_);
  }
  // A row written twice meanwhile is shown once, with its current cells.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (RowId id : ids) RefreshRow(id);
}

void ListViewMirror::ManyMonitoredChanged(const std::vector<std::pair<RowId, bool>>&) {
  // The view reads the ticks from the list when it paints, so one notice for the column
  // shows them all, whichever thread changed them.
  bridge_->Run([this] {
    // The individual changes are not used; one column notice repaints every tick from the list.
    if (model_) model_->ShowTicks();
  });
}

int ListViewMirror::ViewRowOf(RowId id) const { return model_ ? model_->RowOf(id) : -1; }

void ListViewMirror::Rebuild() {
  if (!model_) return;
  const auto products = products_.lock();
  // A list that is gone leaves the view empty rather than holding stale rows.
  model_->Reset(products ? products->Ids() : std::vector<RowId>());
}

void ListViewMirror::Insert(RowId id) {
  if (model_) model_->Insert(id);
}

void ListViewMirror::Remove(RowId id) {
  if (model_) model_->Remove(id);
}

void ListViewMirror::RefreshRow(RowId id) {
  if (model_) model_->ShowRow(id);
}

}  // namespace korvelin
