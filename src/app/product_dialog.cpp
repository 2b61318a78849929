/*
 * Builds the dialog at fixed pixel positions, fills it from an existing row, and on confirmation
 * checks, normalizes and stores the four fields and, when a rule store is given, the alert rules.
 * Confirm refuses characters that code page 936 cannot hold, folds a pasted product page address
 * into a code and country, checks the normalized fields, and only then writes the rules and the
 * row. Closing without confirming resets ModifyMode, re-enables the list view and saves.
 */
#include "app/product_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QStringList>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <string>

#include "app/text_convert.h"
#include "common/code_page.h"
#include "common/text.h"
#include "history/price_history.h"
#include "monitor/alert_rules.h"
#include "monitor/marketplace.h"
#include "monitor/product_address.h"
#include "products/product_fields.h"

namespace korvelin {
namespace {

// The country list, in item order; the first one that equals a row's country is selected.
constexpr std::array<const char*, 9> kCountries = {"德国", "日本", "美国",   "加拿大", "英国",
                                                   "荷兰", "法国", "意大利", "中国"};

struct Place {
  int left, top, width, height;
};

// The height the rules part adds to the dialog.
constexpr int kRulesHeight = 80;

// Every widget gets its object name and fixed geometry here; the dialog does no layout of its own.
void Put(QWidget* widget, const char* name, Place place) {
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(place.left, place.top, place.width, place.height);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, Place place) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  Put(label, name, place);
  return label;
}

// The dialog's messages when it refuses the typed fields; the field is named by its label.
constexpr const char* kRefusalTitle = "信息：";
// Indexed by FieldProblem::field cast to int, so the order must stay name, code, price, the same
// order as the boxes in Refuse.
constexpr const char* kFieldNames[] = {"产品名称", "产品编码", "设定价格"};
constexpr const char* kNotStorableStart = "中的字符“";
constexpr const char* kNotStorableEnd = "无法存入产品列表文件，请删除或换用其他字符！";
constexpr const char* kSeparator = "中不能含有“----”（列表文件用它分隔各项），请修改！";
constexpr const char* kLineBreak = "中不能含有换行，请改成一行！";
constexpr const char* kNotANumber = "必须是数字（例如 12.99），请修改！";
constexpr const char* kNotACode =
    "只填产品编码（例如 B00D8V0972），或粘贴九个站点之一的产品页面地址！";

QString RefusalMessage(const FieldProblem& problem) {
  const QString field = QString::fromUtf8(kFieldNames[static_cast<int>(problem.field)]);
  switch (problem.fault) {
    case FieldFault::NotStorable: {
      const QString character = QString::fromUtf8(problem.character);
      // The character and its code point, so that an invisible one can be found too.
      const uint point = character.isEmpty() ? 0xFFFD : character.toUcs4().value(0);
      // Example: the character "€" gives point 0x20AC, padded to four hex digits and upper-cased
      // to "”（U+20AC）"; a point above 0xFFFF prints with more digits.
      const QString code =
          QStringLiteral("”（U+%1）").arg(point, 4, 16, QLatin1Char('0')).toUpper();
      return field + QString::fromUtf8(kNotStorableStart) + character + code +
             QString::fromUtf8(kNotStorableEnd);
    }
    case FieldFault::Separator:
      return field + QString::fromUtf8(kSeparator);
    case FieldFault::LineBreak:
      return field + QString::fromUtf8(kLineBreak);
    case FieldFault::NotANumber:
      return field + QString::fromUtf8(kNotANumber);
    case FieldFault::NotACode:
      return field + QString::fromUtf8(kNotACode);
    case FieldFault::None:
      break;
  }
  return {};
}

// The marketplaces whose product addresses the code box understands.
const MarketplaceTable& AddressTable() {
  // Built once, on the first call, and shared by every dialog afterwards.
  static const MarketplaceTable table;
  return table;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, Place place) {
  auto* edit = new QLineEdit(parent);
  Put(edit, name, place);
  return edit;
}

}  // namespace

// One counter for the whole program, atomic so other threads may read it; this file only ever sets
// it to 0, in Confirm after a modification and in reject.
std::atomic<int>& ModifyMode() {
  static std::atomic<int> modifyMode{0};
  return modifyMode;
}

ProductDialog::ProductDialog(std::shared_ptr<ProductList> list, RowId row,
                             std::function<void()> saveList, QWidget* listView, QWidget* parent,
                             std::shared_ptr<AlertRuleStore> rules)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      list_(std::move(list)),
      row_(row),
      saveList_(std::move(saveList)),
      listView_(listView),
      rules_(std::move(rules)) {
  setWindowTitle(QString::fromUtf8("加入一个产品"));
  // The designed size; BuildRules grows the height by kRulesHeight to 231.
  setFixedSize(465, 151);

  ProductDialogWidgets& w = widgets_;
  w.nameLabel = MakeLabel(this, "标签1", "产品名称", {49, 14, 56, 17});
  w.name = MakeEdit(this, "编辑框产品名称", {24, 37, 104, 32});
  w.codeLabel = MakeLabel(this, "标签2", "产品编码", {161, 14, 56, 17});
  w.code = MakeEdit(this, "编辑框产品编码", {136, 37, 104, 32});
  w.priceLabel = MakeLabel(this, "标签3", "设定价格", {275, 14, 56, 17});
  w.price = MakeEdit(this, "编辑框设定价格", {248, 37, 104, 32});
  w.countryLabel = MakeLabel(this, "标签4", "国  家", {378, 14, 42, 17});

  w.country = new QComboBox(this);
  w.country->setEditable(false);
  // Items are added in kCountries order, so an item's index equals its position in kCountries,
  // which FillFromRow and TakeProductAddress rely on.
  for (const char* country : kCountries) w.country->addItem(QString::fromUtf8(country));
  w.country->setCurrentIndex(0);
  Put(w.country, "组合框1", {362, 42, 70, 20});

  w.confirm = new QPushButton(QString::fromUtf8("确 定 加 入"), this);
  Put(w.confirm, "按钮1", {149, 81, 160, 29});
  // Enter confirms the dialog from any of its boxes.
  w.confirm->setDefault(true);
  connect(w.confirm, &QPushButton::clicked, this, &ProductDialog::Confirm);
  // A product page address pasted or typed into the code box becomes the code alone, and
  // the country list shows the address's marketplace.
  connect(w.code, &QLineEdit::textEdited, this, [this] { TakeProductAddress(); });

  // The rules part must exist before FillFromRow, which sets its boxes from the stored rule.
  if (rules_) BuildRules();
  if (row_ != 0) FillFromRow();
}

void ProductDialog::BuildRules() {
  setFixedSize(465, 151 + kRulesHeight);
  ProductDialogWidgets& w = widgets_;
  w.rulesGroup = new QGroupBox(QString::fromUtf8("提醒规则（不选则只按设定价格提醒）"), this);
  Put(w.rulesGroup, "分组框提醒规则", {12, 124, 441, kRulesHeight + 6});
  auto check = [&](const char* name, const char* caption, Place place) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), w.rulesGroup);
    Put(box, name, place);
    return box;
  };
  w.restock = check("选择框到货提醒", "到货提醒", {12, 22, 84, 22});
  w.drop = check("选择框降价提醒", "降价提醒", {112, 22, 84, 22});
  w.dropPercent = new QDoubleSpinBox(w.rulesGroup);
  Put(w.dropPercent, "编辑框降价百分比", {194, 22, 72, 22});
  w.dropPercent->setRange(1, 99);
  w.dropPercent->setDecimals(0);
  w.dropPercent->setSuffix(QStringLiteral("%"));
  w.dropPercent->setValue(10);
  w.low = check("选择框新低提醒", "新低提醒", {12, 52, 84, 22});
  w.lowDays = new QSpinBox(w.rulesGroup);
  Put(w.lowDays, "编辑框新低天数", {94, 52, 80, 22});
  // 0 is shown as "全部历史" and means the whole history, as AlertRulesText also reads it.
  w.lowDays->setRange(0, 3650);
  w.lowDays->setSuffix(QString::fromUtf8("天"));
  w.lowDays->setSpecialValueText(QString::fromUtf8("全部历史"));
  w.lowDays->setValue(kDefaultLowDays);
  w.rearm = check("选择框价格回升后再提醒", "价格回升后再提醒", {284, 22, 150, 22});
}

AlertRule ProductDialog::RulesFromBoxes(const std::optional<AlertRule>& before) const {
  const ProductDialogWidgets& w = widgets_;
  AlertRule rule;
  rule.restock = w.restock->isChecked();
  // An unchecked box leaves its option empty, whatever its spin box holds.
  if (w.drop->isChecked()) rule.dropPercent = w.dropPercent->value();
  if (w.low->isChecked()) rule.lowDays = w.lowDays->value();
  rule.rearm = w.rearm->isChecked();
  // setAt is left out of the comparison: a rule equal to `before` apart from it keeps the old
  // time, while any change, or no `before`, gets the current time.
  AlertRule unchanged = rule;
  unchanged.setAt = before ? before->setAt : 0;
  rule.setAt = before && unchanged == *before ? before->setAt : UnixMillisNow();
  return rule;
}

// Joins the set parts in a fixed order with "；"; example: restock, drop 10 and lowDays 0 give
// "到货提醒；降价提醒 10%；新低提醒 全部历史"; a rule with nothing set gives an empty string.
QString AlertRulesText(const AlertRule& rule) {
  QStringList parts;
  if (rule.restock) parts << QString::fromUtf8("到货提醒");
  if (rule.dropPercent) {
    parts << QString::fromUtf8("降价提醒 %1%").arg(*rule.dropPercent);
  }
  if (rule.lowDays) {
    parts << (*rule.lowDays > 0 ? QString::fromUtf8("新低提醒 %1天").arg(*rule.lowDays)
                                : QString::fromUtf8("新低提醒 全部历史"));
  }
  if (rule.rearm) parts << QString::fromUtf8("价格回升后再提醒");
  return parts.join(QString::fromUtf8("；"));
}

void ProductDialog::FillFromRow() {
  const std::optional<ProductEntry> entry = list_->RowById(row_);
  // A row that is gone leaves every box as it was built.
  if (!entry) return;
  widgets_.name->setText(ToQString(entry->name));
  widgets_.code->setText(ToQString(entry->code));
  widgets_.price->setText(ToQString(entry->targetPrice));
  for (int i = 0; i < static_cast<int>(kCountries.size()); ++i) {
    // The row holds code page 936 text, so the list names are converted before comparing; a
    // country not in the list leaves 德国 selected.
    if (entry->country == Ansi(kCountries[i])) {
      widgets_.country->setCurrentIndex(i);
      break;
    }
  }
  if (!rules_) return;
  // Remembered as they were when the dialog opened, so Confirm can tell whether the product was
  // moved to another code or country.
  ruleCode_ = entry->code;
  ruleCountry_ = entry->country;
  ruleBefore_ = rules_->Rule(entry->code, entry->country);
  if (!ruleBefore_) return;
  ProductDialogWidgets& w = widgets_;
  w.restock->setChecked(ruleBefore_->restock);
  w.drop->setChecked(ruleBefore_->dropPercent.has_value());
  if (ruleBefore_->dropPercent) w.dropPercent->setValue(*ruleBefore_->dropPercent);
  w.low->setChecked(ruleBefore_->lowDays.has_value());
  if (ruleBefore_->lowDays) w.lowDays->setValue(*ruleBefore_->lowDays);
  w.rearm->setChecked(ruleBefore_->rearm);
}

bool ProductDialog::TakeProductAddress() {
  // Runs on each user edit of the code box and again in Confirm; setText here raises no
  // textEdited, so it does not re-enter. Text that is no product page address leaves both boxes as
  // they are.
  const std::string typed = widgets_.code->text().trimmed().toStdString();
  const std::optional<ProductAddress> address = ParseProductAddress(typed, AddressTable());
  if (!address) return false;
  widgets_.code->setText(ToQString(address->code));
  for (int i = 0; i < static_cast<int>(kCountries.size()); ++i) {
    if (address->countryName == Ansi(kCountries[i])) widgets_.country->setCurrentIndex(i);
  }
  return true;
}

void ProductDialog::Refuse(const FieldProblem& problem) {
  QLineEdit* boxes[] = {widgets_.name, widgets_.code, widgets_.price};
  QLineEdit* box = boxes[static_cast<int>(problem.field)];
  // Owned by the dialog, so it shows above the dialog, which stays on top.
  QMessageBox message(QMessageBox::Information, QString::fromUtf8(kRefusalTitle),
                      RefusalMessage(problem), QMessageBox::Ok, this);
  message.setObjectName(QStringLiteral("产品对话框提示"));
  // Modal: the focus goes back to the refused box only after the message is closed, with its whole
  // text selected for retyping.
  message.exec();
  box->setFocus();
  box->selectAll();
}

void ProductDialog::Confirm() {
  // Checked before the texts become code page 936, which writes "?" for such a character.
  const FieldProblem unstorable =
      CheckStorable(widgets_.name->text().toStdString(), widgets_.code->text().toStdString(),
                    widgets_.price->text().toStdString());
  if (unstorable.fault != FieldFault::None) {
    Refuse(unstorable);
    return;
  }
  // The address is folded into a code before the fields are normalized, so a pasted page address
  // is stored as its code and country.
  TakeProductAddress();
  const std::string name = TrimSpaces(ToAnsi(widgets_.name->text()));
  const std::string code = RemoveSpaces(ToAnsi(widgets_.code->text()));
  const std::string price = PriceWithPoint(RemoveSpaces(ToAnsi(widgets_.price->text())));
  // The normalized texts are written back so the boxes show exactly what would be stored, also
  // when the dialog stays open.
  widgets_.name->setText(ToQString(name));
  widgets_.code->setText(ToQString(code));
  widgets_.price->setText(ToQString(price));
  // A field that is empty after normalizing ends Confirm silently; the dialog stays open and
  // nothing is stored.
  if (name.empty() || code.empty() || price.empty()) return;
  if (const FieldProblem problem = CheckProductFields(name, code, price);
      problem.fault != FieldFault::None) {
    Refuse(problem);
    return;
  }
  const std::string country = ToAnsi(widgets_.country->currentText());

  if (rules_) {
    // The rules go with the product's code and country; a product moved to another code or
    // country takes them along.
    const bool moved = row_ != 0 && (code != ruleCode_ || country != ruleCountry_);
    const std::optional<AlertRule> before = moved ? std::nullopt : ruleBefore_;
    const AlertRule rule = RulesFromBoxes(before);
    if (moved && ruleBefore_) rules_->SetRule(ruleCode_, ruleCountry_, AlertRule{});
    // An unmoved product that had a rule is written even with every box now unchecked, which
    // replaces it with an empty rule; a new product gets a rule only when something is checked.
    if (HasAnyRule(rule) || before) rules_->SetRule(code, country, rule);
  }

  if (row_ != 0) {
    // The row is addressed by its identity: when it was removed or replaced meanwhile,
    // every write is ignored and no other row is touched.
    list_->SetCell(row_, kNameColumn, name);
    list_->SetCell(row_, kCodeColumn, code);
    list_->SetCell(row_, kTargetPriceColumn, price);
    list_->SetCell(row_, kCountryColumn, country);
    QCoreApplication::processEvents();
    ModifyMode() = 0;
    if (listView_) listView_->setEnabled(true);
    saveList_();
  } else {
    ProductEntry entry;
    // Only the UI thread adds or removes rows, so the count cannot change before Append.
    entry.number = std::to_string(list_->Count() + 1);
    entry.name = name;
    entry.code = code;
    entry.targetPrice = price;
    entry.country = country;
    list_->Append(std::move(entry));
  }
  QCoreApplication::processEvents();
  accept();
}

void ProductDialog::reject() {
  // Runs on every close without confirming: the list is saved even when nothing changed, and
  // ModifyMode is reset whether adding or modifying.
  ModifyMode() = 0;
  QCoreApplication::processEvents();
  if (listView_) listView_->setEnabled(true);
  QCoreApplication::processEvents();
  saveList_();
  QCoreApplication::processEvents();
  QDialog::reject();
}

}  // namespace korvelin
