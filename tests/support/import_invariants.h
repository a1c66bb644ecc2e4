#pragma once
// The one check of what an import may leave behind, whatever stopped it (a fault, a kill, a
// cancel): it reads the folders, the catalog and the journal afterwards and lists every broken
// promise. The fault, kill and cancel tests and the kill campaign all use it.
//
// Promises checked:
// - every file under a final (not hidden) name in a copy folder is a complete copy of the source
//   of that name (a collision suffix "_N" before the extension allowed);
// - every catalog row names a file that holds the row's content, and that content is a source's;
//   the catalog passes SQLite's integrity check;
// - every journal stage is true: 1 and 3 a verified main copy at destination_path; 2 that content
//   in the catalog; 4 a verified backup at backup_path; 5 the source gone with its verified copies;
// - no source is gone unless every copy folder holds a verified copy of it.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace OstrelTest {

struct ImportWorld {
  struct Source {
    std::string Path;    // where it lives (as the checker can read it)
    std::string Sha256;  // of its original bytes
  };
  std::map<std::string, Source> Sources;  // by file name (unique in these tests)
  std::vector<std::string> CopyFolders;   // the main folder first, then the backup folder
  std::string CatalogPath;                // may not exist yet
  std::string JournalPath;                // may not exist yet
  // Prefixes rewritten in every path read from the databases (a mount point -> its backing
  // folder), so that the check never goes through a file system that is failing on purpose.
  std::vector<std::pair<std::string, std::string>> PathMap;

  // Adds every regular file below folder (recursively) as a source, hashing it now.
  void AddSourcesIn(const std::string& folder);
};

// Every broken promise, one line each; empty when all hold.
std::vector<std::string> InvariantViolations(const ImportWorld& world);

// After a rerun that should have completed the import: every source once under its own name in
// every copy folder (nothing copied twice under "_2"), each content once in the catalog, plus
// every promise above.
std::vector<std::string> CompletedViolations(const ImportWorld& world);

// Rows of a query on an SQLite file, each row's columns as text ("" for NULL); empty when the
// file does not exist. Opens for writing, so that a database left by a killed process is
// recovered (its journal rolled back) as the next program to open it would.
std::vector<std::vector<std::string>> QueryDatabase(const std::string& path, const std::string& sql);

}  // namespace OstrelTest
