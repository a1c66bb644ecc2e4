#include "records/journal_stage_writer.h"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "records/import_journal.h"

namespace OstrelImport {

JournalStageWriter::JournalStageWriter(DatabaseConnection& journal, std::string jobId)
    : journal_(journal), jobId_(std::move(jobId)) {
  try {
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "ostrel-journal");
      Run();
    });
  } catch (const std::system_error&) {
    // No thread: Write applies at once.
  }
}

JournalStageWriter::~JournalStageWriter() { Close(); }

std::vector<std::string> JournalStageWriter::Close() {
  if (thread_.joinable()) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

void JournalStageWriter::Write(const std::string& sourcePath, int stage, const std::string& destinationPath,
                               const std::string& backupPath, const std::string& contentSha256) {
  StageWrite write{sourcePath, stage, destinationPath, backupPath, contentSha256};
  // Joinable here means that the constructor managed to start the worker.
  if (!thread_.joinable()) {
    Apply(write);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(write));
  }
  changed_.notify_all();
}

void JournalStageWriter::Apply(const StageWrite& write) {
  // A write that meets another writer past the busy timeout (or a moment of full disk) is tried
  // again before its row counts as lost.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (UpdateFileStage(journal_, jobId_, write.SourcePath, write.Stage, write.DestinationPath,
                        write.BackupPath, write.ContentSha256)) {
      return;
    }
    if (attempt < kAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (lost_.empty() || lost_.back() != write.SourcePath) lost_.push_back(write.SourcePath);
}

void JournalStageWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and everything is applied
    StageWrite write = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      Apply(write);
    } catch (...) {
      // A journal write never changes the import; the row is lost.
      std::lock_guard<std::mutex> lost(mutex_);
      lost_.push_back(write.SourcePath);
    }
    lock.lock();
  }
}

}  // namespace OstrelImport
