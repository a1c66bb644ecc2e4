#pragma once
// The journal of import jobs (import-journal.db beside the catalog): per job where it copied from
// and to, when it started and ended; per file how far it got. Write-only in this version.
// Failures are reported by result and otherwise ignored by callers: the journal never stops or
// changes an import. Used only by the import thread while a run is in progress (no lock).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/database_connection.h"

namespace OstrelImport {

// How far one file got; a row's stage only rises (6 and 7 are final and unused for now).
enum JournalStage : int {
  kStageListed = 0,
  kStageCopied = 1,
  kStageCataloged = 2,
  kStageVerified = 3,
  kStageBackedUp = 4,
  kStageSourceDeleted = 5,
};

struct JournalFileRow {
  std::string SourcePath;
  std::string FileName;
  uint64_t Size = 0;
  uint64_t ModifiedTime = 0;  // 100 ns ticks since 1601
};

inline constexpr const char* kJournalFileName = "import-journal.db";

// Opens the journal file in AppDataFolder() and prepares its schema; absent if anything failed.
void OpenJournal(DatabaseConnection& connection);
void OpenJournalAt(DatabaseConnection& connection, const std::string& path);

// "<milliseconds>-<16 lowercase hex digits>": the first MT19937-64 output seeded with the
// milliseconds XOR the process id, so two processes starting in the same millisecond differ.
std::string MakeJobId(int64_t milliseconds, uint64_t processId);

// One transaction for the job row and every file row; no identifier if any row fails (two rows
// with one source path violate the key, so such a job gets no journal at all).
std::optional<std::string> CreateJob(DatabaseConnection& connection, const std::string& sourceRoot,
                                     const std::string& destinationFolder,
                                     const std::string& backupFolder,
                                     const std::vector<JournalFileRow>& files);

// Raises the row's stage (never lowers it); empty paths or hash keep what is stored.
// True also when no row matched.
bool UpdateFileStage(DatabaseConnection& connection, const std::string& jobId,
                     const std::string& sourcePath, int stage,
                     const std::string& destinationPath, const std::string& backupPath,
                     const std::string& contentSha256);

bool CompleteJob(DatabaseConnection& connection, const std::string& jobId, bool success);

}  // namespace OstrelImport
