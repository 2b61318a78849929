// The open price chart windows: one per product, opened from the list menu's "价格走势";
// a window reads anew when the history has written a price of its product, and takes the new
// name and target when its row is edited.
#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/price_chart_window.h"
#include "history/price_history.h"

namespace korvelin {

class UiBridge;

class PriceCharts : public QObject {
  Q_OBJECT

 public:
  // Listens to `history` (may be null) for written batches. `parent` owns this object; the
  // windows are top-level windows of their own, deleted when closed.
  // `rules`, when given: each chart marks the checks that alerted.
  PriceCharts(std::shared_ptr<PriceHistory> history, QObject* parent = nullptr,
              std::shared_ptr<AlertRuleStore> rules = nullptr);
  ~PriceCharts() override;

  // Shows the chart of the product, or raises it when it is open already.
  PriceChartWindow* Open(const ChartedProduct& product);
  // The open window of a product (code and country), or nullptr.
  PriceChartWindow* Find(const std::string& code, const std::string& country) const;

 public slots:
  // Every open window reads what was written since.
  void RefreshAll();
  // The window of the product, when open, reads what was written since.
  void RefreshProduct(const std::string& code, const std::string& country);
  // The product's row was edited ("修改"): its open window takes the name and target.
  void ProductEdited(const ChartedProduct& product);

 private:
  std::shared_ptr<PriceHistory> history_;
  std::shared_ptr<AlertRuleStore> rules_;
  std::shared_ptr<UiBridge> bridge_;
  std::map<std::pair<std::string, std::string>, QPointer<PriceChartWindow>> windows_;
};

}  // namespace korvelin
