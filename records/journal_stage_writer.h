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
#include <vector>

#include "records/database_connection.h"

namespace OstrelImport {

class JournalStageWriter {
 public:
  JournalStageWriter(DatabaseConnection& journal, std::string jobId);
  ~JournalStageWriter();  // Close()
  JournalStageWriter(const JournalStageWriter&) = delete;
  JournalStageWriter& operator=(const JournalStageWriter&) = delete;

  // UpdateFileStage for this job, later; a write that fails is retried a few times, and then
  // its source path is kept as lost. The journal never changes the import itself.
  void Write(const std::string& sourcePath, int stage, const std::string& destinationPath,
             const std::string& backupPath, const std::string& contentSha256);

 // Applies every queued write and stops the thread; the source paths whose rows could not be
  // written, in order (each once). Write must not be called afterwards.
  std::vector<std::string> Close();

 private:
  static constexpr int kAttempts = 4;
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
  std::vector<std::string> lost_;
  std::thread thread_;
};

}  // namespace OstrelImport
