#include "monitor/price_check.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "common/code_page.h"
#include "common/date_time.h"
#include "common/numbers.h"
#include "common/text.h"
#include "common/utilities.h"
#include "common/work_threads.h"
#include "monitor/alert_dispatch.h"
#include "monitor/alert_rules.h"
#include "monitor/monitor_texts.h"
#include "net/page_fetcher.h"

namespace korvelin {

namespace texts = monitor_texts;

RunningCheckToken::RunningCheckToken(std::shared_ptr<MonitorContext> context)
    : context_(std::move(context)) {}

RunningCheckToken RunningCheckToken::Take(const std::shared_ptr<MonitorContext>& context) {
  context->RunningCheckCount.fetch_add(1);
  return RunningCheckToken(context);
}

RunningCheckToken RunningCheckToken::TryTake(const std::shared_ptr<MonitorContext>& context,
                                             int bound) {
  int count = context->RunningCheckCount.load();
  while (count < bound) {
    if (context->RunningCheckCount.compare_exchange_weak(count, count + 1)) {
      return RunningCheckToken(context);
    }
  }
  return {};
}

RunningCheckToken::RunningCheckToken(RunningCheckToken&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)) {}

RunningCheckToken& RunningCheckToken::operator=(RunningCheckToken&& other) noexcept {
  if (this != &other) {
    Return();
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

RunningCheckToken::~RunningCheckToken() { Return(); }

void RunningCheckToken::Return() {
  if (context_) {
    context_->RunningCheckCount.fetch_sub(1);
    context_->checkEnded.Ring();
    context_.reset();
  }
}

namespace {

// Enters the per-thread component runtime for the life of the object.
class ComponentRuntimeBracket {
 public:
  ComponentRuntimeBracket() { EnterComponentRuntime(); }
  ~ComponentRuntimeBracket() { LeaveComponentRuntime(); }
  ComponentRuntimeBracket(const ComponentRuntimeBracket&) = delete;
  ComponentRuntimeBracket& operator=(const ComponentRuntimeBracket&) = delete;
};

// Where the marketplaces send anonymous visitors of the reviews pages.
constexpr const char* kSignInPath = "/ap/signin";

std::string CutPriceText(std::string_view pageText, const Marketplace& marketplace) {
  return NormalisePriceText(
      TextBetween(pageText, texts::PriceAttribute() + marketplace.PriceMarker, texts::PriceEnd()),
      marketplace);
}

const std::string& CauseText(NoPriceCause cause) {
  switch (cause) {
    case NoPriceCause::kCaptcha:
      return texts::CauseCaptcha();
    case NoPriceCause::kUnavailable:
      return texts::CauseUnavailable();
    case NoPriceCause::kNoReply:
      return texts::CauseNoReply();
    case NoPriceCause::kThrottled:
      return texts::CauseThrottled();
    case NoPriceCause::kTooLarge:
      return texts::CauseTooLarge();
    case NoPriceCause::kNotFound:
      return texts::CauseNotFound();
    default:
      return texts::CauseNoPriceOnPage();
  }
}

// The limit of the time-out rule in milliseconds: T for 1 s or more, none (0) for -1, else
// 15 s.
long TimeoutMilliseconds(int seconds) {
  if (seconds == -1) return 0;
  if (seconds >= 1) return std::min<long>(seconds, 2147483L) * 1000L;
  return 15000L;
}

// One check of one row, from the reading of the row to its alerts.
struct CheckRun {
  std::shared_ptr<MonitorContext> context;
  RowId id = 0;
  RunningCheckToken running;
  std::string name;
  std::string code;
  std::string targetText;
  std::string country;
  Marketplace marketplace;
  std::uint64_t check = 0;
  std::uint64_t ledgerGeneration = 0;
  std::chrono::steady_clock::time_point started;
  std::optional<int> timeoutSeconds;
  // The whole check's limit in milliseconds, from `started`; 0: none.
  long limitMs = 0;
  std::function<void()> ended;

  CheckRun() = default;
  CheckRun(const CheckRun&) = delete;
  CheckRun& operator=(const CheckRun&) = delete;
  ~CheckRun() {
    running.Return();
    if (ended) ended();
  }

  // What is left of the whole check's limit: nullopt without a limit, 0 or less once it is
  // used up.
  std::optional<long> RemainingMs() const {
    if (limitMs <= 0) return std::nullopt;
    return limitMs - static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count());
  }
  // A request's limits cut to what is left of the check's.
  void Bound(HttpRequest& request) const {
    const std::optional<long> left = RemainingMs();
    if (!left) return;
    const long ms = std::max(*left, 1L);
    request.deadlineMs = request.deadlineMs > 0 ? std::min(request.deadlineMs, ms) : ms;
    if (request.connectMs > ms) request.connectMs = ms;
  }
};

// The start of a check: the row read, the marketplace's pause asked. Null when there is
// nothing to fetch: the row is gone, or its marketplace is paused.
std::shared_ptr<CheckRun> BeginCheck(const std::shared_ptr<MonitorContext>& context, RowId id,
                                     RunningCheckToken token, std::function<void()>& ended) {
  // The count covers the whole check, whoever took it.
  RunningCheckToken running = token.held() ? std::move(token) : RunningCheckToken::Take(context);
  const std::optional<ProductEntry> row = context->products->RowById(id);
  if (!row) return nullptr;  // deleted before the check began: nothing to check or write
  const Marketplace& marketplace = context->marketplaces->MarketplaceFor(row->country);
  // After a captcha or a "slow down" the marketplace is left alone for a while: no request.
  if (context->captchaPause.Paused(marketplace.CountryName)) return nullptr;

  auto run = std::make_shared<CheckRun>();
  run->context = context;
  run->id = id;
  run->running = std::move(running);
  run->name = row->name;
  run->code = row->code;
  run->targetText = row->targetPrice;
  run->country = row->country;
  run->marketplace = marketplace;
  run->check = context->rowWrites.Begin();
  run->ledgerGeneration = context->ledger->Generation();
  run->ended = std::move(ended);

  run->started = std::chrono::steady_clock::now();
  const Settings& settings = *context->settings;
  if (settings.IsTicked(Tick::Timeout)) {
    run->timeoutSeconds = TextToInt(settings.Text(Edit::Timeout));
    run->limitMs = TimeoutMilliseconds(*run->timeoutSeconds);
  }
  return run;
}

// The rules' part of a check of a product that has rules: their entries, what the product
// remembers, its wait in the ledger, the alert's mark. The names of the rules that fired when
// the alerts are due; nullopt when they are not.
std::optional<std::string> ApplyAlertRules(CheckRun& run, const AlertRule& rule,
                                           std::optional<double> price,
                                           const std::string& priceText, std::int64_t at) {
  MonitorContext& context = *run.context;
  AlertRuleStore& store = *context.rules;
  RuleHistory history;
  history.state = store.State(run.code, run.country);
  if (price) history.prices = store.Prices(run.code, run.country, LowWindowStart(rule, at), at);
  const RuleVerdict verdict =
      EvaluateAlertRules(rule, history, {at, price, TextToReal(run.targetText)});
  store.SetState(run.code, run.country, verdict.next);

  const std::string waitKey = run.name + texts::RearmKeySuffix();
  if (history.state && history.state->waiting && !verdict.next.waiting) {
    context.ledger->Release(waitKey);
  }
  if (verdict.fired.empty()) return std::nullopt;

  ActivityLog& log = *context.log;
  const std::string& name = run.name;
  std::vector<std::string> names;
  for (FiredRule fired : verdict.fired) {
    switch (fired) {
      case FiredRule::kTarget:
        names.push_back(texts::TargetRuleName());
        break;  // its entry is the designed one
      case FiredRule::kRestock:
        names.push_back(texts::RestockRuleName());
        log.Append(NowText() + "\r\n" + name + texts::RestockMiddle() + priceText + "\r\n\r\n");
        break;
      case FiredRule::kDrop:
        names.push_back(texts::DropRuleName());
        log.Append(NowText() + "\r\n" + name + texts::DropRuleMiddle() +
                   IntToText(verdict.dropPercent) + texts::DropRulePercent() + priceText +
                   texts::DropRuleLastOpen() + RealToText(verdict.dropReference) +
                   texts::DropRuleLastClose() + "\r\n\r\n");
        break;
      case FiredRule::kLow: {
        names.push_back(texts::LowRuleName());
        const int days = rule.lowDays.value_or(kDefaultLowDays);
        log.Append(NowText() + "\r\n" + name +
                   (days > 0 ? " - " + IntToText(days) + texts::LowDaysMiddle()
                             : texts::AllTimeLowMiddle()) +
                   priceText + "\r\n\r\n");
        break;
      }
    }
  }
  if (!verdict.Alerts()) return std::nullopt;  // waiting for the price to rise
  std::string joined;
  for (const std::string& one : names) {
    joined += (joined.empty() ? "" : texts::RuleNameSeparator()) + one;
  }
  store.AddAlert(run.code, run.country, at, price.value_or(0), joined);
  if (verdict.next.waiting) context.ledger->HoldUntil(waitKey, at + kRearmAfterMs);
  return joined;
}

// What the check does with its reading: the log entries, the row's cells, the price's
// record and the drop mark, and the product's alert rules. The alerts when they are due (they
// may wait for the desktop, the gateway and the mail server, so the caller raises them where
// waiting does no harm): the names of the rules that fired, empty for the target rule of a
// product without rules.
std::optional<std::string> ConcludeCheck(CheckRun& run, const PriceReading& reading) {
  MonitorContext& context = *run.context;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - run.started)
                           .count();
  const Marketplace& marketplace = run.marketplace;
  const std::string& name = run.name;

  ActivityLog& log = *context.log;
  const bool slowDown =
      reading.cause == NoPriceCause::kCaptcha || reading.cause == NoPriceCause::kThrottled;
  if (!slowDown && reading.cause != NoPriceCause::kNoReply) {
    context.captchaPause.OnOtherReply(marketplace.CountryName, run.started);
  }

  const std::string priceText = reading.priceText.empty() ? reading.markerText : reading.priceText;
  log.Append(NowText() + "\r\n" + name + texts::PriceLabel() + priceText + texts::ElapsedLabel() +
             IntToText(elapsed) + "\r\n\r\n");

  const std::int64_t now = UnixMillisNow();
  const std::string& cause = reading.priceText.empty() ? CauseText(reading.cause) : std::string();
  context.statuses.Record(run.id, {now, reading.priceText,
                                   cause.rfind(" - ", 0) == 0 ? cause.substr(3) : cause});
  // The rules are read at each check; a product without them goes the designed way.
  std::optional<AlertRule> rule;
  if (context.rules) rule = context.rules->Rule(run.code, run.country);
  if (rule && !HasAnyRule(*rule)) rule.reset();

  if (reading.priceText.empty()) {
    run.running.Return();
    log.Append(NowText() + "\r\n" + name + texts::NoPriceSuffix());
    log.Append(NowText() + "\r\n" + name + CauseText(reading.cause) + "\r\n\r\n");
    if (slowDown) {
      const int minutes =
          context.captchaPause.OnCaptcha(marketplace.CountryName, CaptchaPause::Clock::now(),
                                         std::chrono::seconds(reading.retryAfterSeconds));
      if (minutes > 0) {
        log.Append(NowText() + "\r\n" + marketplace.CountryName +
                   (reading.cause == NoPriceCause::kCaptcha ? texts::PauseMiddle()
                                                            : texts::ThrottlePauseMiddle()) +
                   IntToText(minutes) + texts::PauseEnd());
      }
    }
    // A check that reached no page says nothing of the product: a restock is only a product
    // seen without a price, then with one.
    if (rule && reading.cause != NoPriceCause::kNoReply && !slowDown) {
      ApplyAlertRules(run, *rule, std::nullopt, priceText, now);
    }
    return std::nullopt;
  }

  // Each write is left out once a later-started check of the row has written into it.
  ProductList& products = *context.products;
  RowWriteOrder& writes = context.rowWrites;
  writes.SetCell(products, run.id, run.check, kCurrentPriceColumn, priceText);
  const double price = TextToReal(priceText);
  if (context.history) {
    context.history->Record({now, run.code, run.country, price, priceText});
  }
  const double target = TextToReal(run.targetText);
  const bool reached = price - target <= 0.0000001;
  if (!reached) {
    writes.SetCell(products, run.id, run.check, kDropMarkColumn, std::string());
  } else {
    log.Append(NowText() + "\r\n" + name + texts::DropSuffix());
    writes.SetCell(products, run.id, run.check, kDropMarkColumn, texts::DropMark());
  }

  std::optional<std::string> alert;
  if (rule) {
    alert = ApplyAlertRules(run, *rule, price, priceText, now);
    // The target rule alone names no rule: its texts stay the designed ones.
    if (alert && *alert == texts::TargetRuleName()) alert = std::string();
  } else if (reached) {
    alert = std::string();
  }
  if (!alert || context.MonitoringStopped.load() != 0) return std::nullopt;  // stopped: none
  return alert;
}

// Runs `work` on a reader thread; without one, here.
void OnReader(std::function<void()> work) {
  if (!WorkThreads::Readers().Run(std::move(work))) work();
}

// The check's end, on a reader thread: its entries and writes, then its alerts on an alert
// thread.
void Conclude(const std::shared_ptr<CheckRun>& run, const PriceReading& reading) {
  std::optional<std::string> rules;
  {
    ComponentRuntimeBracket runtime;
    rules = ConcludeCheck(*run, reading);
  }
  if (!rules) return;
  std::function<void()> raise = [run, facts = AlertFacts{reading.priceText, run->targetText,
                                                         *rules}] {
    ComponentRuntimeBracket runtime;
    DispatchAlerts(run->context, run->name, run->code, run->marketplace, run->ledgerGeneration,
                   facts);
  };
  // Without a thread for them they are raised here, holding up this reader while they last.
  if (!WorkThreads::Alerts().Run(std::move(raise))) raise();
}

// The product page of today, as a desktop browser opens it, with the marketplace's own
// cookies. `markerText` is what the reviews page's marker rule read, for the check entry.
void AskProductPage(const std::shared_ptr<CheckRun>& run, std::string markerText) {
  const std::optional<long> left = run->RemainingMs();
  if (left && *left <= 0) {  // the limit is used up: no further request
    PriceReading reading;
    reading.markerText = std::move(markerText);
    reading.cause = NoPriceCause::kNoReply;
    Conclude(run, reading);
    return;
  }
  const std::string address = run->marketplace.TodayPageUrlPrefix + run->code;
  CookieJar& jar = run->context->productPageCookies.For(SplitUrl(address).host);
  HttpRequest request = BrowserNavigation(address, run->marketplace.AcceptLanguage, jar.Header());
  // As the internet API bounds a request without a time-out of its own.
  request.connectMs = 60000;
  request.lowSpeedSeconds = 60;
  request.deadlineMs = static_cast<long>(kWholeTransferDeadline.count());
  run->Bound(request);
  StartFetch(std::move(request),
             [run, &jar, markerText = std::move(markerText)](FetchResult reply) mutable {
               OnReader([run, &jar, markerText = std::move(markerText), reply = std::move(reply)] {
                 jar.Take(reply.replyHeaders);
                 PriceReading reading = ReadReply(reply, run->marketplace, /*reviewsPage=*/false);
                 reading.markerText = markerText;  // the marker rule's text is the reviews page's
                 Conclude(run, reading);
               });
             });
}

// The designed reviews page; a marketplace that sends the check to sign-in is asked for its
// product page instead, for this check and, for an hour, for every check.
void AskReviewsPage(const std::shared_ptr<CheckRun>& run) {
  const std::string address = run->marketplace.ReviewsUrlPrefix + run->code;
  HttpRequest request = run->timeoutSeconds ? RequestObjectRequest(address, *run->timeoutSeconds)
                                            : InternetApiRequest(address);
  request.stopRedirectTo = kSignInPath;
  run->Bound(request);
  StartFetch(std::move(request), [run](FetchResult reply) mutable {
    OnReader([run, reply = std::move(reply)] {
      ReviewsDetour& detour = run->context->reviewsDetour;
      const std::string& country = run->marketplace.CountryName;
      if (!reply.stoppedAt.empty() || (reply.Ok() && IsSignInPage(reply.body))) {
        detour.SentToSignIn(country);
        AskProductPage(run, {});
        return;
      }
      PriceReading reading = ReadReply(reply, run->marketplace, /*reviewsPage=*/true);
      // No reply, a robot check or a "slow down" says nothing of whether the reviews page is
      // served again: the next check may try.
      if (reading.cause == NoPriceCause::kNoReply || reading.cause == NoPriceCause::kCaptcha ||
          reading.cause == NoPriceCause::kThrottled) {
        detour.TryFailed(country);
      } else {
        detour.ReviewsPageServed(country);
      }
      const bool goOn =
          reading.priceText.empty() &&
          (reading.cause == NoPriceCause::kNoPriceOnPage ||
           reading.cause == NoPriceCause::kUnavailable || reading.cause == NoPriceCause::kNotFound);
      if (goOn) {
        AskProductPage(run, std::move(reading.markerText));
        return;
      }
      Conclude(run, reading);
    });
  });
}

}  // namespace

PriceReading ReadPricePage(std::string_view body, const Marketplace& marketplace,
                           bool reviewsPage) {
  PriceReading reading;
  // The body as text ends at its first zero byte (BytesToText), without a copy of the page.
  const std::string pageText = Utf8ToAnsi(body.substr(0, body.find('\0')));
  if (reviewsPage) reading.markerText = CutPriceText(pageText, marketplace);
  if (!RemoveSpaces(reading.markerText).empty()) {
    reading.priceText = reading.markerText;
    reading.family = texts::PriceAttribute();
    return reading;
  }
  ProductPageReading today = ReadProductPage(pageText, marketplace);
  reading.priceText = std::move(today.price.priceText);
  reading.family = std::move(today.price.family);
  reading.cause = today.cause;
  return reading;
}

PriceReading ReadReply(const FetchResult& reply, const Marketplace& marketplace, bool reviewsPage) {
  PriceReading reading;
  if (reply.tooLarge) {
    reading.cause = NoPriceCause::kTooLarge;
    return reading;
  }
  if (!reply.Ok()) {  // what came of a failed transfer is not read: it may be any part
    reading.cause = NoPriceCause::kNoReply;
    return reading;
  }
  reading = ReadPricePage(reply.body, marketplace, reviewsPage);
  if (!reading.priceText.empty()) return reading;
  if (reply.httpStatus == 503 || reply.httpStatus == 429) {
    reading.cause = NoPriceCause::kThrottled;
    reading.retryAfterSeconds = RetryAfterSeconds(reply.replyHeaders, UnixMillisNow() / 1000);
  } else if (reply.httpStatus == 404 && !reviewsPage) {
    reading.cause = NoPriceCause::kNotFound;
  }
  return reading;
}

std::string PriceTextFromPage(std::string_view body, const Marketplace& marketplace) {
  return CutPriceText(Utf8ToAnsi(BytesToText(body)), marketplace);
}

void StartCheck(const std::shared_ptr<MonitorContext>& context, RowId id, RunningCheckToken token,
                std::function<void()> ended) {
  std::shared_ptr<CheckRun> run;
  {
    ComponentRuntimeBracket runtime;
    run = BeginCheck(context, id, std::move(token), ended);
  }
  if (!run) {
    if (ended) ended();
    return;
  }
  if (context->reviewsDetour.AskReviewsPage(run->marketplace.CountryName)) {
    AskReviewsPage(run);
  } else {
    AskProductPage(run, {});
  }
}

}  // namespace korvelin
