// usage: portable_bench CARD_FOLDER DEST_FOLDER DATA_FOLDER
// Presents CARD_FOLDER as a camera ("Directory Browse" on "disk:CARD_FOLDER"), scans it, streams
// every file into DEST_FOLDER with SHA-256 on the way, then materialises every file into a
// portable cache under DATA_FOLDER twice (all misses, then all hits). Prints timings and the
// device counters: how many downloads and bytes each phase cost.
#include <chrono>
#include <cstdio>
#include <string>

#include "sources/portable_cache.h"
#include "sources/portable_device.h"

using namespace OstrelImport;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The counters are running totals, so a phase's cost is the difference of two snapshots. The speed
// uses the bytes passed in, not those downloaded: 500,000,000 bytes in 4 s print as 125.0 MB/s
// even if the device was never read.
void Report(const char* phase, double seconds, uint64_t bytes, const PortableDeviceCounters& before,
            const PortableDeviceCounters& after) {
  std::printf("%-22s %8.3f s %9.1f MB/s  downloads %5llu  bytes read %12llu  device calls %6llu\n", phase, seconds,
              seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0,
              static_cast<unsigned long long>(after.Downloads - before.Downloads),
              static_cast<unsigned long long>(after.BytesDownloaded - before.BytesDownloaded),
              static_cast<unsigned long long>(after.DeviceCalls - before.DeviceCalls));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: portable_bench CARD_FOLDER DEST_FOLDER DATA_FOLDER\n");
    return 2;
  }
  const std::string card = argv[1];
  const std::string dest = argv[2];
  SetPortableAutoDetection(false);
  SetExplicitPortableDevices({{"Directory Browse", "disk:" + card}});
  // The id joins the name and location registered above with "@", so the two lines must change
  // together.
  const std::string id = "Directory Browse@disk:" + card;

  auto counters = PortableDeviceCountersNow();
  auto start = std::chrono::steady_clock::now();
  const auto scan = ScanPortableFolder(MakePortableDirPath(id, "", ""), OstrelPhotos::ScanOptions{});
  uint64_t total = 0;
  for (const auto& item : scan.Items) total += item.Size;
  // This snapshot closes the scan and, through counters = now, also opens the copy phase, so no
  // device call falls between the two.
  auto now = PortableDeviceCountersNow();
  Report("scan", Seconds(start), 0, counters, now);
  std::printf("  %zu files, %llu bytes\n", scan.Items.size(), static_cast<unsigned long long>(total));

  counters = now;
  start = std::chrono::steady_clock::now();
  size_t failed = 0;
  for (const auto& item : scan.Items) {
    const auto copy = CopyPortableFileToPath(item.Path, dest + "/" + item.Name, nullptr, true, {});
    // A SHA-256 is 32 bytes, or 64 hex digits. A copy that succeeds without a full hash counts as
    // failed, since hashing is part of what is timed.
    if (!copy.Succeeded || copy.Sha256Hex.size() != 64) ++failed;
  }
  now = PortableDeviceCountersNow();
  Report("copy + SHA-256", Seconds(start), total, counters, now);
  if (failed != 0) std::printf("  %zu copies failed\n", failed);

  // One cache object serves both passes, so the second can find what the first stored.
  PortableCache cache(argv[3]);
  for (const char* phase : {"cache (misses)", "cache (hits)"}) {
    counters = PortableDeviceCountersNow();
    start = std::chrono::steady_clock::now();
    size_t unavailable = 0;
    for (const auto& item : scan.Items) {
      // The lease lives for one iteration only, so it is released before the next file is
      // requested.
      const auto lease = cache.MaterializePortableFile(item.Path, item.Size, item.ModifiedTime, item.Name);
      if (!lease.Available) ++unavailable;
    }
    Report(phase, Seconds(start), total, counters, PortableDeviceCountersNow());
    if (unavailable != 0) std::printf("  %zu not available\n", unavailable);
  }
  // Only failed copies set the exit code; files the cache could not supply are just printed.
  return failed == 0 ? 0 : 1;
}
