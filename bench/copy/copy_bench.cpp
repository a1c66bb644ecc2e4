// The verified copy pass against cp of the same files, on a synthetic card.
//   OSTREL_BENCH_CARD_MB   card size in MiB (default 512)
//   OSTREL_BENCH_DIR       where the card and copies are made (default $TMPDIR or /var/tmp)
// "cold" runs drop the card's cached pages before every iteration, as with a freshly inserted
// card; "warm" runs read the card from the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/copy_pass.h"
#include "platform/hashing.h"

namespace {

namespace fs = std::filesystem;
using OstrelPhotos::CopyItem;

struct Card {
  std::string root;
  std::vector<CopyItem> items;
  uint64_t bytes = 0;
};

std::string BenchBase() {
  for (const char* name : {"OSTREL_BENCH_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
  }
  return "/var/tmp";
}

uint64_t CardMiB() {
  const char* value = std::getenv("OSTREL_BENCH_CARD_MB");
  return value != nullptr ? std::strtoull(value, nullptr, 10) : 512;
}

// Files of a camera card: mostly raw files around 25 MiB, JPEGs around 8 MiB, a few videos.
const Card& TheCard() {
  static Card card = [] {
    Card c;
    c.root = BenchBase() + "/ostrel-copy-bench-" + std::to_string(::getpid());
    const std::string folder = c.root + "/card/DCIM/100NIKON";
    fs::create_directories(folder);
    const uint64_t target = CardMiB() * 1024 * 1024;
    const uint64_t sizes[] = {25u << 20, 8u << 20, 25u << 20, 8u << 20, 96u << 20};
    const char* extensions[] = {".NEF", ".JPG", ".NEF", ".JPG", ".MOV"};
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);
    for (unsigned i = 0; c.bytes < target; ++i) {
      const uint64_t size = std::min<uint64_t>(sizes[i % 5], target - c.bytes);
      char name[32];
      std::snprintf(name, sizeof name, "DSC_%04u%s", i + 1, extensions[i % 5]);
      const std::string path = folder + "/" + name;
      std::ofstream out(path, std::ios::binary);
      for (uint64_t done = 0; done < size;) {
        for (auto& word : block) word = random();
        const uint64_t n = std::min<uint64_t>(size - done, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
      }
      out.close();
      struct stat info {};
      ::stat(path.c_str(), &info);
      c.items.push_back(CopyItem{path, name, static_cast<uint64_t>(info.st_size),
                                 OstrelImport::FileTicksOfStat(info)});
      c.bytes += size;
    }
    ::sync();
    return c;
  }();
  return card;
}

void DropCardCache(const Card& card) {
  for (const CopyItem& item : card.items) {
    const int fd = ::open(item.SourcePath.c_str(), O_RDONLY);
    if (fd >= 0) {
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
}

int Shell(const std::string& line) { return std::system(line.c_str()); }

void Prepare(benchmark::State& state, const Card& card, const std::string& dest, bool cold) {
  state.PauseTiming();
  fs::remove_all(dest);
  ::sync();
  if (cold) DropCardCache(card);
  state.ResumeTiming();
}

void RunCopyBatch(benchmark::State& state, bool verify) {
  const Card& card = TheCard();
  const bool cold = state.range(0) != 0;
  const std::string dest = card.root + "/dest";
  OstrelPhotos::CopyOptions options;
  options.AcceptIdenticalExisting = true;
  options.VerifyAfterCopy = verify;
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    Prepare(state, card, dest, cold);
    fs::create_directory(dest);
    const OstrelPhotos::CopyBatchResult result = OstrelPhotos::CopyBatch(dest, card.items, cancel, {}, {}, options, {});
    if (result.Copied != card.items.size()) state.SkipWithError("copy pass failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card.bytes));
}

// What the import run does: copy, sync, read back from the device and compare hashes.
void BM_CopyBatchVerified(benchmark::State& state) { RunCopyBatch(state, true); }
// The same pass without the read-back, to show what verification costs.
void BM_CopyBatchUnverified(benchmark::State& state) { RunCopyBatch(state, false); }

// cp -r of the same card, then sync so that the bytes are on the device as ours are.
void BM_CpThenSync(benchmark::State& state) {
  const Card& card = TheCard();
  const bool cold = state.range(0) != 0;
  const std::string dest = card.root + "/dest";
  for (auto _ : state) {
    Prepare(state, card, dest, cold);
    if (Shell("cp -r '" + card.root + "/card/DCIM/100NIKON' '" + dest + "' && sync") != 0) {
      state.SkipWithError("cp failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card.bytes));
}

// cp -r alone: the bytes may still sit in the page cache when it returns.
void BM_CpOnly(benchmark::State& state) {
  const Card& card = TheCard();
  const bool cold = state.range(0) != 0;
  const std::string dest = card.root + "/dest";
  for (auto _ : state) {
    Prepare(state, card, dest, cold);
    if (Shell("cp -r '" + card.root + "/card/DCIM/100NIKON' '" + dest + "'") != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * card.bytes));
}

BENCHMARK(BM_CopyBatchVerified)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyBatchUnverified)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpThenSync)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpOnly)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

struct CleanUp {
  ~CleanUp() {
    std::error_code ignored;
    if (std::getenv("OSTREL_BENCH_KEEP") == nullptr) fs::remove_all(TheCardRootIfMade(), ignored);
  }
  static std::string TheCardRootIfMade() {
    return BenchBase() + "/ostrel-copy-bench-" + std::to_string(::getpid());
  }
} cleanUp;

}  // namespace

BENCHMARK_MAIN();
