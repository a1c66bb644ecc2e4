#pragma once
// A prepared statement that is finalized when it goes out of scope (records/ internal helper).
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/hashing.h"

namespace OstrelImport {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql) {
    if (db != nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~SqliteStatement() { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool Prepared() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Text is bound as a copy, so the caller's string may go away before the step.
  bool BindText(int index, const std::string& text) {
    const std::string utf8 = ToUtf8(text);
    return sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool BindInt64(int index, int64_t value) {
    return sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
  }
  int Step() { return sqlite3_step(stmt_); }
  void ResetAndClear() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // A null or empty text column reads as the empty string.
  std::string ColumnText(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return {};
    return FromUtf8(std::string(reinterpret_cast<const char*>(text),
                                static_cast<size_t>(sqlite3_column_bytes(stmt_, column))));
  }
  int64_t ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace OstrelImport
