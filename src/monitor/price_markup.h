// Today's marketplace markup: the buyable price of a product page's main offer, read from the
// families of markup the marketplaces have used since 2017, and the reason a page holds no
// price. Everything here works on the page text after its conversion to code page 936 (the
// markup itself is ASCII, so it survives that conversion unchanged).
#pragma once

#include <string>
#include <string_view>

#include "monitor/marketplace.h"

namespace korvelin {

// Why a reply gave no price.
enum class NoPriceCause {
  kNone,           // a price was found
  kCaptcha,        // a captcha or robot-check page
  kUnavailable,    // a product page that says the item is unavailable
  kNoPriceOnPage,  // a page arrived, with no price on it
  kNoReply,        // no reply: connection failure, time-out, empty body
  kThrottled,      // the marketplace said "slow down" (503, 429)
  kTooLarge,       // the page passed the size limit
  kNotFound,       // the product page does not exist (404): most likely a wrong code
};

struct MarkupPrice {
  std::string priceText;  // "." as the decimal sign, no grouping ("1299.00"); empty if none
  std::string family;     // the markup family that gave it (ASCII), empty if none
};

// The price of the main offer by today's markup; empty when no family gives one.
MarkupPrice ReadTodaysMarkup(std::string_view pageText, const Marketplace& marketplace);

// Both at once, with one look at the page's ids: the price, or the cause when there is none.
struct ProductPageReading {
  MarkupPrice price;
  NoPriceCause cause = NoPriceCause::kNone;
};
ProductPageReading ReadProductPage(std::string_view pageText, const Marketplace& marketplace);

// The cause for a page that gave no price: kNoReply for an empty page, kCaptcha, kUnavailable
// or kNoPriceOnPage.
NoPriceCause ClassifyPageWithoutPrice(std::string_view pageText);

// Whether the page is the marketplace's sign-in page (where anonymous visitors of the
// reviews pages are sent): its form named "signIn", or a form posting to /ap/signin. The
// markers are ASCII, so the raw UTF-8 body and its code page 936 text read alike.
bool IsSignInPage(std::string_view pageText);

// A price text cut by the reviews-page marker rule, normalised: grouping spaces ("1 299,00";
// U+00A0 and U+202F read "?" after the conversion; the full-width space A1 A1) left out, and
// the comma rule of the marketplace. Every "," becomes the marketplace's CommaReplacement;
// where the comma is the decimal sign (replacement "."), the "." grouping thousands goes
// first, or "1.299,00" would read as 1.299: when the text holds a ",", every "." before the
// last "," is removed, then "," becomes "."; a first number grouped by dots without decimals
// ("1.299") is a whole number. So "1.299,00" gives "1299.00" and "54,99" gives "54.99". The
// result is what the check logs and writes into the row.
std::string NormalisePriceText(std::string priceText, const Marketplace& marketplace);

// A price as a marketplace writes it ("$1,299.00", "1.299,00 €", "1 299,00 €", "¥32,970",
// "CDN$ 24.99", "EUR 10,00 - EUR 20,00") read as an amount: the first number in the text,
// with "." as the decimal sign and no grouping ("1299.00", "32970", "10.00"). The decimal
// sign is the marketplace's (its CommaReplacement "." marks a comma-decimal marketplace); on
// such a marketplace a number grouped by dots without decimals ("1.299") is a whole number.
// Spaces, U+00A0 and U+202F (after the conversion "?"), and "&nbsp;"-like entities group
// thousands. Empty when the text holds no digit.
std::string ReadPriceAmount(std::string_view text, bool commaDecimal);

// Whether the marketplace writes a decimal comma.
inline bool IsCommaDecimal(const Marketplace& marketplace) {
  return marketplace.CommaReplacement == ".";
}

}  // namespace korvelin
