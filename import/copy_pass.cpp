#include "import/copy_pass.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <future>
#include <system_error>

#include "import/hashing.h"
#include "platform/errors.h"
#include "sources/portable_device.h"

namespace OstrelPhotos {

using namespace OstrelImport;

std::string BuildCandidateName(const std::string& folder, const std::string& name, unsigned attempt) {
  if (attempt == 0) return folder + name;
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot != 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  return folder + stem + "_" + std::to_string(attempt + 1) + extension;
}

namespace {

// Portable-device files are streamed straight from the device, hashed on the way, so each one
// is read from the device once.
PortableCopyResult CopyPortableItem(const CopyItem& item, const std::string& candidate,
                                    const std::atomic<bool>& cancel, bool computeHash,
                                    const ByteProgress& byteProgress) {
  std::function<void(uint64_t)> progress;
  if (byteProgress) progress = [&](uint64_t done) { byteProgress(done, item.Size); };
  return CopyPortableFileToPath(item.SourcePath, candidate, &cancel, computeHash, progress);
}

// A name that could leave the target folder or that no file can have. Names come from the scan
// or from a device, and a device is outside input.
bool UsableFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

CopyResult ResultFor(const CopyItem& item) {
  CopyResult result;
  result.SourcePath = item.SourcePath;
  result.FileName = item.FileName;
  result.Size = item.Size;
  result.ModifiedTime = item.ModifiedTime;
  return result;
}

void MarkRemainingSkipped(const std::vector<CopyItem>& items, size_t from, CopyBatchResult& batch) {
  for (size_t i = from; i < items.size(); ++i) {
    CopyResult result = ResultFor(items[i]);
    result.Status = CopyStatus::Skipped;
    result.Win32Error = 0;
    batch.Results.push_back(std::move(result));
    ++batch.Skipped;
  }
}

}  // namespace

CopyBatchResult CopyBatch(const std::string& targetFolder, const std::vector<CopyItem>& items,
                          const std::atomic<bool>& cancel, const ItemProgress& itemProgress,
                          const CopiedCallback& copied, const CopyOptions& options,
                          const ByteProgress& byteProgress) {
  CopyBatchResult batch;
  batch.Results.reserve(items.size());
  if (targetFolder.empty()) {
    for (const CopyItem& item : items) {
      CopyResult result = ResultFor(item);
      result.Status = CopyStatus::Failed;
      result.Win32Error = kErrorInvalidParameter;
      batch.Results.push_back(std::move(result));
    }
    batch.Failed = static_cast<uint32_t>(items.size());
    return batch;
  }
  const std::string folder = targetFolder.back() == '/' ? targetFolder : targetFolder + "/";
  const size_t count = items.size();
  const auto reportItem = [&](size_t i) {
    if (itemProgress) itemProgress(i, count, items[i]);
  };
  const auto finish = [&](size_t i, bool succeeded, bool alreadyPresent, const std::string& destination,
                          const std::string& contentHash, uint32_t error) {
    CopyResult result = ResultFor(items[i]);
    if (succeeded) {
      ++batch.Copied;
      result.Status = alreadyPresent ? CopyStatus::AlreadyPresent : CopyStatus::Copied;
      result.DestinationPath = destination;
      result.Win32Error = 0;
      result.ContentSha256 = contentHash;
      batch.Results.push_back(std::move(result));
      if (copied) copied(items[i], destination, contentHash);
    } else {
      ++batch.Failed;
      result.Status = CopyStatus::Failed;
      result.Win32Error = error == 0 ? kErrorGenFailure : error;
      batch.Results.push_back(std::move(result));
    }
    reportItem(i);
  };

  // The read-back of new copies runs while the next files are copied, so the device reads while
  // it writes, and a long read-back (a video) does not hold up the small files after it. Checks
  // run one after another, in item order; items are finished (result, callbacks) strictly in
  // item order, and every earlier item is finished before anything of a later item is reported
  // or compared. How far the checks may lag behind the copies is bounded.
  struct PendingCheck {
    size_t index = 0;
    std::string candidate;
    std::string sourceHash;
    std::shared_future<std::string> copyHash;
  };
  constexpr size_t kMaxPendingChecks = 32;
  constexpr uint64_t kMaxPendingBytes = 512ull * 1024 * 1024;
  std::deque<PendingCheck> pending;
  uint64_t pendingBytes = 0;
  const auto finishFront = [&] {
    PendingCheck check = std::move(pending.front());
    pending.pop_front();
    pendingBytes -= items[check.index].Size;
    const std::string copyHash = check.copyHash.get();
    if (check.sourceHash.empty() || copyHash.empty() || check.sourceHash != copyHash) {
      ::unlink(check.candidate.c_str());  // this pass made it; a bad copy must not stay
      finish(check.index, false, false, {}, {}, kErrorDataError);
    } else {
      finish(check.index, true, false, check.candidate, copyHash, 0);
    }
  };
  // Before anything of a later item is reported or compared.
  const auto finishPending = [&] {
    while (!pending.empty()) finishFront();
  };
  // Finishes what is already checked, and waits only while too much is outstanding.
  const auto finishReady = [&] {
    while (!pending.empty() &&
           (pending.size() > kMaxPendingChecks || pendingBytes > kMaxPendingBytes ||
            pending.front().copyHash.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      finishFront();
    }
  };
  const auto startCheck = [&](size_t i, const std::string& candidate, std::string sourceHash) {
    PendingCheck check;
    check.index = i;
    check.candidate = candidate;
    check.sourceHash = std::move(sourceHash);
    // The copy was synced and its cached pages dropped, so this reads the storage device. One
    // read-back at a time: the previous one is waited for first.
    std::shared_future<std::string> previous;
    if (!pending.empty()) previous = pending.back().copyHash;
    const auto hashCopy = [path = candidate, previous] {
      if (previous.valid()) previous.wait();
      return Sha256OfFile(path);
    };
    try {
      check.copyHash = std::async(std::launch::async, hashCopy).share();
    } catch (const std::system_error&) {
      finishPending();  // no thread to be had: check it here, after the earlier ones
      check.copyHash = std::async(std::launch::deferred, hashCopy).share();
    }
    pending.push_back(std::move(check));
    pendingBytes += items[i].Size;
    finishReady();
  };

  for (size_t i = 0; i < count; ++i) {
    const CopyItem& item = items[i];
    if (cancel.load()) {
      finishPending();
      MarkRemainingSkipped(items, i, batch);
      return batch;
    }
    const bool portable = IsPortableItemPath(item.SourcePath);

    bool missing = item.FileName.empty();
    if (!missing && !portable) {
      struct stat info {};
      // Links and folders are never copied as files.
      missing = ::lstat(item.SourcePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode);
    }
    if (missing) {
      finishPending();
      CopyResult result = ResultFor(item);
      result.Status = CopyStatus::Skipped;
      result.Win32Error = kErrorNotFound;
      batch.Results.push_back(std::move(result));
      ++batch.Skipped;
      reportItem(i);
      continue;
    }

    bool succeeded = false;
    bool alreadyPresent = false;
    uint32_t error = 0;
    std::string candidate;
    std::string sourceHash;  // of the bytes the copy read, or the identical file's hash
    if (!UsableFileName(item.FileName)) {
      error = kErrorInvalidParameter;
    } else {
      for (unsigned attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        if (cancel.load()) break;
        candidate = BuildCandidateName(folder, item.FileName, attempt);
        bool taken = false;
        if (!portable) {
          TransferOutcome outcome = CopyFileWithProgress(item.SourcePath, candidate, &cancel, byteProgress);
          if (outcome.Result == TransferDone) {
            succeeded = true;
            sourceHash = std::move(outcome.SourceSha256);
          } else if (outcome.Result == TransferExists) {
            taken = true;
            error = outcome.Error;
          } else {
            error = outcome.Error;
          }
        } else {
          PortableCopyResult outcome =
              CopyPortableItem(item, candidate, cancel, options.VerifyAfterCopy, byteProgress);
          if (outcome.Succeeded) {
            succeeded = true;
            sourceHash = std::move(outcome.Sha256Hex);
          } else if (outcome.TargetExists && !outcome.Cancelled) {
            taken = true;
            error = 0;  // a portable item out of names fails without a code
          } else {
            error = outcome.Cancelled && outcome.ErrorCode == 0 ? kErrorOperationAborted : outcome.ErrorCode;
          }
        }
        if (succeeded) break;
        if (!taken) break;
        if (options.AcceptIdenticalExisting) {
          // The taken name may be the previous item's copy: settle its check first, so that a
          // copy about to be removed is never taken as this item's identical file.
          finishPending();
          IdenticalCheck same = ExistingCopyIdentical(item, candidate);
          if (same.Identical) {
            succeeded = true;
            alreadyPresent = true;
            sourceHash = std::move(same.Sha256);
            break;
          }
        }
      }
    }
    if (cancel.load() && !succeeded) {
      finishPending();
      MarkRemainingSkipped(items, i, batch);
      reportItem(i);
      return batch;
    }
    if (succeeded && !alreadyPresent && options.VerifyAfterCopy) {
      startCheck(i, candidate, std::move(sourceHash));
      continue;
    }
    finishPending();
    finish(i, succeeded, alreadyPresent, candidate, alreadyPresent ? sourceHash : std::string(), error);
  }
  finishPending();
  return batch;
}

}  // namespace OstrelPhotos
