#pragma once
// The journal of import jobs (import-journal.db beside the catalog): per job where it copied from
// and to, when it started and ended; per file how far it got. The import writes it; the reading
// operations at the end serve `ostrel-cli jobs`, on a connection of their own.
// Failures are reported by result and otherwise ignored by callers: the journal never stops or
// changes an import. Used only by the import thread while a run is in progress (no lock).
//
// Costs: opening and creating a job read no other job and no other job's files; every read below
// goes through an index (the jobs' start times, or the files' key, which leads with the job).
#include <cstdint>
#include <functional>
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

// How a job ended. Stored so that earlier builds read it as before: success is 1 only for
// Success; a cancelled job keeps success 0 and is told apart by the cancelled column (added to an
// earlier build's journal at its first open here; null on the rows that build wrote).
enum class JobResult : int { Success, Failed, Cancelled };

const char* JobResultWord(JobResult result);  // "success", "failed", "cancelled"

bool CompleteJob(DatabaseConnection& connection, const std::string& jobId, JobResult result);
// The same as Success or Failed.
bool CompleteJob(DatabaseConnection& connection, const std::string& jobId, bool success);

// ---- Reading ----------------------------------------------------------------------------------

enum class JournalRead { Ok, NotFound, Error };

struct JournalJob {
  std::string JobId;
  std::string SourceRoot;
  std::string DestinationFolder;
  std::string BackupFolder;  // empty when the job had none
  int64_t CreatedAt = 0;     // seconds since 1970
  std::optional<int64_t> CompletedAt;  // none while running or when the program stopped mid-way
  std::optional<bool> Success;         // none until completed
  bool Cancelled = false;              // completed as cancelled (Success is then false)
  // Over the job's file rows: all of them; copied and proven (stage 1 or more, with a
  // destination); with a backup copy; source deleted (stage 5).
  uint64_t Files = 0;
  uint64_t Copied = 0;
  uint64_t BackedUp = 0;
  uint64_t SourcesDeleted = 0;
};

struct JournalJobsResult {
  JournalRead Status = JournalRead::Error;
  std::vector<JournalJob> Jobs;
};

struct JournalJobResult {
  JournalRead Status = JournalRead::Error;
  JournalJob Job;
};

// A proven copy of one file: where it is and its content hash.
struct JournalCopy {
  std::string DestinationPath;
  std::string ContentSha256;
};

// At most limit jobs, the most recently started first (jobs started in the same second in the
// reverse order of their creation). With beforeJobId, the jobs that come after that one in this
// order (the next page); NotFound when there is no such job.
JournalJobsResult ListJobs(DatabaseConnection& connection, uint32_t limit,
                           const std::string& beforeJobId = {});

JournalJobResult FindJob(DatabaseConnection& connection, const std::string& jobId);

// Every copy of the job that reached stage 1 (copied and proven) with a destination and a hash,
// in the order of the source paths; reads only this job's rows. False when the journal could not
// answer (some copies may have been visited).
bool ForEachJobCopy(DatabaseConnection& connection, const std::string& jobId,
                    const std::function<void(const JournalCopy&)>& visit);

}  // namespace OstrelImport
