#pragma once
// EXPLAIN QUERY PLAN of one statement on a real database file, for tests that prove a lookup
// goes through an index rather than reading a whole table.
#include <sqlite3.h>

#include <string>

namespace OstrelTest {

// The plan's detail lines joined by "; ", or "<prepare failed: message>".
inline std::string QueryPlan(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string plan;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) !=
      SQLITE_OK) {
    plan = std::string("<prepare failed: ") + sqlite3_errmsg(db) + ">";
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* detail = sqlite3_column_text(stmt, 3);
      if (!plan.empty()) plan += "; ";
      plan += detail == nullptr ? "" : reinterpret_cast<const char*>(detail);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return plan;
}

// True when the plan reads no table or index from end to end: every step is a SEARCH, or a
// SCAN along an index that the statement's LIMIT stops (allowed only when limitedScan).
inline bool UsesOnlyIndexes(const std::string& plan, bool limitedScan = false) {
  if (plan.empty() || plan.find("<prepare failed") != std::string::npos) return false;
  if (plan.find("TEMP B-TREE") != std::string::npos) return false;
  size_t at = 0;
  while ((at = plan.find("SCAN ", at)) != std::string::npos) {
    const size_t end = plan.find(';', at);
    const std::string step = plan.substr(at, end == std::string::npos ? end : end - at);
    if (!limitedScan || step.find(" USING INDEX ") == std::string::npos) return false;
    at += 5;
  }
  return true;
}

}  // namespace OstrelTest
