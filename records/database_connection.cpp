#include "records/database_connection.h"

#include <sqlite3.h>

#include <utility>

namespace OstrelImport {

DatabaseConnection::~DatabaseConnection() { Close(); }

DatabaseConnection::DatabaseConnection(DatabaseConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DatabaseConnection& DatabaseConnection::operator=(DatabaseConnection&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool DatabaseConnection::OpenFile(const std::string& path) {
  Close();
  sqlite3* handle = nullptr;
  if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
    // The library may hand back a handle even when opening failed; it must still be closed.
    sqlite3_close(handle);
    return false;
  }
  handle_ = handle;
  sqlite3_busy_timeout(handle_, kBusyTimeoutMs);
  // A database that cannot switch (read-only, or held in another mode) keeps its mode.
  Execute("PRAGMA journal_mode=WAL;");
  return true;
}

void DatabaseConnection::Close() {
  if (handle_ != nullptr) {
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
  }
}

bool DatabaseConnection::Execute(const char* script) {
  if (handle_ == nullptr) return false;
  char* message = nullptr;
  const int rc = sqlite3_exec(handle_, script, nullptr, nullptr, &message);
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

bool DatabaseConnection::ExecuteAsOne(const char* script) {
  if (!Execute("BEGIN;")) return false;
  if (Execute(script) && Execute("COMMIT;")) return true;
  Execute("ROLLBACK;");
  return false;
}

}  // namespace OstrelImport
