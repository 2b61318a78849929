// korvelin-probe: what the price check makes of a page, for maintainers and bug reports.
//
//   korvelin-probe PAGE_FILE COUNTRY        read a saved page (plain or gzip-compressed)
//   korvelin-probe --fetch CODE COUNTRY     check the product once, as monitoring does, and
//                                           print the check's log entries
//
// COUNTRY is the country name as a product row carries it (UTF-8: 德国, 美国, ...). Prints the
// price text, the markup family that gave it, or the cause when there is none; for a saved
// page also what the reviews-page marker rule would read from it. Exit status 0 with a
// price, 1 without, 2 on wrong use.
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/code_page.h"
#include "common/gzip_file.h"
#include "monitor/marketplace.h"
#include "monitor/monitor_context.h"
#include "monitor/price_check.h"
#include "net/page_fetcher.h"

namespace {

using korvelin::NoPriceCause;

const char* CauseName(NoPriceCause cause) {
  switch (cause) {
    case NoPriceCause::kCaptcha:
      return "captcha (网站要求验证码)";
    case NoPriceCause::kUnavailable:
      return "unavailable (商品暂时无货)";
    case NoPriceCause::kNoPriceOnPage:
      return "no price on page (页面上没有价格)";
    case NoPriceCause::kNoReply:
      return "no reply (没有收到回复)";
    default:
      return "none";
  }
}

// The check's log entries, each as UTF-8 text.
class PrintedLog : public korvelin::ActivityLog {
 public:
  void Append(const std::string& entry) override {
    std::lock_guard lock(mutex_);
    std::cout << korvelin::AnsiToUtf8(entry) << std::flush;
  }

 private:
  std::mutex mutex_;
};

// No desktop: the probe raises no alert (every alert switch is off).
class NoDesktop : public korvelin::Desktop {
 public:
  void OpenAddress(const std::string&) override {}
  bool ShowTrayBalloon(const std::string&, const std::string&, korvelin::BalloonIcon,
                       int) override {
    return false;
  }
  void PlayAlarm(std::string_view) override {}
  bool IsMainWindowVisible() override { return false; }
  bool IsMainWindowMinimised() override { return false; }
  bool IsMainWindowActive() override { return false; }
  void ShowMessage(const std::string&, const std::string&) override {}
};

// One check of the product, as monitoring makes it; 0 when it logged a price.
int CheckOnce(const std::string& code, const std::string& country) {
  using namespace korvelin;
  InitHttp();
  auto context = std::make_shared<MonitorContext>();
  context->settings = std::make_shared<Settings>();
  for (Tick tick : {Tick::Sound, Tick::MailAlerts, Tick::OpenPage, Tick::Balloon, Tick::Sms})
    context->settings->SetTicked(tick, false);
  context->log = std::make_shared<PrintedLog>();
  context->products = std::make_shared<ProductList>();
  context->ledger = std::make_shared<AlertLedger>();
  context->desktop = std::make_shared<NoDesktop>();
  context->marketplaces = std::make_shared<const MarketplaceTable>();
  ProductEntry row;
  row.name = code;
  row.code = code;
  row.country = country;
  const RowId id = context->products->Append(row);
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  StartCheck(context, id, {}, [ended] { ended->set_value(); });
  done.wait();
  return context->products->RowById(id)->currentPrice.empty() ? 1 : 0;
}

int Report(const korvelin::PriceReading& reading) {
  if (reading.priceText.empty()) {
    std::cout << "price: (none)\ncause: " << CauseName(reading.cause) << "\n";
    return 1;
  }
  std::cout << "price: " << korvelin::AnsiToUtf8(reading.priceText)
            << "\nfamily: " << reading.family << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: korvelin-probe PAGE_FILE COUNTRY\n       korvelin-probe --fetch CODE COUNTRY\n";
  if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "--fetch")) {
    std::cerr << usage;
    return 2;
  }
  const korvelin::MarketplaceTable table;
  const std::string country = korvelin::Ansi(argv[argc - 1]);
  const korvelin::Marketplace& marketplace = table.MarketplaceFor(country);
  std::cout << "marketplace: " << korvelin::AnsiToUtf8(marketplace.CountryName) << "\n";
  if (argc == 4) return CheckOnce(argv[2], country);
  const std::optional<std::string> read = korvelin::ReadMaybeCompressedFile(argv[1]);
  if (!read) {
    std::cerr << "korvelin-probe: cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::string& page = *read;
  // A saved page is read both ways the check reads a reply: as the reviews page (the marker
  // rule, which counts only there) and as the product page (today's markup).
  const korvelin::PriceReading asReviews = korvelin::ReadPricePage(page, marketplace);
  std::cout << "marker rule (reviews page): "
            << (asReviews.family == "class=\"price\"" ? korvelin::AnsiToUtf8(asReviews.priceText)
                                                      : std::string("(none)"))
            << "\n";
  return Report(korvelin::ReadPricePage(page, marketplace, /*reviewsPage=*/false));
}
