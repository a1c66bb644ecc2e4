// Splits a verified import's time into its phases, on the files of one folder (a generated card):
//   copy      - the crash-safe copy alone (source read + hash, write, sync, final name)
//   readback  - copy, then the copy's hash read back from the device, one after the other
//   pass      - the copy pass as the import runs it (copy, naming and read-back overlapped)
//   hash, hash-device - no copy: every card file hashed through the page cache, or as the
//               read-back hashes a copy (from the device); OUT_DIR is made but stays empty
// usage: import_phase_bench MODE CARD_DIR OUT_DIR   (OUT_DIR must not exist; cold cache first)
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import/copy_pass.h"
#include "platform/device_hash.h"
#include "import/file_transfer.h"
#include "platform/hashing.h"

namespace {

void ListFiles(const std::string& folder, std::vector<OstrelPhotos::CopyItem>& items) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      ListFiles(path, items);
    } else if (S_ISREG(info.st_mode) && name[0] != '.') {
      items.push_back({path, name, static_cast<uint64_t>(info.st_size), OstrelImport::FileTicksOfStat(info)});
    }
  }
  ::closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: import_phase_bench copy|readback|pass|hash|hash-device CARD_DIR OUT_DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string out = argv[3];
  std::vector<OstrelPhotos::CopyItem> items;
  ListFiles(argv[2], items);
  if (::mkdir(out.c_str(), 0755) != 0) {
    std::perror("mkdir");
    return 1;
  }
  std::atomic<bool> cancel{false};
  const auto started = std::chrono::steady_clock::now();
  size_t ok = 0;
  if (mode == "pass") {
    const auto result = OstrelPhotos::CopyBatch(out, items, cancel, {}, {}, {true, true}, {});
    ok = result.Copied;
  } else if (mode == "hash" || mode == "hash-device") {
    for (const auto& item : items) {
      const std::string hash = mode == "hash" ? OstrelImport::Sha256OfFile(item.SourcePath)
                                              : OstrelImport::Sha256OfFileOnDevice(item.SourcePath);
      ok += hash.empty() ? 0 : 1;
    }
  } else {
    for (const auto& item : items) {
      const std::string target = out + "/" + item.FileName;
      const auto copy = OstrelImport::CopyFileWithProgress(item.SourcePath, target, &cancel, {});
      bool good = copy.Result == OstrelImport::TransferDone;
      if (good && mode == "readback") good = OstrelImport::Sha256OfFileOnDevice(target) == copy.SourceSha256;
      ok += good ? 1 : 0;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s files=%zu ok=%zu seconds=%.2f\n", mode.c_str(), items.size(), ok, seconds);
  return ok == items.size() ? 0 : 1;
}
