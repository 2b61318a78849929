/*
 * Keeps at most one chart window per product, keyed by code and country, as QPointers that turn
 * null once a window is deleted. The history's written batches are relayed to the UI thread
 * through the bridge, and only the windows of the products written read again.
 */
#include "app/price_charts.h"

#include "app/ui_bridge.h"

namespace korvelin {

PriceCharts::PriceCharts(std::shared_ptr<PriceHistory> history, QObject* parent,
                         std::shared_ptr<AlertRuleStore> rules)
    : QObject(parent),
      history_(std::move(history)),
      rules_(std::move(rules)),
      bridge_(std::make_shared<UiBridge>(this)) {
  if (history_) {
    // Called on the history's writer thread; the windows are redrawn on the UI thread.
    std::weak_ptr<UiBridge> weakBridge = bridge_;
    // The weak pointer lets a batch reported after the bridge is gone be dropped; the batch is
    // copied into the posted task, which calls RefreshProduct for each code and country in it.
    history_->SetListener([weakBridge, self = this](const PriceHistory::WrittenProducts& written) {
      if (const auto bridge = weakBridge.lock()) {
        bridge->Post([self, written] {
          for (const auto& [code, country] : written) self->RefreshProduct(code, country);
        });
      }
    });
  }
}

PriceCharts::~PriceCharts() {
  // The bridge is closed before the listener is cleared; the posted tasks hold this object only as
  // a raw pointer.
  bridge_->Close();
  if (history_) history_->SetListener(nullptr);
}

PriceChartWindow* PriceCharts::Open(const ChartedProduct& product) {
  if (PriceChartWindow* open = Find(product.code, product.country)) {
    open->show();
    open->raise();
    open->activateWindow();
    return open;
  }
  auto* window = new PriceChartWindow(history_, product, nullptr, rules_);
  // This also replaces an entry whose window was deleted, since Find returned null for it.
  windows_[{product.code, product.country}] = window;
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

PriceChartWindow* PriceCharts::Find(const std::string& code, const std::string& country) const {
  const auto found = windows_.find({code, country});
  return found == windows_.end() ? nullptr : found->second.data();
}

void PriceCharts::RefreshProduct(const std::string& code, const std::string& country) {
  if (PriceChartWindow* window = Find(code, country)) window->Refresh();
}

void PriceCharts::ProductEdited(const ChartedProduct& product) {
  if (PriceChartWindow* window = Find(product.code, product.country)) window->SetProduct(product);
}

void PriceCharts::RefreshAll() {
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (!it->second) {
      it = windows_.erase(it);
      continue;
    }
    it->second->Refresh();
    ++it;
  }
}

}  // namespace korvelin
