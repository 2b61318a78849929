/*
 * Tests the product dialog in its add and modify modes through the list fixture: its controls and
 * their geometry, how typed fields are cleaned, and how confirming or closing changes and saves
 * the list. Add mode starts from the "按钮加入一个产品" button as a modal dialog, which the watcher's
 * expected callback fills in. Modify mode starts from the list menu's "修改" item and is not modal.
 * While it is open, the list view is disabled and ModifyMode reads 1 until the dialog ends. Most
 * tests finish by comparing the saved list file byte for byte.
 */
#include "app/product_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "list_test_fixture.h"

namespace korvelin::testing {
namespace {

using ProductDialogTest = ListCommandsFixture;

// Unlike the helper in the rules test, this one records a failure naming the control when it is
// missing, but it still returns null.
template <typename T>
T* Child(QWidget* dialog, const char* name) {
  T* child = dialog->findChild<T*>(Q(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QString BoxText(QWidget* dialog, const char* name) {
  return Child<QLineEdit>(dialog, name)->text();
}

// Types into the four fields and presses "确 定 加 入".
void FillAndConfirm(QWidget* dialog, const char* name, const char* code, const char* price,
                    int country) {
  // The country is picked by its index in the combo box, e.g. 5 is 荷兰 in the list checked below.
  Child<QLineEdit>(dialog, "编辑框产品名称")->setText(Q(name));
  Child<QLineEdit>(dialog, "编辑框产品编码")->setText(Q(code));
  Child<QLineEdit>(dialog, "编辑框设定价格")->setText(Q(price));
  Child<QComboBox>(dialog, "组合框1")->setCurrentIndex(country);
  Child<QPushButton>(dialog, "按钮1")->click();
}

// Only visible dialogs count, so a closed dialog that still exists as a widget is not listed.
std::vector<ProductDialog*> VisibleProductDialogs() {
  std::vector<ProductDialog*> dialogs;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<ProductDialog*>(widget); dialog && dialog->isVisible()) {
      dialogs.push_back(dialog);
    }
  }
  return dialogs;
}

TEST_F(ProductDialogTest, DialogHasItsControlsAtTheirPlaces) {
  // Row id 0 without a rule store gives the add dialog at 465×151, kept on top.
  ProductDialog dialog(
      list_, 0, [] {}, &View());
  EXPECT_EQ(dialog.windowTitle(), Q("加入一个产品"));
  EXPECT_EQ(dialog.size(), QSize(465, 151));
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);

  struct Control {
    const char* name;
    const char* text;  // nullptr: an edit box or the country list
    QRect place;
  };
  // Each control's geometry is checked exactly. Labels and the button are also checked by text,
  // and the edit boxes must start empty.
  for (const Control& c : {Control{"标签1", "产品名称", {49, 14, 56, 17}},
                           Control{"编辑框产品名称", nullptr, {24, 37, 104, 32}},
                           Control{"标签2", "产品编码", {161, 14, 56, 17}},
                           Control{"编辑框产品编码", nullptr, {136, 37, 104, 32}},
                           Control{"标签3", "设定价格", {275, 14, 56, 17}},
                           Control{"编辑框设定价格", nullptr, {248, 37, 104, 32}},
                           Control{"标签4", "国  家", {378, 14, 42, 17}},
                           Control{"组合框1", nullptr, {362, 42, 70, 20}},
                           Control{"按钮1", "确 定 加 入", {149, 81, 160, 29}}}) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Child<QWidget>(&dialog, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), c.place);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), Q(c.text));
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), Q(c.text));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      EXPECT_TRUE(edit->text().isEmpty());
    }
  }
  auto* countries = Child<QComboBox>(&dialog, "组合框1");
  EXPECT_FALSE(countries->isEditable());
  QStringList items;
  for (int i = 0; i < countries->count(); ++i) items << countries->itemText(i);
  // Nine countries in this fixed order; item 0 (德国) is selected by default.
  EXPECT_EQ(items, (QStringList{Q("德国"), Q("日本"), Q("美国"), Q("加拿大"), Q("英国"), Q("荷兰"),
                                Q("法国"), Q("意大利"), Q("中国")}));
  EXPECT_EQ(countries->currentIndex(), 0);
}

TEST_F(ProductDialogTest, AddCleansTheFieldsAppendsANumberedRowAndSaves) {
  // Rows numbered 1 and 3 after a deletion: the new row takes its position + 1, i.e. 3.
  list_->Replace(
      {Entry("1", "奶粉一", "B001", "10", "德国"), Entry("3", "奶粉三", "B003", "30", "美国")});
  // These are read after confirming, so they show the cleaned text written back into the boxes.
  QString shownName, shownCode, shownPrice;
  bool modal = false;
  // The callback runs when the modal dialog comes up, so it executes inside Click.
  watcher_.Expect([&](QWidget* widget) {
    auto* dialog = qobject_cast<ProductDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    modal = dialog->isModal();
    EXPECT_EQ(ModifyMode().load(), 0);
    EXPECT_EQ(Child<QComboBox>(dialog, "组合框1")->currentIndex(), 0);
    // The leading space and full-width space and the trailing spaces of the name are dropped, but
    // the inner space is kept, giving "宝宝 奶粉". All spaces are removed from the code (" B0 0X 9 "
    // becomes "B00X9") and from the price ("4 2.5 " becomes "42.5").
    FillAndConfirm(dialog, "　 宝宝 奶粉  ", " B0 0X 9 ", "4 2.5 ", 5);
    shownName = BoxText(dialog, "编辑框产品名称");
    shownCode = BoxText(dialog, "编辑框产品编码");
    shownPrice = BoxText(dialog, "编辑框设定价格");
  });

  Click("按钮加入一个产品");

  EXPECT_EQ(watcher_.Handled(), 1);
  EXPECT_TRUE(modal);
  EXPECT_EQ(shownName, Q("宝宝 奶粉"));
  EXPECT_EQ(shownCode, Q("B00X9"));
  EXPECT_EQ(shownPrice, Q("42.5"));
  ASSERT_EQ(list_->Count(), 3);
  EXPECT_EQ(*list_->Row(2), Entry("3", "宝宝 奶粉", "B00X9", "42.5", "荷兰"));
  EXPECT_TRUE(VisibleProductDialogs().empty());
  // Each saved line is name----code----price----country with CRLF, in Ansi encoding; the row
  // number and the other columns are not written.
  EXPECT_EQ(ListFile(), Ansi("奶粉一----B001----10----德国\r\n奶粉三----B003----30----美国\r\n"
                             "宝宝 奶粉----B00X9----42.5----荷兰\r\n"));
}

TEST_F(ProductDialogTest, AddWithAnEmptyFieldStaysOpenThenTheCloseBoxAddsNothingButSaves) {
  FillThree(*list_);
  bool stayedOpen = false;
  QString shownCode;
  watcher_.Expect([&](QWidget* widget) {
    // A code made only of ordinary and full-width spaces cleans to empty, so confirming leaves the
    // dialog open with an empty box.
    FillAndConfirm(widget, "奶粉", "  　 ", "12", 0);
    stayedOpen = widget->isVisible();
    shownCode = BoxText(widget, "编辑框产品编码");
    widget->close();  // the close box
  });

  Click("按钮加入一个产品");

  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(shownCode.isEmpty());
  EXPECT_EQ(list_->Count(), 3);
  EXPECT_TRUE(VisibleProductDialogs().empty());
  // Closing added nothing, yet the list file was still written.
  EXPECT_EQ(ListFile(), Ansi("奶粉一----B001----10----德国\r\n奶粉二----B002----20----日本\r\n"
                             "奶粉三----B003----30----美国\r\n"));
}

class ModifyTest : public ListCommandsFixture {
 protected:
  // Selects the row and chooses "修改" in the list menu; the dialog is not modal.
  ProductDialog* OpenModify(int index) {
    Select(index);
    RightClickList(RowCentre(index));
    ChooseMenuItem("修改");
    // Processing events lets the dialog come up before ModifyDialog is asked for it.
    QCoreApplication::processEvents();
    return commands_.ModifyDialog();
  }
  // Together these three checks mean modify mode is over: the flag is reset, the view is usable
  // again and no dialog remains visible.
  void ExpectModificationEnded() {
    EXPECT_EQ(ModifyMode().load(), 0);
    EXPECT_TRUE(View().isEnabled());
    EXPECT_TRUE(VisibleProductDialogs().empty());
  }
};

// Monitoring, the current price and the drop mark must survive the edit; only the four fields
// change, and the row number stays "2".
TEST_F(ModifyTest, ModifyWritesTheFieldsAndKeepsCheckPriceAndMark) {
  FillThree(*list_);
  const RowId id = list_->IdAt(1);
  list_->SetMonitored(id, true);
  list_->SetCell(id, kCurrentPriceColumn, "19.99");
  list_->SetCell(id, kDropMarkColumn, Ansi("√"));

  ProductDialog* dialog = OpenModify(1);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  // Not modal: there is no active modal widget, and while the list view is disabled the clear
  // button stays enabled.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(ModifyMode().load(), 1);
  EXPECT_FALSE(View().isEnabled());
  EXPECT_TRUE(window_.findChild<QPushButton*>(Q("按钮清空产品列表"))->isEnabled());
  EXPECT_EQ(BoxText(dialog, "编辑框产品名称"), Q("奶粉二"));
  EXPECT_EQ(BoxText(dialog, "编辑框产品编码"), Q("B002"));
  EXPECT_EQ(BoxText(dialog, "编辑框设定价格"), Q("20"));
  // 日本 is item 1.
  EXPECT_EQ(Child<QComboBox>(dialog, "组合框1")->currentIndex(), 1);

  FillAndConfirm(dialog, " 奶粉二号 ", "B0 02X", "1 5", 2);

  ProductEntry expected = Entry("2", "奶粉二号", "B002X", "15", "美国");
  expected.monitored = true;
  expected.currentPrice = "19.99";
  expected.dropMark = Ansi("√");
  EXPECT_EQ(list_->RowById(id), expected);
  EXPECT_EQ(Text(1, kNameColumn), Q("奶粉二号"));
  ExpectModificationEnded();
  EXPECT_EQ(ListFile(), Ansi("奶粉一----B001----10----德国\r\n奶粉二号----B002X----15----美国\r\n"
                             "奶粉三----B003----30----美国\r\n"));
}

// Only an exact match selects an item: "荷兰" gives 5 and "中国" gives 8. An unknown name, a trailing
// space or an empty country falls back to item 0, and confirming then saves 德国.
TEST_F(ModifyTest, CountryIsSelectedByExactMatchElseGermany) {
  struct Case {
    const char* country;
    int item;
    const char* saved;
  };
  for (const Case& c : {Case{"荷兰", 5, "荷兰"}, Case{"中国", 8, "中国"}, Case{"波兰", 0, "德国"},
                        Case{"日本 ", 0, "德国"}, Case{"", 0, "德国"}}) {
    SCOPED_TRACE(c.country);
    list_->Replace({Entry("1", "奶粉", "B001", "10", c.country)});
    ProductDialog* dialog = OpenModify(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Child<QComboBox>(dialog, "组合框1")->currentIndex(), c.item);
    Child<QPushButton>(dialog, "按钮1")->click();
    EXPECT_EQ(list_->Row(0)->country, Ansi(c.saved));
    EXPECT_EQ(ListFile(), Ansi("奶粉----B001----10----") + Ansi(c.saved) + "\r\n");
    ExpectModificationEnded();
    // Deferred deletes are run so this iteration's dialog is gone before the next OpenModify.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Closing discards the typed name; the rows are unchanged, but the list is still saved.
TEST_F(ModifyTest, CloseBoxLeavesTheRowAndSaves) {
  FillThree(*list_);
  const std::vector<ProductEntry> before = list_->Rows();
  ProductDialog* dialog = OpenModify(0);
  ASSERT_NE(dialog, nullptr);
  Child<QLineEdit>(dialog, "编辑框产品名称")->setText(Q("不要的"));

  dialog->close();

  EXPECT_EQ(list_->Rows(), before);
  ExpectModificationEnded();
  EXPECT_EQ(ListFile(), Ansi("奶粉一----B001----10----德国\r\n奶粉二----B002----20----日本\r\n"
                             "奶粉三----B003----30----美国\r\n"));
}

// While a modify dialog is open, the add button brings that dialog forward instead of opening a
// modal add dialog.
TEST_F(ModifyTest, AddWhileModifyingBringsTheOpenDialogForward) {
  FillThree(*list_);
  ProductDialog* dialog = OpenModify(2);
  ASSERT_NE(dialog, nullptr);

  Click("按钮加入一个产品");
  QCoreApplication::processEvents();

  EXPECT_EQ(watcher_.Unexpected(), 0);  // no second, modal dialog came up
  EXPECT_EQ(VisibleProductDialogs(), std::vector<ProductDialog*>{dialog});
  EXPECT_EQ(QApplication::activeWindow(), dialog);
  EXPECT_EQ(ModifyMode().load(), 1);
  EXPECT_EQ(list_->Count(), 3);
  EXPECT_EQ(ListFile(), "<none>");

  // The dialog still edits its row.
  FillAndConfirm(dialog, "奶粉三号", "B003", "30", 2);
  EXPECT_EQ(list_->Row(2)->name, Ansi("奶粉三号"));
  ExpectModificationEnded();
}

// The list is cleared or replaced by an import while row 1 is being edited. Confirming then
// changes no row but saves the current list: empty after clear, the two imported lines after
// import.
TEST_F(ModifyTest, ConfirmAfterTheRowWasReplacedChangesNoRowButSaves) {
  const std::string imported = PathIn("import.txt");
  ASSERT_TRUE(
      WriteFileBytes(imported, Ansi("新一----N001----1----英国\r\n新二----N002----2----法国\r\n")));
  struct Case {
    const char* command;
    std::string file;
  };
  for (const Case& c :
       {Case{"clear", ""},
        Case{"import", Ansi("新一----N001----1----英国\r\n新二----N002----2----法国\r\n")}}) {
    SCOPED_TRACE(c.command);
    FillThree(*list_);
    ProductDialog* dialog = OpenModify(1);
    ASSERT_NE(dialog, nullptr);
    if (std::string(c.command) == "clear") {
      BoxSeen question;
      // Clearing asks for confirmation first; the watcher answers Yes.
      watcher_.Expect(Press(QMessageBox::Yes, &question));
      Click("按钮清空产品列表");
    } else {
      ImportThroughDialog(imported);
    }
    const std::vector<ProductEntry> after = list_->Rows();

    FillAndConfirm(dialog, "改过的", "X1", "9", 3);

    EXPECT_EQ(list_->Rows(), after);
    ExpectModificationEnded();
    EXPECT_EQ(ListFile(), c.file);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace korvelin::testing
