#pragma once
// Journal stage writes of one running job, applied in the order given on a thread of their own,
// so that an import does not stop at every file until two journal transactions reach the disk.
// A write is queued only once what it records is true, so the journal never claims more than
// has happened; after a crash it can only lag behind. Without a thread the writes are made at
// once, on the caller's thread. The journal connection must not be used by anyone else until
// the writer is gone.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "records/database_connection.h"

namespace OstrelImport {

class JournalStageWriter {
 public:
  JournalStageWriter(DatabaseConnection& journal, std::string jobId);
  ~JournalStageWriter();  // applies every queued write first
  JournalStageWriter(const JournalStageWriter&) = delete;
  JournalStageWriter& operator=(const JournalStageWriter&) = delete;

  // UpdateFileStage for this job, later; failures are ignored, as the journal's always are.
  void Write(const std::string& sourcePath, int stage, const std::string& destinationPath,
             const std::string& backupPath, const std::string& contentSha256);

 private:
  struct StageWrite {
    std::string SourcePath;
    int Stage = 0;
    std::string DestinationPath;
    std::string BackupPath;
    std::string ContentSha256;
  };
  void Apply(const StageWrite& write);
  void Run();

  DatabaseConnection& journal_;
  const std::string jobId_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StageWrite> queue_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace OstrelImport
