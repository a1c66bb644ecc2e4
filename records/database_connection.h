#pragma once
// One SQLite connection with a single owner: closed when the owner goes away or is reopened.
// "Absent" (not open) is a normal state: every record operation answers failure for it.
#include <string>

struct sqlite3;

namespace OstrelImport {

class DatabaseConnection {
 public:
  DatabaseConnection() = default;
  ~DatabaseConnection();
  DatabaseConnection(const DatabaseConnection&) = delete;
  DatabaseConnection& operator=(const DatabaseConnection&) = delete;
  DatabaseConnection(DatabaseConnection&& other) noexcept;
  DatabaseConnection& operator=(DatabaseConnection&& other) noexcept;

  bool IsOpen() const { return handle_ != nullptr; }
  sqlite3* Handle() const { return handle_; }

  // Opens the file read-write, creating it when missing. On failure the connection is absent.
  // No busy timeout is set on purpose: a database locked by another process fails at once.
  // The rollback journal file is kept between transactions (its header is zeroed and synced at
  // each commit instead of the file being deleted): every record is a transaction of its own,
  // and creating and deleting the journal file each time cost more than that extra sync.
  // Durability and the database file itself are unchanged.
  bool OpenFile(const std::string& path);
  void Close();
  // Runs a script of statements; false on the first failure (the library's message is dropped).
  bool Execute(const char* script);

 private:
  sqlite3* handle_ = nullptr;
};

}  // namespace OstrelImport
