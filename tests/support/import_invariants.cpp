/*
 * Judges the state an import has left on disk against the sources recorded in an ImportWorld.
 * AddSourcesIn takes the hashes that later serve as the truth, so it has to run before the import
 * touches the files. InvariantViolations then compares copy folders, catalog, journal and
 * remaining sources with those hashes, and each part feeds the next: verified copies and cataloged
 * contents are collected first and used by the later checks. CompletedViolations adds what must
 * hold once an import has finished. Both return messages, and an empty list means nothing was
 * found.
 */
#include "tests/support/import_invariants.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/hashing.h"

namespace OstrelTest {
namespace {

// Uses lstat, so a symbolic link does not pass for a file, even when it points to one.
bool IsRegular(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A missing file gives an empty string, so it compares unequal to a recorded hash without a
// separate existence check.
std::string HashOf(const std::string& path) {
  return IsRegular(path) ? OstrelImport::Sha256OfFile(path) : std::string();
}

// Sorted because readdir promises no order and CompletedViolations compares whole lists. A folder
// that cannot be opened looks empty.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "DSC_1_3.NEF" -> "DSC_1.NEF": the name the collision rule started from.
std::string WithoutCollisionSuffix(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension, so the whole name is then the
  // stem.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = stem.size() == name.size() ? std::string() : name.substr(stem.size());
  const size_t underscore = stem.rfind('_');
  // Without this test a name such as "DSC_.NEF" would pass the digit check below, since all_of is
  // true for an empty string.
  if (underscore == std::string::npos || underscore + 1 == stem.size()) return name;
  const std::string digits = stem.substr(underscore + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return name;
  // Takes off one suffix only: "a_1_2.jpg" becomes "a_1.jpg".
  return stem.substr(0, underscore) + ext;
}

// Translates a path as the import saw it into the one where the test finds the file. With
// "/mnt/card" mapped to "/tmp/back", "/mnt/card/a.jpg" becomes "/tmp/back/a.jpg", while
// "/mnt/card2/a.jpg" stays unchanged because of the added slash.
std::string Mapped(const ImportWorld& world, const std::string& path) {
  for (const auto& [from, to] : world.PathMap) {
    if (path == from || path.rfind(from + "/", 0) == 0) return to + path.substr(from.size());
  }
  return path;
}

// The full name is tried first, because camera names can end like a collision suffix:
// "DSC_0001.NEF" would be cut to "DSC.NEF". The result points into world and is null when neither
// name is known.
const ImportWorld::Source* SourceNamed(const ImportWorld& world, const std::string& name) {
  auto it = world.Sources.find(name);
  if (it == world.Sources.end()) it = world.Sources.find(WithoutCollisionSuffix(name));
  return it == world.Sources.end() ? nullptr : &it->second;
}

// Visible (not hidden) names of a copy folder.
std::vector<std::string> FinalNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : Entries(folder)) {
    // Hidden names are left out, so a leftover under a dot name does not count as a final copy.
    if (name[0] != '.') names.push_back(name);
  }
  return names;
}

// A database created by a process killed before it made its tables holds nothing yet.
bool HasTable(const std::string& path, const std::string& table) {
  const auto rows = QueryDatabase(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
  // An error row from QueryDatabase also differs from "1" and therefore reads as no table.
  return !rows.empty() && !rows[0].empty() && rows[0][0] == "1";
}

}  // namespace

// Goes through subfolders but keys each file by its bare name, so names must be unique over the
// whole tree; a later file replaces an earlier one. Symbolic links are neither followed nor
// recorded.
void ImportWorld::AddSourcesIn(const std::string& folder) {
  for (const std::string& name : Entries(folder)) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      AddSourcesIn(path);
    } else if (S_ISREG(info.st_mode)) {
      Sources[name] = Source{path, OstrelImport::Sha256OfFile(path)};
    }
  }
}

// Returns every value as text, with NULL as an empty string. A missing file gives no rows, while a
// failed open or prepare gives one row with a single message column, which callers detect by the
// column count or by its content.
std::vector<std::vector<std::string>> QueryDatabase(const std::string& path, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (!IsRegular(path)) return rows;
  sqlite3* db = nullptr;
  // Write access lets SQLite roll back a journal left by a killed process. Without the create
  // flag, the check cannot make a database that was not there.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails, and it still has to be closed.
    sqlite3_close(db);
    rows.push_back({"<cannot open>"});
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    rows.push_back({"<prepare failed: " + std::string(sqlite3_errmsg(db)) + ">"});
  }
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const auto* text = sqlite3_column_text(stmt, c);
      row.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
    }
    rows.push_back(std::move(row));
  }
  // The statement has to go first, since sqlite3_close refuses a connection with open statements.
  // After a failed prepare it is null, which finalize accepts.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Meant to hold at any moment, also after the import was killed halfway, so it accepts missing
// copies as long as the source is still there.
std::vector<std::string> InvariantViolations(const ImportWorld& world) {
  std::vector<std::string> out;
  std::set<std::string> sourceHashes;
  for (const auto& [name, source] : world.Sources) sourceHashes.insert(source.Sha256);

  // Final names hold complete copies.
  std::vector<std::set<std::string>> verifiedIn(world.CopyFolders.size());
  for (size_t f = 0; f < world.CopyFolders.size(); ++f) {
    const std::string& folder = world.CopyFolders[f];
    for (const std::string& name : FinalNames(folder)) {
      const std::string path = folder + "/" + name;
      const ImportWorld::Source* source = SourceNamed(world, name);
      const std::string hash = HashOf(path);
      // The null test comes first, since the hash comparison reads through the pointer.
      if (source == nullptr || hash != source->Sha256) {
        out.push_back("not a complete copy under a final name: " + path);
      } else {
        verifiedIn[f].insert(hash);
      }
    }
  }

  // The catalog holds only verified copies of sources.
  std::set<std::string> cataloged;
  if (IsRegular(world.CatalogPath)) {
    const auto check = QueryDatabase(world.CatalogPath, "PRAGMA integrity_check");
    if (check.empty() || check[0].empty() || check[0][0] != "ok") out.push_back("catalog integrity check failed");
    const bool made = HasTable(world.CatalogPath, "imported_files");
    for (const auto& row : made ? QueryDatabase(world.CatalogPath, "SELECT content_sha256, original_path FROM imported_files")
                                : std::vector<std::vector<std::string>>{}) {
      // The query yields two columns, so another size means the error row, whose text goes into
      // the message.
      if (row.size() != 2) {
        out.push_back("catalog unreadable: " + (row.empty() ? std::string() : row[0]));
        continue;
      }
      cataloged.insert(row[0]);
      if (sourceHashes.count(row[0]) == 0) out.push_back("catalog holds a content no source has: " + row[1]);
      // The file is hashed again, so a row whose file was lost or changed is reported.
      if (HashOf(Mapped(world, row[1])) != row[0]) out.push_back("catalog row not backed by its file: " + row[1]);
    }
  }

  // Every journal stage is true.
  if (IsRegular(world.JournalPath) && HasTable(world.JournalPath, "import_files")) {
    // The row indexes below follow this column order: source path, stage, destination, backup
    // path, content hash, backup folder.
    for (const auto& row : QueryDatabase(world.JournalPath,
                                         "SELECT f.source_path, f.stage, ifnull(f.destination_path, ''), "
                                         "ifnull(f.backup_path, ''), ifnull(f.content_sha256, ''), "
                                         "ifnull(j.backup_folder, '') FROM import_files f JOIN import_jobs j "
                                         "USING (job_id)")) {
      if (row.size() != 6) {
        out.push_back("journal unreadable: " + (row.empty() ? std::string() : row[0]));
        continue;
      }
      const std::string& sourcePath = row[0];
      const int stage = std::stoi(row[1]);
      const ImportWorld::Source* source = SourceNamed(world, BaseName(sourcePath));
      // The placeholder equals no hash, so from stage 1 on an unknown source is reported and not
      // passed over.
      const std::string expected = source == nullptr ? std::string("<unknown source>") : source->Sha256;
      const std::string what = " (stage " + row[1] + "): " + sourcePath;
      // Stages build on each other: a row at stage 5 must also meet the demands of stages 1 and 2.
      if (stage >= 1 && (row[4] != expected || HashOf(Mapped(world, row[2])) != expected)) {
        out.push_back("journal claims a copy that is not there" + what);
      }
      if (stage >= 2 && cataloged.count(expected) == 0) out.push_back("journal claims a catalog record that is not there" + what);
      // Stage 4 always needs a backup, while stage 5 needs one here only if a path was recorded. A
      // stage 5 row without a path is caught by the next check if its job has a backup folder.
      if ((stage == 4 || (stage >= 4 && !row[3].empty())) && HashOf(Mapped(world, row[3])) != expected) {
        out.push_back("journal claims a backup that is not there" + what);
      }
      if (stage == 5 && !row[5].empty() && HashOf(Mapped(world, row[3])) != expected) {
        out.push_back("journal marks a source deleted without its backup" + what);
      }
      if (stage == 5 && IsRegular(Mapped(world, sourcePath))) out.push_back("journal marks a source deleted that is there" + what);
    }
  }

  // No source is gone without a verified copy in every copy folder.
  for (const auto& [name, source] : world.Sources) {
    if (IsRegular(source.Path)) continue;
    for (size_t f = 0; f < world.CopyFolders.size(); ++f) {
      // Looks for the content and not the name, so a copy under a collision name counts too.
      if (verifiedIn[f].count(source.Sha256) == 0) {
        out.push_back("source deleted without a verified copy in " + world.CopyFolders[f] + ": " + name);
      }
    }
  }
  return out;
}

// Stricter than InvariantViolations about names: a second copy "a_1.jpg" of "a.jpg" is a valid
// copy there, but makes the folder differ from the expected list here.
std::vector<std::string> CompletedViolations(const ImportWorld& world) {
  std::vector<std::string> out = InvariantViolations(world);
  std::vector<std::string> expected;
  for (const auto& [name, source] : world.Sources) expected.push_back(name);
  for (const std::string& folder : world.CopyFolders) {
    const std::vector<std::string> names = FinalNames(folder);
    // Compares element by element. FinalNames is sorted, so Sources has to iterate in the same
    // name order.
    if (names != expected) {
      std::string listed;
      for (const std::string& name : names) listed += " " + name;
      out.push_back("copy folder " + folder + " does not hold each source exactly once:" + listed);
    }
  }
  // An empty path means that this world has no catalog to check.
  if (!world.CatalogPath.empty()) {
    std::map<std::string, int> count;
    for (const auto& row : QueryDatabase(world.CatalogPath, "SELECT content_sha256 FROM imported_files")) {
      if (!row.empty()) ++count[row[0]];
    }
    for (const auto& [name, source] : world.Sources) {
      // Records are counted by content, so two sources with equal bytes share one record. A
      // content without a row reads as 0 and is reported.
      if (count[source.Sha256] != 1) out.push_back("catalog does not hold exactly one record of " + name);
    }
  }
  return out;
}

}  // namespace OstrelTest
