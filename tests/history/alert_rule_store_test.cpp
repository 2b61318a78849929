/*
 * Tests the alert rule store against the SQLite price history file it shares, reading results
 * straight from the database through two small helpers. Rows runs a query and joins columns with
 * "|" and rows with "\n". Exec sets up a file by raw SQL, as an older version or a hand edit would
 * leave it. One test migrates a version 1 file, and the other writes rules, state and alerts,
 * checking that names the store takes in the ANSI code page are stored as UTF-8.
 */
#include "history/alert_rule_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "common/code_page.h"
#include "common/files.h"
#include "history/price_history.h"
#include "support/temp_folder.h"

namespace korvelin {
namespace {

// NULL values are joined as empty strings, so an unset column shows as nothing between two "|". A
// file that cannot be opened yields "".
std::string Rows(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* text, int columns, char** values, char**) {
          auto& rows = *static_cast<std::string*>(text);
          for (int i = 0; i < columns; ++i) rows += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
          rows += "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

void Exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(AlertRuleStore, AVersion1FileIsMigratedAndARuleWrittenByHandIsReadAsItIs) {
  testing::TempFolder folder("korvelin-rules");
  const std::string file = PriceHistoryFilePath(folder.Path());
  Exec(file,
       "CREATE TABLE price_history(checked_at INTEGER, code TEXT, country TEXT, price REAL, "
       "price_text TEXT);"
       "INSERT INTO price_history VALUES(1000, 'B01', '德国', 20.0, '20.00');"
       "INSERT INTO price_history VALUES(2000, 'B01', '德国', 18.0, '18.00');"
       "CREATE TABLE alert_rules(code TEXT NOT NULL, country TEXT NOT NULL, restock INTEGER NOT "
       "NULL DEFAULT 0, drop_percent REAL, low_days INTEGER, rearm INTEGER NOT NULL DEFAULT 0, "
       "set_at INTEGER NOT NULL, PRIMARY KEY (code, country));"
       "INSERT INTO alert_rules(code, country, drop_percent, set_at) VALUES('B01', '德国', 5, 7);"
       "PRAGMA user_version = 1;");
  AlertRuleStore store(folder.Path());
  const std::optional<AlertRule> rule = store.Rule("B01", Ansi("德国"));
  ASSERT_TRUE(rule);
  // The hand-written row gave only drop_percent and set_at, so restock and rearm take their column
  // defaults of 0 and low_days stays NULL, read back as nullopt.
  EXPECT_EQ(*rule, (AlertRule{false, 5.0, std::nullopt, false, 7}));
  EXPECT_EQ(Rows(file, "PRAGMA user_version"), "2\n");
  EXPECT_EQ(Rows(file, "SELECT count(*) FROM product_state"), "0\n");
  // Only the point at 2000 falls between 1500 and 3000, so last and lowest are both 18.0 and count
  // is 1.
  const PriceFacts prices = store.Prices("B01", Ansi("德国"), 1500, 3000);
  EXPECT_EQ(prices.last, 18.0);
  EXPECT_EQ(prices.lowest, 18.0);
  EXPECT_EQ(prices.count, 1);
  EXPECT_FALSE(store.Rule("B02", Ansi("德国")));
}

TEST(AlertRuleStore, RulesAndStateGoInAsUtf8AndAnEmptyRuleRemovesTheRow) {
  testing::TempFolder folder("korvelin-rules");
  const std::string file = PriceHistoryFilePath(folder.Path());
  AlertRuleStore store(folder.Path());
  EXPECT_FALSE(store.Rule("B01", Ansi("德国")));
  EXPECT_FALSE(FileExists(file));  // reading makes no file
  AlertRule rule;
  rule.restock = true;
  rule.lowDays = 0;
  rule.rearm = true;
  rule.setAt = 1234;
  ASSERT_TRUE(store.SetRule("B01", Ansi("德国"), rule));
  // The columns run code, country, restock, drop_percent, low_days, rearm, set_at. The unset
  // drop_percent is stored as NULL (empty here), while lowDays 0 is stored as 0, not as NULL.
  EXPECT_EQ(Rows(file, "SELECT * FROM alert_rules"), "B01|德国|1||0|1|1234\n");
  ASSERT_TRUE(store.SetState("B01", Ansi("德国"), {5000, false, 4000, 12.5, true}));
  EXPECT_EQ(store.State("B01", Ansi("德国")), (ProductState{5000, false, 4000, 12.5, true}));
  ASSERT_TRUE(store.AddAlert("B01", Ansi("德国"), 4000, 12.5, Ansi("到货提醒、新低提醒")));
  EXPECT_EQ(Rows(file, "SELECT checked_at, country, rules FROM alert_events"),
            "4000|德国|到货提醒、新低提醒\n");
  // A rule with nothing set deletes its row instead of storing an empty one.
  ASSERT_TRUE(store.SetRule("B01", Ansi("德国"), AlertRule{}));
  EXPECT_EQ(Rows(file, "SELECT count(*) FROM alert_rules"), "0\n");
}

}  // namespace
}  // namespace korvelin
