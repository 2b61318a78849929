/*
 * Reads and writes alert rules, per-product state, price summaries and fired alerts in the SQLite
 * file that also holds the price history. Each public method takes mutex_ and then calls Open,
 * which opens the connection once and keeps it. Reads pass create false, so a missing file is not
 * made just to find nothing. Statements are prepared on first use, cached by the address of their
 * SQL literal, and reset after each use, so a parameter left unbound reads as NULL rather than as
 * the previous value. Text values are converted from the program's ANSI code page to UTF-8 as they
 * are bound.
 */
#include "history/alert_rule_store.h"

#include <sqlite3.h>

#include <map>

#include "common/code_page.h"
#include "common/files.h"
#include "history/history_schema.h"
#include "history/price_history.h"

namespace korvelin {

namespace {

// SQLite retries for up to 2000 ms while another connection holds a lock before it reports
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 2000;

// The connection's prepared statements, one per SQL text (by its address: each is a literal of
// this file), prepared on first use and kept: a check asks for its product's rules every time.
using StatementCache = std::map<const char*, sqlite3_stmt*>;

// One use of a kept statement: reset and unbound again when the use ends.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  // cache[sql] makes a null entry on first use. A failed prepare leaves it null, so Row and Done
  // report false and the next use tries again.
  Statement(sqlite3* db, StatementCache& cache, const char* sql) {
    sqlite3_stmt*& kept = cache[sql];
    if (kept == nullptr) sqlite3_prepare_v2(db, sql, -1, &kept, nullptr);
    handle = kept;
  }
  // Resetting ends the step, and clearing the bindings sets every parameter back to NULL; SetRule
  // and SetState rely on that for the values they leave unbound.
  ~Statement() {
    if (handle == nullptr) return;
    sqlite3_reset(handle);
    sqlite3_clear_bindings(handle);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 ends with this
  // call.
  void Text(int index, const std::string& ansi) {
    const std::string utf8 = AnsiToUtf8(ansi);
    sqlite3_bind_text(handle, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
  }
  // Row steps once per call; Done expects the statement to finish without a row, as INSERT and
  // DELETE do.
  bool Row() { return handle != nullptr && sqlite3_step(handle) == SQLITE_ROW; }
  bool Done() { return handle != nullptr && sqlite3_step(handle) == SQLITE_DONE; }
  bool IsNull(int column) { return sqlite3_column_type(handle, column) == SQLITE_NULL; }
};

}  // namespace

struct AlertRuleStore::Connection {
  sqlite3* db = nullptr;
  StatementCache statements;
  // Statements are finalized before close_v2. A connection dropped half-opened in Open also passes
  // through here.
  ~Connection() {
    for (const auto& [sql, statement] : statements) sqlite3_finalize(statement);
    sqlite3_close_v2(db);
  }
};

AlertRuleStore::AlertRuleStore(const std::string& directory)
    : path_(PriceHistoryFilePath(directory)) {}

AlertRuleStore::~AlertRuleStore() = default;

// A failure leaves connection_ empty, so the next call tries again.
AlertRuleStore::Connection* AlertRuleStore::Open(bool create) {
  if (connection_) return connection_.get();
  if (!create && !FileExists(path_)) return nullptr;
  auto connection = std::make_unique<Connection>();
  if (sqlite3_open_v2(path_.c_str(), &connection->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return nullptr;
  }
  sqlite3_busy_timeout(connection->db, kBusyTimeoutMs);
  // WAL lets readers on other connections go on while this connection writes.
  if (sqlite3_exec(connection->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr,
                   nullptr, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  int version = 0;
  {
    // user_version holds the schema number. The statement is reset at the end of its block, before
    // the migration runs.
    Statement statement(connection->db, connection->statements, "PRAGMA user_version");
    if (!statement.Row()) return nullptr;
    version = sqlite3_column_int(statement.handle, 0);
  }
  // A newer program's file is left alone.
  if (version > kPriceHistorySchemaVersion) return nullptr;
  if (MigrateHistorySchema(connection->db, version) != SQLITE_OK) return nullptr;
  connection_ = std::move(connection);
  return connection_.get();
}

// A NULL drop_percent or low_days leaves that field unset; nullopt when the file or the row is
// missing.
std::optional<AlertRule> AlertRuleStore::Rule(const std::string& code,
                                              const std::string& country) {
  std::lock_guard lock(mutex_);
  Connection* c = Open(false);
  if (c == nullptr) return std::nullopt;
  Statement s(c->db, c->statements,
              "SELECT restock, drop_percent, low_days, rearm, set_at FROM alert_rules "
              "WHERE code = ?1 AND country = ?2");
  s.Text(1, code);
  s.Text(2, country);
  if (!s.Row()) return std::nullopt;
  AlertRule rule;
  rule.restock = sqlite3_column_int(s.handle, 0) != 0;
  if (!s.IsNull(1)) rule.dropPercent = sqlite3_column_double(s.handle, 1);
  if (!s.IsNull(2)) rule.lowDays = sqlite3_column_int(s.handle, 2);
  rule.rearm = sqlite3_column_int(s.handle, 3) != 0;
  rule.setAt = sqlite3_column_int64(s.handle, 4);
  return rule;
}

bool AlertRuleStore::SetRule(const std::string& code, const std::string& country,
                             const AlertRule& rule) {
  std::lock_guard lock(mutex_);
  // A rule that sets nothing deletes the row and never creates the file. With no file there is
  // nothing to delete, so that case counts as success.
  Connection* c = Open(HasAnyRule(rule));
  if (c == nullptr) return !HasAnyRule(rule);  // no file and nothing to set
  if (!HasAnyRule(rule)) {
    Statement s(c->db, c->statements, "DELETE FROM alert_rules WHERE code = ?1 AND country = ?2");
    s.Text(1, code);
    s.Text(2, country);
    return s.Done();
  }
  Statement s(c->db, c->statements,
              "INSERT OR REPLACE INTO alert_rules(code, country, restock, drop_percent, "
              "low_days, rearm, set_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  s.Text(1, code);
  s.Text(2, country);
  sqlite3_bind_int(s.handle, 3, rule.restock ? 1 : 0);
  // Unset optionals stay NULL because the previous use's bindings were cleared.
  if (rule.dropPercent) sqlite3_bind_double(s.handle, 4, *rule.dropPercent);
  if (rule.lowDays) sqlite3_bind_int(s.handle, 5, *rule.lowDays);
  sqlite3_bind_int(s.handle, 6, rule.rearm ? 1 : 0);
  sqlite3_bind_int64(s.handle, 7, rule.setAt);
  return s.Done();
}

std::optional<ProductState> AlertRuleStore::State(const std::string& code,
                                                  const std::string& country) {
  std::lock_guard lock(mutex_);
  Connection* c = Open(false);
  if (c == nullptr) return std::nullopt;
  Statement s(c->db, c->statements,
              "SELECT checked_at, had_price, fired_at, fired_line, waiting FROM product_state "
              "WHERE code = ?1 AND country = ?2");
  s.Text(1, code);
  s.Text(2, country);
  if (!s.Row()) return std::nullopt;
  ProductState state;
  state.checkedAt = sqlite3_column_int64(s.handle, 0);
  state.hadPrice = sqlite3_column_int(s.handle, 1) != 0;
  // NULL fired_at and fired_line, written when nothing fired, read back as 0.
  state.firedAt = s.IsNull(2) ? 0 : sqlite3_column_int64(s.handle, 2);
  state.firedLine = s.IsNull(3) ? 0 : sqlite3_column_double(s.handle, 3);
  state.waiting = sqlite3_column_int(s.handle, 4) != 0;
  return state;
}

bool AlertRuleStore::SetState(const std::string& code, const std::string& country,
                              const ProductState& state) {
  std::lock_guard lock(mutex_);
  Connection* c = Open(true);
  if (c == nullptr) return false;
  Statement s(c->db, c->statements,
              "INSERT OR REPLACE INTO product_state(code, country, checked_at, had_price, "
              "fired_at, fired_line, waiting) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  s.Text(1, code);
  s.Text(2, country);
  sqlite3_bind_int64(s.handle, 3, state.checkedAt);
  sqlite3_bind_int(s.handle, 4, state.hadPrice ? 1 : 0);
  // firedAt 0 means no alert fired; both columns then stay NULL.
  if (state.firedAt != 0) {
    sqlite3_bind_int64(s.handle, 5, state.firedAt);
    sqlite3_bind_double(s.handle, 6, state.firedLine);
  }
  sqlite3_bind_int(s.handle, 7, state.waiting ? 1 : 0);
  return s.Done();
}

// last is the newest price strictly before `before`, at any age; lowest and count cover [since,
// before). With no rows in range, min is NULL, so lowest keeps its default and count is 0.
PriceFacts AlertRuleStore::Prices(const std::string& code, const std::string& country,
                                    std::int64_t since, std::int64_t before) {
  std::lock_guard lock(mutex_);
  PriceFacts summary;
  Connection* c = Open(false);
  if (c == nullptr) return summary;
  {
    // This statement is reset at the end of its block, before the summary query runs.
    Statement s(c->db, c->statements,
                "SELECT price FROM price_history WHERE code = ?1 AND country = ?2 AND "
                "checked_at < ?3 ORDER BY checked_at DESC LIMIT 1");
    s.Text(1, code);
    s.Text(2, country);
    sqlite3_bind_int64(s.handle, 3, before);
    if (s.Row()) summary.last = sqlite3_column_double(s.handle, 0);
  }
  Statement s(c->db, c->statements,
              "SELECT min(price), count(*) FROM price_history WHERE code = ?1 AND country = ?2 "
              "AND checked_at >= ?3 AND checked_at < ?4");
  s.Text(1, code);
  s.Text(2, country);
  sqlite3_bind_int64(s.handle, 3, since);
  sqlite3_bind_int64(s.handle, 4, before);
  if (s.Row()) {
    if (!s.IsNull(0)) summary.lowest = sqlite3_column_double(s.handle, 0);
    summary.count = sqlite3_column_int(s.handle, 1);
  }
  return summary;
}

bool AlertRuleStore::AddAlert(const std::string& code, const std::string& country,
                              std::int64_t checkedAt, double price, const std::string& rules) {
  std::lock_guard lock(mutex_);
  Connection* c = Open(true);
  if (c == nullptr) return false;
  Statement s(c->db, c->statements,
              "INSERT INTO alert_events(checked_at, code, country, price, rules) "
              "VALUES(?1, ?2, ?3, ?4, ?5)");
  sqlite3_bind_int64(s.handle, 1, checkedAt);
  s.Text(2, code);
  s.Text(3, country);
  sqlite3_bind_double(s.handle, 4, price);
  s.Text(5, rules);
  return s.Done();
}

// BETWEEN includes both from and to; rows come back oldest first.
std::vector<PricePoint> AlertRuleStore::Alerts(const std::string& code,
                                               const std::string& country, std::int64_t from,
                                               std::int64_t to) {
  std::lock_guard lock(mutex_);
  std::vector<PricePoint> times;
  Connection* c = Open(false);
  if (c == nullptr) return times;
  Statement s(c->db, c->statements,
              "SELECT checked_at, price FROM alert_events WHERE code = ?1 AND country = ?2 AND "
              "checked_at BETWEEN ?3 AND ?4 ORDER BY checked_at");
  s.Text(1, code);
  s.Text(2, country);
  sqlite3_bind_int64(s.handle, 3, from);
  sqlite3_bind_int64(s.handle, 4, to);
  while (s.Row()) {
    times.push_back({sqlite3_column_int64(s.handle, 0), sqlite3_column_double(s.handle, 1)});
  }
  return times;
}

}  // namespace korvelin
