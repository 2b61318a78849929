// The price check: the work for one product row on one monitoring tick.
// It fetches the row's page, cuts the price out, logs it, writes it into the row, marks the
// row when the price is at or below the target and, while monitoring runs, raises the alerts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/marketplace.h"
#include "monitor/monitor_context.h"
#include "monitor/price_markup.h"
#include "net/page_fetcher.h"
#include "products/product_list.h"

namespace korvelin {

// One unit of MonitorContext::RunningCheckCount, given back when the token is destroyed (or
// by Return()). Move-only; a moved-from token holds nothing. Holding the count through a
// token makes every way out of a check, early returns included, count down exactly once.
class RunningCheckToken {
 public:
  // Counts one check up unconditionally.
  static RunningCheckToken Take(const std::shared_ptr<MonitorContext>& context);
  // Counts one check up only while fewer than `bound` checks are counted; in one atomic step,
  // so concurrent callers never pass the bound. An empty token (held() false) when full.
  static RunningCheckToken TryTake(const std::shared_ptr<MonitorContext>& context, int bound);

  RunningCheckToken() = default;
  RunningCheckToken(RunningCheckToken&& other) noexcept;
  RunningCheckToken& operator=(RunningCheckToken&& other) noexcept;
  RunningCheckToken(const RunningCheckToken&) = delete;
  RunningCheckToken& operator=(const RunningCheckToken&) = delete;
  ~RunningCheckToken();

  bool held() const { return context_ != nullptr; }
  // Counts down now (once); later calls and the destructor do nothing.
  void Return();

 private:
  explicit RunningCheckToken(std::shared_ptr<MonitorContext> context);
  std::shared_ptr<MonitorContext> context_;
};

// The price text of a fetched page (UTF-8 body bytes): the page converted to code page 936,
// the text between "class=\"price\"" + PriceMarker and the next "<", then normalised by
// NormalisePriceText. Empty when the marker or the end is missing.
std::string PriceTextFromPage(std::string_view body, const Marketplace& marketplace);

// What one reply gives: the price, the markup family that gave it, or the cause when there is
// none. The reviews page is read with the marker rule first, then today's markup; a product
// page (`reviewsPage` false) with today's markup alone, since the marker rule finds the
// prices of other products there (carousels carry class="price").
struct PriceReading {
  std::string priceText;   // as logged and written; empty when there is none
  std::string markerText;  // the cut of the marker rule, normalised (may be blank)
  std::string family;      // "class=\"price\"" for the marker rule, else today's family
  NoPriceCause cause = NoPriceCause::kNone;
  long retryAfterSeconds = 0;  // a "slow down" reply's Retry-After
};
PriceReading ReadPricePage(std::string_view body, const Marketplace& marketplace,
                           bool reviewsPage = true);
// The reading of a whole reply: a transfer that failed gives kNoReply even when part of a
// body came, a body over the size limit kTooLarge; a page without a price that came with 503
// or 429 is the marketplace's "slow down" (kThrottled, with its Retry-After), a product page
// that came with 404 kNotFound; anything else as ReadPricePage reads the body.
PriceReading ReadReply(const FetchResult& reply, const Marketplace& marketplace, bool reviewsPage);

// Checks the row with identity `id` once, as the scheduler starts it, and returns once its
// first request is under way. The row is read on the calling thread; the pages are fetched
// on the transfer engine and read on the reader threads (WorkThreads::Readers), where the
// check logs, writes its row and records the price; only the alerts, which may wait for the
// desktop, the SMS gateway or the mail server, go to the alert threads. The row is read and
// written through its identity only: when the row is gone by the time of a write, that write
// is skipped and no other row is touched; a row already gone at the start is not checked at
// all, nor is a row of a marketplace that asked for a pause. `token` counts the check in
// RunningCheckCount (one is taken here when it holds none) and goes back when the check
// ends. `ended`, when given, is called once the check has done everything it will do, its
// alerts included, on whichever thread it ended.
//
// What the check asks for: the designed reviews page (with the time-out rule when "超时" is
// ticked, the limit then bounding the whole check), unless the marketplace sends anonymous
// visitors to sign-in (ReviewsDetour); then, when the reviews page gives no price and no
// cause that ends the check, the product page of today, as a desktop browser asks for it.
void StartCheck(const std::shared_ptr<MonitorContext>& context, RowId id,
                RunningCheckToken token = {}, std::function<void()> ended = {});

}  // namespace korvelin
