#include "products/list_file.h"

#include <gtest/gtest.h>

#include <array>

#include <cctype>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "products/product_test_entry.h"

namespace korvelin {
namespace {

// 德国 in code page 936.
const std::string kGermany = "\xB5\xC2\xB9\xFA";

using testing::Entry;

TEST(ListFileTest, EncodesTheFourStoredColumnsOfEachRow) {
  ProductEntry first = Entry("7", "a b", "B00D8V0972", "60", kGermany);
  first.currentPrice = "54.99";
  first.dropMark = "x";
  first.monitored = true;
  const ProductEntry second = Entry("", "n", "", "1.5", "");
  EXPECT_EQ(EncodeProductList({first, second}),
            "a b----B00D8V0972----60----" + kGermany + "\r\nn--------1.5----\r\n");
  EXPECT_EQ(EncodeProductList({}), "");
}

TEST(ListFileTest, DefaultListTextIsTheSeventeenBuiltInLines) {
  const std::string expected = Ansi(
      "爱他美Pre----B00D8V08UK----60----德国\r\n"
      "爱他美1----B00D8V0972----60----德国\r\n"
      "爱他美2----B00D8V092W----38----德国\r\n"
      "爱他美3----B00D8V09FE----60----德国\r\n"
      "爱他美1+----B00BSNACII----60----德国\r\n"
      "爱他美2+----B00BSNAC9C----42----德国\r\n"
      "喜宝益生菌Pre----B004X0XATQ----42----德国\r\n"
      "喜宝益生菌1----B004X0XB3G----37----德国\r\n"
      "喜宝益生菌2----B004X0XBD6----60----德国\r\n"
      "喜宝益生菌3----B004X0X9TC----60----德国\r\n"
      "喜宝益生菌1+----B004X0XAFK----60----德国\r\n"
      "喜宝益生菌2+----B004X0XALE----60----德国\r\n"
      "喜宝有机Pre----B004X0XA6E----60----德国\r\n"
      "喜宝有机1----B003R7KV34----60----德国\r\n"
      "喜宝有机2----B0084CRNBA----60----德国\r\n"
      "喜宝有机3----B008V8YZMM----60----德国\r\n"
      "喜宝有机12----B007X2CL6E----60----德国");
  EXPECT_EQ(DefaultProductListText(), expected);
  // 爱他美 in code page 936, so the first line is checked without the converter.
  EXPECT_EQ(DefaultProductListText().substr(0, 11), "\xB0\xAE\xCB\xFB\xC3\xC0Pre--");

  const auto rows = ParseProductList(DefaultProductListText());
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 17u);
  for (std::size_t i = 0; i < rows->size(); ++i) {
    EXPECT_EQ((*rows)[i].number, std::to_string(i + 1));
    EXPECT_EQ((*rows)[i].country, kGermany);
    EXPECT_FALSE((*rows)[i].monitored);
  }
  EXPECT_EQ((*rows)[1], Entry("2", Ansi("爱他美1"), "B00D8V0972", "60", kGermany));
  EXPECT_EQ(EncodeProductList(*rows), expected + "\r\n");
}

struct ParseCase {
  const char* what;
  std::string text;
  std::vector<ProductEntry> rows;
};

class ParseProductListTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseProductListTest, GivesTheRowsOfTheText) {
  const auto rows = ParseProductList(GetParam().text);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, GetParam().rows);
}

const std::string kLine19 = "a----b----1----" + kGermany;  // the shortest full line
const std::string kLine18 = "a----b----1----DE1";
std::string kFullWidth() { return "\xA1\xA1"; }

INSTANTIATE_TEST_SUITE_P(
    ReaderRules, ParseProductListTest,
    ::testing::Values(
        ParseCase{"one line of 19 bytes", kLine19, {Entry("1", "a", "b", "1", kGermany)}},
        ParseCase{"a line of 18 bytes is skipped",
                  kLine18 + "\r\n" + kLine19,
                  {Entry("1", "a", "b", "1", kGermany)}},
        ParseCase{
            "final CR LF changes nothing",
            "name1----c1----60----" + kGermany + "\r\nname2----c2----7.5----US-X\r\n",
            {Entry("1", "name1", "c1", "60", kGermany), Entry("2", "name2", "c2", "7.5", "US-X")}},
        ParseCase{
            "empty lines do not leave gaps in the numbers",
            "\r\n\r\nname1----c1----60----" + kGermany +
                "\r\n\r\n\r\nshort\r\nname3----c3----30----" + kGermany + "\r\n\r\n",
            {Entry("1", "name1", "c1", "60", kGermany), Entry("2", "name3", "c3", "30", kGermany)}},
        ParseCase{"fields after the fourth are dropped",
                  "name----code----60----" + kGermany + "----extra----more",
                  {Entry("1", "name", "code", "60", kGermany)}},
        ParseCase{"a long line with fewer than four fields is skipped",
                  "a long name----code----60\r\nabcdefghijklmnopqrstuvwxyz----b\r\n" + kLine19,
                  {Entry("1", "a", "b", "1", kGermany)}},
        ParseCase{"an empty last field does not count",
                  "name----code----60----\r\n" + kLine19,
                  {Entry("1", "a", "b", "1", kGermany)}},
        ParseCase{"two separators in a row give an empty field",
                  "name--------60----" + kGermany,
                  {Entry("1", "name", "", "60", kGermany)}},
        ParseCase{"spaces inside the line stay part of the fields",
                  " name ----code ---- 60----" + kGermany + " ",
                  {Entry("1", " name ", "code ", " 60", kGermany + " ")}},
        ParseCase{"a lone LF or a lone CR ends a line as CR LF does",
                  "a----b----1----" + kGermany + "\nc----d----2----" + kGermany +
                      "\re----f----3----" + kGermany + "\r\n\n\r" + kLine19 + "\n",
                  {Entry("1", "a", "b", "1", kGermany), Entry("2", "c", "d", "2", kGermany),
                   Entry("3", "e", "f", "3", kGermany), Entry("4", "a", "b", "1", kGermany)}},
        ParseCase{"a line that would be saved shorter than 19 bytes is skipped",
                  "a----b----1----x----more than enough\r\n" + kLine19,
                  {Entry("1", "a", "b", "1", kGermany)}},
        ParseCase{"an empty fourth field skips the line",
                  "name----code----60--------note\r\n" + kLine19,
                  {Entry("1", "a", "b", "1", kGermany)}},
        ParseCase{"a separator starts only at a character",
                  // B9 2D: a lead byte pairs with the first "-"; the split comes one later.
                  "nam\xB9-----code----60----" + kGermany,
                  {Entry("1", "nam\xB9-", "code", "60", kGermany)}},
        ParseCase{"only short lines give an empty list", "a----b\r\nc----d", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(ListFileTest, TextWithoutSeparatorIsNoListText) {
  EXPECT_FALSE(ParseProductList("").has_value());
  EXPECT_FALSE(ParseProductList("a---b---c---d and more than nineteen bytes").has_value());
  EXPECT_FALSE(ParseProductList(Ansi("账号\r\n密码")).has_value());
  // A "----" that ends in a short line still makes the text a list text.
  const auto rows = ParseProductList("a----b");
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

TEST(ListFileTest, EncodedRowsParseBackToTheSameRows) {
  const std::vector<ProductEntry> rows = {
      Entry("1", Ansi("喜宝有机12"), "B007X2CL6E", "60", kGermany),
      Entry("2", "Baby milk 800g", "B00BSNAC9C", "42.5", Ansi("意大利")),
      Entry("3", Ansi("名　称"), "X", "1", Ansi("日本")),
  };
  const std::string text = EncodeProductList(rows);
  const auto parsed = ParseProductList(text);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, rows);
  EXPECT_EQ(EncodeProductList(*parsed), text);
}

// Five products as a Linux editor saves them: LF line ends, UTF-8.
const char* const kEditorList =
    "爱他美Pre----B00D8V08UK----60----德国\n"
    "爱他美1----B00D8V0972----60----德国\n"
    "喜宝有机1----B003R7KV34----60----德国\n"
    "Größe 2----B0084CRNBA----42.5----法国\n"
    "Hipp 3----B008V8YZMM----60----日本\n";

std::vector<ProductEntry> EditorRows() {
  return {Entry("1", Ansi("爱他美Pre"), "B00D8V08UK", "60", kGermany),
          Entry("2", Ansi("爱他美1"), "B00D8V0972", "60", kGermany),
          Entry("3", Ansi("喜宝有机1"), "B003R7KV34", "60", kGermany),
          // ö and ß have no code page 936 form
          Entry("4", "Gr??e 2", "B0084CRNBA", "42.5", Ansi("法国")),
          Entry("5", "Hipp 3", "B008V8YZMM", "60", Ansi("日本"))};
}

// The rows without what they keep of their file's Unicode text.
std::vector<ProductEntry> CodePageRows(std::vector<ProductEntry> rows) {
  for (ProductEntry& row : rows) row.unicodeFields.reset();
  return rows;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(ListFileTest, FilesAsEditorsWriteThemLoadToTheirRows) {
  const std::string utf8 = kEditorList;
  const std::string cp936 = Ansi(kEditorList);
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"UTF-8, LF", utf8},
      {"UTF-8 with a byte-order mark, LF", "\xEF\xBB\xBF" + utf8},
      {"UTF-8, CR LF", Replace(utf8, "\n", "\r\n")},
      {"UTF-8, lone CR, spaces around", "  \r" + Replace(utf8, "\n", "\r") + "  "},
      {"code page 936, LF", cp936},
      {"code page 936, CR LF", Replace(cp936, "\n", "\r\n")},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    const auto rows = ParseListFile(file.bytes);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(CodePageRows(*rows), EditorRows());
    bool unicode = false;
    const std::string saved = ListFileBytes(*rows, &unicode);
    if (StartsWith(file.what, "UTF-8")) {
      // ö and ß have no code page 936 form: the row keeps the file's text of that field, and
      // the list is saved as UTF-8 behind a byte-order mark, CR LF, so nothing is lost.
      ASSERT_TRUE((*rows)[3].unicodeFields);
      EXPECT_EQ(*(*rows)[3].unicodeFields,
                (std::array<std::string, 4>{"Größe 2", "", "", ""}));
      for (std::size_t k : {0u, 1u, 2u, 4u}) EXPECT_FALSE((*rows)[k].unicodeFields) << k;
      EXPECT_TRUE(unicode);
      EXPECT_EQ(saved, "\xEF\xBB\xBF" + Replace(utf8, "\n", "\r\n"));
      EXPECT_EQ(ParseListFile(saved), rows);
    } else {
      // Saved as the program writes lists: code page 936, CR LF.
      EXPECT_FALSE(unicode);
      EXPECT_EQ(saved, Replace(Ansi(kEditorList), "\n", "\r\n"));
      EXPECT_EQ(saved, EncodeProductList(EditorRows()));
    }
  }
}

// A field edited since it was read is saved as it is now; the others keep their characters.
TEST(ListFileTest, AnEditedFieldLosesWhatItKeptOfTheFile) {
  auto rows = ParseListFile("📦 Karton----B0BOX00001----9.5----德国\n✓ Haken----B0HOOK0001----3----法国\n");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].name, "? Karton");
  (*rows)[1].name = "Haken";  // typed anew in the product dialog
  bool unicode = false;
  EXPECT_EQ(ListFileBytes(*rows, &unicode),
            "\xEF\xBB\xBF📦 Karton----B0BOX00001----9.5----德国\r\n"
            "Haken----B0HOOK0001----3----法国\r\n");
  EXPECT_TRUE(unicode);
  // With no kept character left, the list goes back to code page 936.
  (*rows)[0].name = "Karton";
  EXPECT_EQ(ListFileBytes(*rows, &unicode), Ansi("Karton----B0BOX00001----9.5----德国\r\n"
                                                 "Haken----B0HOOK0001----3----法国\r\n"));
  EXPECT_FALSE(unicode);
}

TEST(ListFileTest, ListFileTextDecidesTheEncodingByTheBytes) {
  // ASCII alone is the same in both; a code page 936 text is not valid UTF-8.
  EXPECT_EQ(ListFileText("  a----b  "), "a----b");
  EXPECT_EQ(ListFileText(Ansi("  德国----b")), Ansi("德国----b"));
  EXPECT_EQ(ListFileText("德国----b"), Ansi("德国----b"));
  EXPECT_EQ(ListFileText("\xEF\xBB\xBF"
                         "a----b"),
            "a----b");
  // A byte-order mark decides even when the rest is not valid UTF-8: the bad byte is "?".
  EXPECT_EQ(ListFileText("\xEF\xBB\xBF"
                         "a\xFF----b"),
            "a?----b");
  // A NUL stays where it is (its line gives no row); a trailing full-width space is trimmed,
  // its look-alike inside a character is not (B9 A1 A1: 国's lead B9 pairs with the first A1).
  EXPECT_EQ(ListFileText(std::string("a----b\0c", 8)), std::string("a----b\0c", 8));
  EXPECT_EQ(ListFileText("a----b\xA1\xA1 "), "a----b");
  EXPECT_EQ(ListFileText("a----\xB9\xA1\xA1"), "a----\xB9\xA1\xA1");
  // Overlong forms and surrogates are no UTF-8: the bytes stay code page 936.
  EXPECT_EQ(ListFileText("a\xC0\xAF----b"), "a\xC0\xAF----b");
  EXPECT_EQ(ListFileText("a\xED\xA0\x80----b"), "a\xED\xA0\x80----b");
}

struct RoundTripCase {
  const char* what;
  std::string bytes;
};

class ListFileRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Every row the reader takes from a file comes back from the file the program saves.
TEST_P(ListFileRoundTripTest, SavedRowsLoadBackToTheSameRowsAndBytes) {
  const auto rows = ParseListFile(GetParam().bytes);
  ASSERT_TRUE(rows.has_value());
  ASSERT_FALSE(rows->empty());
  const std::string saved = ListFileBytes(*rows);
  const auto loaded = ParseListFile(saved);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, *rows);
  EXPECT_EQ(ListFileBytes(*loaded), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ListFileRoundTripTest,
    ::testing::Values(
        RoundTripCase{"five fields whose first four are short",
                      "a----b----1----x----a long fifth field\r\n" + kLine19 + "\r\n"},
        RoundTripCase{"an empty fourth field", "name----code----60--------note\r\n" + kLine19},
        RoundTripCase{"the first row's name starts with spaces after a short line",
                      "zz\r\n " + kFullWidth() + "name----code----60----" + kGermany},
        RoundTripCase{"a first name of spaces alone",
                      "zz\r\n  ----code----60----" + kGermany + "\r\n" + kLine19},
        RoundTripCase{"code page 936 bytes that read as UTF-8",
                      "\xC3\xA9\xC3\xA9----B00D8V0972----60----\xD3\xA2\xD3\xA2"},
        RoundTripCase{"code page 936 that starts like a byte-order mark",
                      "zz\r\n\xEF\xBB\xBF"
                      "A----B00D8V0972----60----" +
                          kGermany},
        RoundTripCase{"a lead byte before the separator",
                      "nam\xB9-----code----60----" + kGermany + "\n"},
        RoundTripCase{"a last line with a lone lead byte",
                      kLine19 + "\r\nname----code----60----x\xB9"},
        // The file is code page 936 (the bytes past its fourth field are no UTF-8), but
        // the rows it leaves read as UTF-8, and the pair 0x9C 0x16 names no character.
        RoundTripCase{"rows that read as UTF-8 once a field without UTF-8 is dropped",
                      "aA\x01"
                      "AIAAAAA\xEF\xBB\x9C\x16"
                      "AAAAAAAAAAA----AAAAAAAa--%3b--------c--------\x08\xFF\xFF\xFF"},
        // Code page 936 text that begins with the byte-order mark's bytes, and a country
        // whose lead byte 0xB9 takes a "-" of the separator as its second byte.
        RoundTripCase{"a pair that takes a dash in a text that starts like a byte-order mark",
                      "\xFA\r\n\xEF\xBB\xBF"
                      "Pre----B00D\x05V08UK----60----\xB5\xC2\xB9----\xB5\xC2\xB9\xFA"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(ListFileTest, ListFileBytesAreCodePage936UnlessTheyWouldReadAsUtf8) {
  const std::vector<ProductEntry> rows = {Entry("1", Ansi("喜宝"), "B1", "60", kGermany)};
  EXPECT_EQ(ListFileBytes(rows), EncodeProductList(rows));
  EXPECT_EQ(ListFileBytes(std::vector<ProductEntry>{}), "");
  // é é in UTF-8 is also a code page 936 text (two characters C3 A9): written as UTF-8
  // behind a byte-order mark, so that it still reads as those two characters.
  const std::vector<ProductEntry> ambiguous = {
      Entry("1", "\xC3\xA9", "B00D8V0972", "60", "\xD3\xA2\xD3\xA2")};
  const std::string bytes = ListFileBytes(ambiguous);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.substr(3), AnsiToUtf8(EncodeProductList(ambiguous)));
}

}  // namespace
}  // namespace korvelin

namespace korvelin {
namespace {

// The euro sign is the one byte 0x80 in code page 936: a name or price ending in it still
// splits at the separator after it, so the saved line reads back as it was written.
TEST(ListFileTest, EuroSignBeforeASeparatorSurvivesTheRoundTrip) {
  const std::vector<ProductEntry> rows = {
      testing::Entry("1", Ansi("爱他美Pre 20€"), "B00D8V08UK", Ansi("19,99€"), kGermany),
      testing::Entry("2", Ansi("€"), Ansi("€"), "60", Ansi("法国")),
  };
  const std::string text = EncodeProductList(rows);
  EXPECT_EQ(text,
            Ansi("爱他美Pre 20€----B00D8V08UK----19,99€----德国\r\n€----€----60----法国\r\n"));
  const std::optional<std::vector<ProductEntry>> back = ParseProductList(text);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].name, Ansi("爱他美Pre 20€"));
  EXPECT_EQ((*back)[0].code, "B00D8V08UK");
  EXPECT_EQ((*back)[0].targetPrice, Ansi("19,99€"));
  EXPECT_EQ((*back)[0].country, kGermany);
  EXPECT_EQ((*back)[1].name, "\x80");
  EXPECT_EQ((*back)[1].code, "\x80");
  EXPECT_EQ((*back)[1].country, Ansi("法国"));
}

}  // namespace
}  // namespace korvelin

namespace korvelin {
namespace {

// Which lines a list could not read: every line that is not blank and gave no row, a NUL
// spoiling its own line only.
TEST(ListFileTest, LinesThatGiveNoRowAreCountedAndANulSpoilsOnlyItsLine) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> codes;  // of the rows read
    std::size_t unreadable;
  };
  const std::string a = "甲商品----B0A1111111----60----德国";
  const std::string b = "乙商品----B0B2222222----70----法国";
  const Case cases[] = {
      {"all read", a + "\n" + b + "\n", {"B0A1111111", "B0B2222222"}, 0},
      {"blank lines are no loss", "\n  \n" + a + "\n\n\t\n" + b, {"B0A1111111", "B0B2222222"}, 0},
      {"the country missing", a + "\n乙----B0X2----60\n" + b, {"B0A1111111", "B0B2222222"}, 1},
      {"too few fields, an empty country", a + "\nwhatever this is, it is long\n" + "c----d----e----\n",
       {"B0A1111111"}, 2},
      {"a NUL in the middle line", a + "\n" + std::string("丙商品----B0C\0X33333----1----德国", 33) +
                                       "\n" + b,
       {"B0A1111111", "B0B2222222"}, 1},
      {"a NUL in the first line", std::string("\0", 1) + a + "\n" + b, {"B0B2222222"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t unreadable = 99;
    const auto rows = ParseListFile(Ansi(c.bytes), &unreadable);
    ASSERT_TRUE(rows.has_value());
    std::vector<std::string> codes;
    for (const ProductEntry& row : *rows) codes.push_back(row.code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(unreadable, c.unreadable);
  }
}

// A list file of more than 32 MiB handed over whole is given back to the system behind the
// reader as its rows are made (the text of a UTF-8 file after its conversion, the bytes of a
// code page 936 file); every row still comes out as the file has it, and a UTF-8 file whose
// rows keep characters code page 936 has no form for keeps them.
TEST(ListFileTest, ALongFileHandedOverGivesEveryRowAsItsText) {
  const struct {
    const char* what;
    bool utf8;
    bool parcel;  // every 1000th row's name starts with 📦
  } cases[] = {
      {"code page 936", false, false},
      {"UTF-8", true, false},
      {"UTF-8 with characters code page 936 lacks", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    const int rows = 760000;
    bytes.reserve(static_cast<std::size_t>(rows) * 80);
    for (int i = 0; i < rows; ++i) {
      const std::string number = std::to_string(i);
      const std::string name =
          std::string(c.parcel && i % 1000 == 7 ? "📦" : "") + "喜宝有机奶粉" + number;
      const std::string line = name + "----B0" + std::string(8 - number.size() % 9, 'X') +
                               number.substr(0, 8) + "----" + std::to_string(10 + i % 90) +
                               "----德国\r\n";
      bytes += c.utf8 ? line : Ansi(line);
    }
    ASSERT_GE(bytes.size(), 32u * 1024 * 1024);
    std::size_t unreadable = 99;
    const auto parsed = ParseListFileBytes(std::string(bytes), &unreadable);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(unreadable, 0u);
    for (int i = 0; i < rows; ++i) {
      const ProductEntry& row = (*parsed)[static_cast<std::size_t>(i)];
      const std::string number = std::to_string(i);
      const bool parcel = c.parcel && i % 1000 == 7;
      const std::string name = (parcel ? "?" : "") + Ansi("喜宝有机奶粉") + number;
      ASSERT_EQ(row.number, std::to_string(i + 1)) << i;
      ASSERT_EQ(row.name, name) << i;
      ASSERT_EQ(row.code, "B0" + std::string(8 - number.size() % 9, 'X') + number.substr(0, 8))
          << i;
      ASSERT_EQ(row.targetPrice, std::to_string(10 + i % 90)) << i;
      ASSERT_EQ(row.country, Ansi("德国")) << i;
      ASSERT_EQ(row.unicodeFields != nullptr, parcel) << i;
      if (parcel) {
        ASSERT_EQ((*row.unicodeFields)[0], "📦喜宝有机奶粉" + number) << i;
      }
    }
    // The same rows as from the bytes left with the caller.
    EXPECT_EQ(ParseListFile(bytes), parsed);
  }
}

}  // namespace
}  // namespace korvelin
