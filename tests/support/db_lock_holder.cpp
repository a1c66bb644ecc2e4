// A second program holding an SQLite database's write lock: it opens DATABASE, takes the lock
// with BEGIN IMMEDIATE, prints "locked" on standard output, and keeps the lock until its
// standard input closes (or a line arrives); then it rolls back and exits 0. Exit 1 when the
// lock cannot be taken.
//
// usage: ostrel_db_lock_holder DATABASE
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ostrel_db_lock_holder DATABASE\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 10000);
  if (sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char byte = 0;
  while (::read(0, &byte, 1) == 1 && byte != '\n') {
  }
  sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
