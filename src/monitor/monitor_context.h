// Everything a check shares with the rest of the program. Checks run on the transfer engine
// and on detached threads and may outlive the window, so they hold this through a shared_ptr.
#pragma once

#include <atomic>
#include <memory>

#include "common/ports.h"
#include "common/settings.h"
#include "history/alert_rule_store.h"
#include "history/price_history.h"
#include "monitor/captcha_pause.h"
#include "monitor/check_end_signal.h"
#include "monitor/check_status.h"
#include "monitor/marketplace.h"
#include "monitor/reviews_detour.h"
#include "monitor/row_write_order.h"
#include "net/page_fetcher.h"
#include "notify/alert_ledger.h"
#include "notify/mail_notifier.h"
#include "notify/push_notifier.h"
#include "notify/sms_notifier.h"
#include "products/product_list.h"

namespace korvelin {

struct MonitorContext {
  std::shared_ptr<Settings> settings;
  std::shared_ptr<ActivityLog> log;
  std::shared_ptr<ProductList> products;
  std::shared_ptr<AlertLedger> ledger;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<const MarketplaceTable> marketplaces;
  std::shared_ptr<MailNotifier> mail;
  std::shared_ptr<SmsNotifier> sms;
  std::shared_ptr<PushNotifier> push;
  // Every price a check reads is recorded here; none when null.
  std::shared_ptr<PriceHistory> history;
  // The products' alert rules and what they remember (the same file); none when null: every
  // product alerts by its target alone.
  std::shared_ptr<AlertRuleStore> rules;

  std::atomic<int> MonitoringStopped{0};
  std::atomic<int> RunningCheckCount{0};
  // Rung whenever RunningCheckCount goes down, for a tick that waits for the bound to free.
  CheckEndSignal checkEnded;
  // Keeps an older check of a row from writing over a later-started one.
  RowWriteOrder rowWrites;
  // Per marketplace (by country name), shared by every check.
  CaptchaPause captchaPause;
  ReviewsDetour reviewsDetour;
  // The product pages' cookies, per host, apart from the reviews requests' stores.
  CookieJars productPageCookies;
  // What each row's last check found.
  CheckStatusBoard statuses;
};

}  // namespace korvelin
