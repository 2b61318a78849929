/*
 * Checks a product's name, code and target price texts: whether each character has a code page 936
 * form, and whether a text would break a list line or fails the code and price rules. Both checks
 * walk the fields in that order and return the first problem found; an empty FieldProblem means
 * none.
 */
#include "products/product_fields.h"

#include "common/code_page.h"

namespace korvelin {

namespace {

bool HasLineBreak(std::string_view text) {
  return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

bool HasSeparator(std::string_view text) { return text.find("----") != std::string_view::npos; }

}  // namespace

// Walks one UTF-8 sequence at a time and returns the first byte that starts no valid sequence, or
// the first multi-byte character the encoder turns into "?"; single-byte characters are not
// tested, so a typed "?" is not taken as a failure. Empty means all are storable.
std::string FirstUnstorableCharacter(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t length = Utf8SequenceLength(utf8, i);
    if (length == 0) return std::string(utf8.substr(i, 1));
    if (length > 1) {
      // The encoder writes "?" for a character it has no form for.
      const std::string_view character = utf8.substr(i, length);
      if (Utf8ToAnsi(character) == "?") return std::string(character);
    }
    i += length;
  }
  return {};
}

FieldProblem CheckStorable(std::string_view name, std::string_view code, std::string_view price) {
  const std::pair<ProductField, std::string_view> fields[] = {
      {ProductField::Name, name}, {ProductField::Code, code}, {ProductField::TargetPrice, price}};
  for (const auto& [field, text] : fields) {
    std::string character = FirstUnstorableCharacter(text);
    if (!character.empty()) return {FieldFault::NotStorable, field, std::move(character)};
  }
  return {};
}

// The last comma or point becomes the decimal point and every other mark is dropped: "1.234,5" and
// "1,234.5" both give "1234.5"; a text with neither is returned unchanged.
std::string PriceWithPoint(std::string_view price) {
  const std::size_t mark = price.find_last_of(",.");
  if (mark == std::string_view::npos) return std::string(price);
  std::string result;
  result.reserve(price.size());
  for (std::size_t i = 0; i < price.size(); ++i) {
    if (i == mark) {
      result += '.';
    } else if (price[i] != ',' && price[i] != '.') {
      result += price[i];
    }
  }
  return result;
}

// Only digits and at most one point, with at least one digit: "7", "12." and ".5" pass; "", ".",
// "-3" and "1.2.3" fail.
bool IsPriceNumber(std::string_view price) {
  int digits = 0;
  int points = 0;
  for (const char c : price) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1;
}

FieldProblem CheckProductFields(std::string_view name, std::string_view code,
                                std::string_view price) {
  const std::pair<ProductField, std::string_view> fields[] = {
      {ProductField::Name, name}, {ProductField::Code, code}, {ProductField::TargetPrice, price}};
  for (const auto& [field, text] : fields) {
    // A line break or "----" in a field would split or misalign its saved list line, so these come
    // before the code and price rules.
    if (HasLineBreak(text)) return {FieldFault::LineBreak, field, {}};
    if (HasSeparator(text)) return {FieldFault::Separator, field, {}};
  }
  if (code.find_first_of("/:") != std::string_view::npos) {
    return {FieldFault::NotACode, ProductField::Code, {}};
  }
  if (!IsPriceNumber(price)) return {FieldFault::NotANumber, ProductField::TargetPrice, {}};
  return {};
}

}  // namespace korvelin
