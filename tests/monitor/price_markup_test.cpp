/*
 * Tests how prices are read from marketplace pages. ReadPriceAmount and NormalisePriceText turn
 * written prices into dot-decimal text. ReadTodaysMarkup picks the buyable price by markup family
 * and names that family. ClassifyPageWithoutPrice and ReadProductPage tell why a page gave no
 * price. ReadPricePage is run over saved .gz pages. Pages are written as UTF-8 here and converted
 * with Utf8ToAnsi or Ansi before reading. Each saved page also goes through a full CheckOnce
 * against a fake marketplace, to check the log entries, the row and the order of requests.
 */
#include "monitor/price_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code_page.h"
#include "monitor/engine_test_context.h"
#include "monitor/price_check.h"
#include "support/fake_marketplace.h"
#include "support/saved_page.h"

namespace korvelin {
namespace {

using testing::CheckOnce;
using testing::MakeTestEngine;
using testing::SavedPage;
using testing::TestEngine;
using testing::TestRow;
using testing::WithoutStamp;

// The table is built once, on first use, and shared by every test in this file, so the returned
// reference stays valid. Country names go through Ansi before the lookup.
const Marketplace& MarketplaceOf(const char* country) {
  static const MarketplaceTable table;
  return table.MarketplaceFor(Ansi(country));
}

// ---------------------------------------------------------------------------------------
// Prices as the marketplaces write them.

struct AmountCase {
  const char* country;
  const char* written;  // UTF-8
  const char* amount;
};

// IsCommaDecimal picks each marketplace's rule. For example, "1 299,00 €" on a comma-decimal
// marketplace drops the grouping space and turns the comma into a dot, giving "1299.00". On a
// dot-decimal marketplace "1,299" gives "1299". A range yields its low end, text after the number
// is ignored, and text without digits yields "".
TEST(ReadPriceAmount, EveryWayAMarketplaceWritesAPrice) {
  const AmountCase cases[] = {
      {"美国", "$1,299.00", "1299.00"},
      {"美国", "$8.99", "8.99"},
      {"英国", "£13.53", "13.53"},
      {"德国", "EUR 39,99", "39.99"},
      {"德国", "12,00 €", "12.00"},
      {"法国", "8,00€", "8.00"},
      {"德国", "1.299,00 €", "1299.00"},
      {"法国", "1 299,00 €", "1299.00"},            // space
      {"法国", "1\u00a0299,00\u00a0€", "1299.00"},  // U+00A0
      {"法国", "1\u202f299,00\u202f€", "1299.00"},  // U+202F
      {"法国", "1&nbsp;299,00&nbsp;€", "1299.00"},  // as an entity
      {"意大利", "1.299", "1299"},                  // dot-grouped, no decimals
      {"意大利", "1.234.567,89", "1234567.89"},
      {"日本", "¥32,970", "32970"},
      {"日本", "￥1,980", "1980"},
      {"中国", "￥1,980", "1980"},
      {"加拿大", "CDN$ 24.99", "24.99"},
      {"加拿大", "CDN$&nbsp;1,024.99", "1024.99"},
      {"德国", "EUR 10,00 - EUR 20,00", "10.00"},  // a range reads its low end
      {"美国", "$10.99 - $15.99", "10.99"},
      {"美国", "$35.99 with 22 percent savings", "35.99"},
      {"美国", "1,299", "1299"},
      {"美国", "no digits", ""},
      {"德国", "", ""},
  };
  for (const AmountCase& c : cases) {
    const Marketplace& marketplace = MarketplaceOf(c.country);
    EXPECT_EQ(ReadPriceAmount(Ansi(c.written), IsCommaDecimal(marketplace)), c.amount)
        << c.country << " " << c.written;
  }
}

// The marker rule reads the same forms, and keeps what it always kept.
TEST(NormalisePriceText, GroupingSpacesAndDotGroupedWholeNumbers) {
  const AmountCase cases[] = {
      {"法国", "1 299,00", "1299.00"},
      {"法国", "1\u00a0299,00", "1299.00"},  // "?" after the conversion
      {"德国", "1.299", "1299"},
      {"德国", "12.50", "12.50"},  // a decimal dot stays
      {"德国", "1.299,00", "1299.00"},
      {"美国", "1 299.00", "1299.00"},
      {"加拿大", "5.00 ", "5.00 "},  // trailing spaces are no grouping
      {"美国", "abc", "abc"},
  };
  for (const AmountCase& c : cases) {
    // The written form is converted to ANSI first, as NormalisePriceText gets it from a page. A
    // trailing space is kept, while a space between digit groups is removed.
    EXPECT_EQ(NormalisePriceText(Utf8ToAnsi(c.written), MarketplaceOf(c.country)), c.amount)
        << c.country << " " << c.written;
  }
}

// ---------------------------------------------------------------------------------------
// The markup families, each with the prices around it that are not the price.

struct MarkupCase {
  const char* label;
  const char* country;
  std::string page;  // UTF-8
  const char* price;
  const char* family;
};

// A struck-through list price, which must never be taken as the price.
const std::string kStruckListPrice =
    "<span class=\"a-price a-text-price\" data-a-strike=\"true\"><span class=\"a-offscreen\">"
    "$99.00</span></span>";
// A price in a carousel of other products, which is likewise never the price.
const std::string kCarousel =
    "<div class=\"a-carousel\"><span class=\"a-price\"><span class=\"a-offscreen\">$1.00</span>"
    "</span></div>";

// The first case puts the carousel and the struck price ahead of priceToPay, and a per-unit price
// after it, so the reader has to skip all three. Other cases cover a blank a-offscreen falling
// back to aok-offscreen, a USED option ignored in favour of NEW, and a hidden value written with a
// decimal comma yielding no price at all.
std::vector<MarkupCase> MarkupCases() {
  return {
      {"priceToPay in the core block", "美国",
       kCarousel + "<div id=\"corePriceDisplay_desktop_feature_div\">" + kStruckListPrice +
           "<span class=\"a-price aok-align-center priceToPay\"><span class=\"a-offscreen\">"
           "$1,299.00</span><span aria-hidden=\"true\">$1,299.00</span></span>"
           "<span class=\"a-price a-text-price a-size-mini\"><span class=\"a-offscreen\">$6.24"
           "</span></span> / Pack)</div>",
       "1299.00", "priceToPay a-offscreen"},
      {"apexPriceToPay in apex_desktop", "德国",
       "<div id=\"apex_desktop\"><span class=\"a-price a-text-price a-size-medium "
       "apexPriceToPay\"><span class=\"a-offscreen\">1.299,00&nbsp;€</span></span>"
       "<span class=\"a-size-mini\">(EUR 23,05 / kg)</span></div>",
       "1299.00", "apexPriceToPay a-offscreen"},
      {"blank a-offscreen, readable aok-offscreen", "法国",
       "<div id=\"corePrice_feature_div\"><span class=\"aok-offscreen\"> 1 299,00 € </span>"
       "<span class=\"a-price priceToPay\"><span class=\"a-offscreen\"> </span>"
       "<span aria-hidden=\"true\"><span class=\"a-price-whole\">1 299<span "
       "class=\"a-price-decimal\">,</span></span><span class=\"a-price-fraction\">00</span>"
       "</span></span></div>",
       "1299.00", "priceToPay aok-offscreen"},
      {"only the visible parts", "日本",
       "<div id=\"corePrice_feature_div\"><span class=\"a-price priceToPay\"><span "
       "class=\"a-offscreen\"></span><span aria-hidden=\"true\"><span class=\"a-price-symbol\">"
       "￥</span><span class=\"a-price-whole\">32,970</span></span></span></div>",
       "32970", "priceToPay a-price-whole"},
      {"deal price before our price", "美国",
       "<span id=\"priceblock_ourprice\" class=\"a-text-strike\">$49.99</span>"
       "<span id=\"priceblock_dealprice\" class=\"a-size-medium a-color-price\">$29.99</span>",
       "29.99", "priceblock_dealprice"},
      {"our price, a range", "加拿大",
       "<span id=\"priceblock_ourprice\" class=\"a-size-medium a-color-price\">CDN$ 24.99 - "
       "CDN$ 35.99</span>",
       "24.99", "priceblock_ourprice"},
      {"buy box copy", "英国",
       "<span id=\"price_inside_buybox\" class=\"a-size-medium a-color-price\"> £13.53 </span>",
       "13.53", "price_inside_buybox"},
      {"new offer of a book, not the used one", "英国",
       "<div id=\"usedBuySection\"><span class=\"a-color-price offer-price\">£4.45</span></div>"
       "<div id=\"buyNewSection\"><span class=\"a-color-price offer-price\">£8.92</span></div>",
       "8.92", "buyNewSection offer-price"},
      {"Kindle price row", "美国",
       "<tr class=\"kindle-price\"><td>Kindle Price:</td><td class=\"a-color-price\">$9.99"
       "</td></tr>",
       "9.99", "kindle-price"},
      {"hidden input of the variation picker", "德国",
       "<input type=\"hidden\" id=\"twister-plus-price-data-price\" value=\"44.99\" />", "44.99",
       "twister-plus-price-data-price"},
      {"JSON buying options: NEW, never USED", "意大利",
       "<div data-a-state=\"x\">{\"desktop_buybox_group_1\":[{\"displayPrice\":\"12,00 €\","
       "\"priceAmount\":12.00,\"buyingOptionType\":\"USED\"},{\"displayPrice\":\"19,99 €\","
       "\"priceAmount\":19.99,\"buyingOptionType\":\"NEW\"}]}</div>",
       "19.99", "priceAmount"},
      // The hidden fields never win over a price the buy box shows: a comma-decimal page whose
      // hidden field dropped the decimal comma, and one whose hidden field is another offer's.
      {"hidden field without its decimal comma, shown price in the buy box", "德国",
       "<div id=\"desktop_buybox\"><div id=\"buybox\"><span class=\"a-price\" "
       "data-a-size=\"xl\"><span class=\"a-offscreen\">8,00&nbsp;€</span></span></div></div>"
       "<input type=\"hidden\" id=\"twister-plus-price-data-price\" value=\"800\" />",
       "8.00", "desktop_buybox a-price a-offscreen"},
      {"hidden field of another offer, the label of the price to pay", "法国",
       "<span id=\"apex-pricetopay-accessibility-label\" class=\"aok-offscreen\"> 379,99 € "
       "</span><input type=\"hidden\" id=\"twister-plus-price-data-price\" value=\"399.99\" />",
       "379.99", "apex-pricetopay label"},
      {"hidden field that agrees with the buy box", "意大利",
       "<div id=\"buybox\"><span class=\"a-price\"><span class=\"a-offscreen\">19,99 €</span>"
       "</span></div><input type=\"hidden\" id=\"twister-plus-price-data-price\" "
       "value=\"19.99\" />",
       "19.99", "twister-plus-price-data-price"},
      {"a hidden field written with a comma is not read as a machine number", "德国",
       "<input type=\"hidden\" id=\"twister-plus-price-data-price\" value=\"1.299,00\" />", "",
       ""},
      {"struck and carousel prices only", "美国", kCarousel + kStruckListPrice, "", ""},
  };
}

TEST(ReadTodaysMarkup, EachFamilyGivesTheBuyablePriceOnly) {
  for (const MarkupCase& c : MarkupCases()) {
    SCOPED_TRACE(c.label);
    // Each page goes through Utf8ToAnsi and is read with its case's marketplace; both the price
    // and the family must match.
    const MarkupPrice found = ReadTodaysMarkup(Utf8ToAnsi(c.page), MarketplaceOf(c.country));
    EXPECT_EQ(found.priceText, c.price);
    EXPECT_EQ(found.family, c.family);
  }
}

// The cases run from empty or blank pages (no reply), through captcha forms and texts, to
// availability blocks written in several languages.
TEST(ClassifyPageWithoutPrice, NamesEachCause) {
  const struct {
    std::string page;
    NoPriceCause cause;
  } cases[] = {
      {"", NoPriceCause::kNoReply},
      {" \r\n ", NoPriceCause::kNoReply},
      {"<form action=\"/errors/validateCaptcha\"></form>", NoPriceCause::kCaptcha},
      {"<h4>Type the characters you see in this image:</h4>", NoPriceCause::kCaptcha},
      {"<h4>Click the button below to continue shopping</h4>", NoPriceCause::kCaptcha},
      {"<img src=\"https://opfcaptcha-prod.s3.amazonaws.com/x.jpg\">", NoPriceCause::kCaptcha},
      {"<div id=\"outOfStock\"><span>x</span></div>", NoPriceCause::kUnavailable},
      {"<div id=\"availability\"><span>Currently unavailable.</span></div>",
       NoPriceCause::kUnavailable},
      {"<div id=\"availability\"><span>Derzeit nicht verfügbar.</span></div>",
       NoPriceCause::kUnavailable},
      {"<div id=\"availability\"><span>目前无货</span></div>", NoPriceCause::kUnavailable},
      {"<div id=\"availability\"><span>Actuellement indisponible.</span></div>",
       NoPriceCause::kUnavailable},
      {"<div id=\"availability\"><span>現在在庫切れです。</span></div>",
       NoPriceCause::kUnavailable},
      // The words alone, outside the availability block (a script, a review), are no verdict.
      {"<script>var s = 'Currently unavailable';</script>", NoPriceCause::kNoPriceOnPage},
      {"<html><body>Sign in</body></html>", NoPriceCause::kNoPriceOnPage},
  };
  for (const auto& c : cases) {
    // Every page is converted to ANSI before classification, including the one in Japanese script.
    EXPECT_EQ(ClassifyPageWithoutPrice(Utf8ToAnsi(c.page)), c.cause) << c.page;
  }
}

// The whole-page markers (captcha texts, the Kindle row, the "NEW" option) are looked for in
// one pass over the page, a block at a time: wherever a marker stands in a long page (at a
// block's start or end, across two blocks, in the last bytes), it is found.
TEST(ClassifyPageWithoutPrice, FindsMarkersAnywhereInALongPage) {
  const struct {
    std::string marker;
    NoPriceCause cause;
    std::string price;
  } cases[] = {
      {"<form action=\"/errors/validateCaptcha\">", NoPriceCause::kCaptcha, ""},
      {"<img src=\"https://opfcaptcha-prod.s3.amazonaws.com/x.jpg\">", NoPriceCause::kCaptcha, ""},
      {"<h4>Type the characters you see in this image:</h4>", NoPriceCause::kCaptcha, ""},
      {"<p>Enter the characters you see below</p>", NoPriceCause::kCaptcha, ""},
      {"<h4>Click the button below to continue shopping</h4>", NoPriceCause::kCaptcha, ""},
      {"<tr class=\"kindle-price\"><td class=\"a-color-price\">$9.99</td></tr>",
       NoPriceCause::kNone, "9.99"},
      {"<div>[{\"priceAmount\":19.99,\"buyingOptionType\":\"NEW\"}]</div>", NoPriceCause::kNone,
       "19.99"},
  };
  // A local table is enough here, since every case reads with one dot-decimal marketplace.
  const MarketplaceTable table;
  const Marketplace& usa = table.MarketplaceFor(Ansi("美国"));
  for (const auto& c : cases) {
    // The marker is placed after 0 to 4099 filler bytes and followed by 0 to 200 more. It
    // therefore starts at many offsets, including the very start, and ends in the page's last
    // bytes when nothing follows it.
    for (std::size_t before : {0u, 1u, 15u, 16u, 17u, 31u, 1000u, 4099u}) {
      for (std::size_t after : {0u, 1u, 17u, 200u}) {
        const std::string page =
            std::string(before, 'x') + Utf8ToAnsi(c.marker) + std::string(after, 'y');
        // ReadProductPage gives both results at once. Captcha markers give a captcha cause with no
        // price; the price-row and NEW-option markers give a price with cause kNone.
        const ProductPageReading reading = ReadProductPage(page, usa);
        EXPECT_EQ(reading.price.priceText, c.price) << c.marker << " " << before << " " << after;
        EXPECT_EQ(reading.cause, c.cause) << c.marker << " " << before << " " << after;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The saved pages: through the extraction, and through the real check against a fake
// marketplace whose reviews page sends the anonymous visitor to the sign-in page.

struct SavedPageCase {
  const char* file;
  const char* country;
  const char* price;  // empty: no price, `cause` says why
  NoPriceCause cause;
  const char* family;
  const char* causeEntry;  // UTF-8, after the name
};

// Each saved file is paired with the marketplace whose number rules read it, the expected price or
// cause, and the family that supplies the price.
const SavedPageCase kSavedPages[] = {
    {"us-2017-kindle-whole-truth.html.gz", "美国", "9.99", NoPriceCause::kNone, "kindle-price", ""},
    {"us-2017-sainsmart-relay.html.gz", "美国", "8.99", NoPriceCause::kNone, "priceblock_ourprice",
     ""},
    {"uk-2017-vegetable-perfection.html.gz", "英国", "13.53", NoPriceCause::kNone,
     "buyNewSection offer-price", ""},
    {"es-2017-conga-990.html.gz", "法国", "219.00", NoPriceCause::kNone, "priceblock_ourprice", ""},
    {"es-2019-conga-990.html.gz", "意大利", "225.00", NoPriceCause::kNone, "priceblock_ourprice",
     ""},
    {"us-2019-plaster-light.html.gz", "美国", "29.99", NoPriceCause::kNone, "priceblock_saleprice",
     ""},
    {"us-2021-gorilla-tape.html.gz", "美国", "12.48", NoPriceCause::kNone, "priceblock_ourprice",
     ""},
    {"us-2024-kindle-whole-truth.html.gz", "美国", "10.99", NoPriceCause::kNone, "kindle-price",
     ""},
    {"us-2024-sainsmart-relay.html.gz", "美国", "8.99", NoPriceCause::kNone,
     "priceToPay a-offscreen", ""},
    {"uk-2024-vegetable-perfection.html.gz", "英国", "", NoPriceCause::kNoPriceOnPage, "",
     " - 原因：页面上没有价格"},
    {"es-2024-windroid-880.html.gz", "法国", "", NoPriceCause::kNoPriceOnPage, "",
     " - 原因：页面上没有价格"},
    {"us-2025-instant-pot.html.gz", "美国", "99.95", NoPriceCause::kNone,
     "priceToPay aok-offscreen", ""},
    {"us-2026-charmast-power-bank.html.gz", "美国", "35.99", NoPriceCause::kNone,
     "priceToPay aok-offscreen", ""},
    {"us-2026-charmast-power-bank-first-capture.html.gz", "美国", "35.99", NoPriceCause::kNone,
     "priceToPay aok-offscreen", ""},
    {"de-2015-gastroback-kettle.html.gz", "德国", "109.00", NoPriceCause::kNone,
     "priceblock_ourprice", ""},
    {"de-2019-echo-input.html.gz", "德国", "39.99", NoPriceCause::kNone, "priceblock_ourprice", ""},
    {"de-2019-whey-protein-deal.html.gz", "德国", "8.99", NoPriceCause::kNone,
     "priceblock_dealprice", ""},
    {"de-2019-tiamats-wrath-book.html.gz", "德国", "12.99", NoPriceCause::kNone,
     "buyNewSection offer-price", ""},
    {"de-2019-argonauten-kindle.html.gz", "德国", "15.99", NoPriceCause::kNone, "kindle-price", ""},
    {"de-2019-winomo-hooks.html.gz", "德国", "14.99", NoPriceCause::kNone, "priceblock_ourprice",
     ""},
    {"br-2026-robot-check.html.gz", "美国", "", NoPriceCause::kCaptcha, "",
     " - 原因：网站要求验证码"},
    {"it-2026-out-of-stock.html.gz", "意大利", "", NoPriceCause::kUnavailable, "",
     " - 原因：商品暂时无货"},
};

// A fixture without state of its own; each instance gets one SavedPageCase through GetParam.
class SavedPageTest : public ::testing::TestWithParam<SavedPageCase> {};

TEST_P(SavedPageTest, ExtractionGivesThePriceOrTheCause) {
  const SavedPageCase& c = GetParam();
  const PriceReading reading =
      ReadPricePage(SavedPage(c.file), MarketplaceOf(c.country), /*reviewsPage=*/false);
  EXPECT_EQ(reading.priceText, c.price);
  EXPECT_EQ(reading.family, c.family);
  EXPECT_EQ(reading.cause, c.cause);
}

TEST_P(SavedPageTest, TheCheckLogsAndWritesIt) {
  const SavedPageCase& c = GetParam();
  testing::FakeMarketplace marketplace;
  ASSERT_TRUE(marketplace.Ok());
  // The fake serves the saved page only at the product path. Its reviews page sends the visitor to
  // sign-in, so the check reaches the product page second.
  marketplace.SetProductPage("B0SAVED", SavedPage(c.file));
  TestEngine engine = MakeTestEngine("127.0.0.1:" + std::to_string(marketplace.Port()));
  engine.settings().SetTicked(Tick::Balloon, false);
  // A target of 0 puts every price found above it, so a priced page logs only the check entry.
  ProductEntry row = TestRow("产品", "B0SAVED", "0", c.country);
  // "old" shows whether a page without a price left the row's price as it was.
  row.currentPrice = "old";
  const RowId id = engine.products().Append(row);

  CheckOnce(engine, id);

  const std::vector<std::string> entries = engine.log->Entries();
  ASSERT_GE(entries.size(), 1u);
  EXPECT_TRUE(
      WithoutStamp(entries[0])
          .starts_with("\r\n" + row.name + Ansi(" - 价格：") + c.price + " ---- " + Ansi("耗时:")))
      << AnsiToUtf8(entries[0]);
  // A non-empty expected price means the row must take it; otherwise the time-out and cause
  // entries follow the check entry.
  if (*c.price != '\0') {
    EXPECT_EQ(engine.products().RowById(id)->currentPrice, c.price);
    EXPECT_EQ(entries.size(), 1u);  // above the target of 0
  } else {
    EXPECT_EQ(engine.products().RowById(id)->currentPrice, "old");
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(WithoutStamp(entries[1]), "\r\n" + row.name + Ansi(" - 超时了！\r\n\r\n"));
    // The cause entry carries the case's UTF-8 text, converted to ANSI and followed by the entry's
    // closing "\r\n\r\n".
    EXPECT_EQ(WithoutStamp(entries[2]), "\r\n" + row.name + Ansi(c.causeEntry) + "\r\n\r\n");
  }
  // The reviews page sent the check to sign-in, which is not followed; then came the product
  // page.
  const auto requests = marketplace.Requests();
  // There are exactly two requests, in order: the reviews page first, then the product page, with
  // nothing fetched for the sign-in redirect.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine, "GET /product-reviews/B0SAVED HTTP/1.1");
  EXPECT_EQ(requests[1].requestLine, "GET /dp/B0SAVED HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(Pages, SavedPageTest, ::testing::ValuesIn(kSavedPages),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // The name stops at the first dot, so ".html.gz" is cut off; then every
                           // other non-alphanumeric byte becomes '_', so "a-b.html.gz" gives
                           // "a_b".
                           name = name.substr(0, name.find('.'));
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace korvelin
