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
  // The file is kept in write-ahead-log mode, so that readers (`ostrel-cli jobs`, a scan's
  // already-imported check, a second window) and the one writer never wait for each other; a
  // file that cannot switch (read-only, say) keeps its mode. Another writer is waited for up to
  // kBusyTimeoutMs per statement, then the statement fails: a record that cannot be written is
  // its caller's to retry or to report, never a reason to stall an import for long.
  static constexpr int kBusyTimeoutMs = 1000;
  bool OpenFile(const std::string& path);
  void Close();
  // Runs a script of statements; false on the first failure (the library's message is dropped).
  bool Execute(const char* script);
  // The same script as one transaction: a new file's tables cost one sync instead of one each,
  // and a file that has them already takes no write lock (the transaction starts deferred).
  // False, with nothing of it kept, on the first failure.
  bool ExecuteAsOne(const char* script);

 private:
  sqlite3* handle_ = nullptr;
};

}  // namespace OstrelImport
