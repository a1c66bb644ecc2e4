// Decoding in sandboxed workers against decoding in the window's own process, side by side in
// one run: the first screen of tiles (40 camera JPEGs at 148 pixels, four at a time as the
// gallery loads them), a scroll past 200 tiles (tiles per second), and full-size previews of
// four 24-megapixel pictures in a row from their bytes, as the preview asks for them. Each round runs both, in alternating order; the figure is the median
// of the per-round ratios isolated / in-process (1.00 = no cost). Workers start before the first
// round, as the window's pool is warm once its first screen is shown.
//
// --load N starts N busy processes (each spinning on arithmetic, as `stress --cpu` does) before
// the first round and stops them after the last, so both sides meet the same loaded machine;
// the load average and the runnable tasks seen during the rounds are printed with the figures.
//   isolation_bench [--load N] [ROUNDS]
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "photos/decode_pool.h"
#include "photos/file_reader.h"
#include "tests/photos/photo_fixtures.h"

using namespace OstrelPhotos;
namespace fs = std::filesystem;

namespace {

constexpr int kPreviewsPerRound = 4;

double Seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decodes every path at width with four threads sharing the list, as the tile loader does.
void Tiles(DecodePool& pool, const std::vector<std::string>& paths, int width) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < paths.size(); i = next++) {
        DecodeRequest r;
        r.Path = paths[i];
        r.MaxWidth = width;
        if (pool.Decode(r, {}).Result != DecodeResult::Done) std::abort();
      }
    });
  }
  for (auto& t : threads) t.join();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Busy processes that die with the benchmark even if it is killed.
std::vector<pid_t> StartLoad(int count) {
  std::vector<pid_t> pids;
  const pid_t parent = getpid();
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      volatile double x = 1.0 + i;
      for (;;) x = std::sqrt(x * x + 1.0);
    }
    pids.push_back(pid);
  }
  return pids;
}

void StopLoad(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

// /proc/loadavg: the 1-minute average and the tasks runnable right now.
std::pair<double, int> LoadNow() {
  double average = 0;
  int running = 0, total = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %*f %*f %d/%d", &average, &running, &total) != 3) running = 0;
    std::fclose(f);
  }
  return {average, running};
}

// Samples the runnable tasks every 100 ms while it lives.
class LoadSampler {
 public:
  LoadSampler()
      : thread_([this] {
          while (!stop_) {
            const int running = LoadNow().second;
            sum_ += running;
            ++count_;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~LoadSampler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double MeanRunnable() const { return count_ > 0 ? static_cast<double>(sum_) / count_ : 0; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> sum_{0}, count_{0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int load = 0, rounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--load" && i + 1 < argc) {
      load = std::max(0, std::atoi(argv[++i]));
    } else {
      rounds = std::max(1, std::atoi(argv[i]));
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("ostrel-isolation-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::mt19937 rng(5);
  const auto noisy = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    return [noise, w, h](uint32_t x, uint32_t y) {
      const uint8_t n = noise[(x * 7 + y * 13) % noise.size()];
      return OstrelPhotoTest::Rgb{uint8_t(x * 255 / w + n / 8), uint8_t(y * 255 / h + n / 8), n};
    };
  };
  std::vector<std::string> photos;
  for (int i = 0; i < 8; ++i) {
    const fs::path p = dir / ("p" + std::to_string(i) + ".jpg");
    std::ofstream(p, std::ios::binary) << OstrelPhotoTest::EncodeJpeg(6000, 4000, noisy(6000, 4000), 92);
    photos.push_back(p);
  }
  std::vector<std::string> screen, scroll;
  for (int i = 0; i < 40; ++i) screen.push_back(photos[i % photos.size()]);
  for (int i = 0; i < 200; ++i) scroll.push_back(photos[i % photos.size()]);

  // Started before the pools, so the busy processes hold none of their sockets.
  const std::vector<pid_t> busy = StartLoad(load);
  if (!busy.empty()) std::this_thread::sleep_for(std::chrono::seconds(2));  // every busy process running
  const std::string program = (fs::path(argv[0]).parent_path() / "../../app/ostrel-decoder").lexically_normal();
  DecodePool isolated(program, 6), local("", 6);
  if (!isolated.Isolated()) {
    std::fprintf(stderr, "no decoder program at %s\n", program.c_str());
    StopLoad(busy);
    return 1;
  }
  Tiles(isolated, screen, 148);  // warm: every worker started, the files in the page cache
  Tiles(local, screen, 148);

  LoadSampler sampler;
  std::vector<double> first, rate, preview;
  for (int r = 0; r < rounds; ++r) {
    double t[2][3];
    for (int k = 0; k < 2; ++k) {
      const bool iso = (k == 0) == (r % 2 == 0);
      DecodePool& pool = iso ? isolated : local;
      double* out = t[iso ? 0 : 1];
      out[0] = Seconds([&] { Tiles(pool, screen, 148); });
      out[1] = Seconds([&] { Tiles(pool, scroll, 108); });
      // Four pictures in a row, as when stepping through a shoot, each as the window asks for it:
      // the file's bytes, read beforehand (the same on both sides), and the previous picture
      // dropped before the next is asked for, as the preview clears itself first.
      std::vector<DecodeRequest> previews(kPreviewsPerRound);
      for (int k = 0; k < kPreviewsPerRound; ++k) {
        previews[k].Source = DecodeSource::JpegBytes;
        if (!ReadWholeFile(photos[(r * kPreviewsPerRound + k) % photos.size()], previews[k].Bytes)) std::abort();
      }
      out[2] = Seconds([&] {
        for (const DecodeRequest& req : previews) {
          const PoolAnswer a = pool.Decode(req, {});
          if (a.Result != DecodeResult::Done) std::abort();
          // The window reads every pixel (fitting it to the view): count touching them too.
          uint64_t sum = 0;
          for (size_t i = 0; i < static_cast<size_t>(a.Pixels.Width) * a.Pixels.Height * 4; i += 4096) sum += a.Pixels.Data[i];
          if (sum == 1) std::puts("");
        }
      }) / kPreviewsPerRound;
    }
    first.push_back(t[0][0] / t[1][0]);
    rate.push_back(t[0][1] / t[1][1]);  // time ratio = inverse of the tiles-per-second ratio
    preview.push_back(t[0][2] / t[1][2]);
    std::printf("round %d: first screen %.0f / %.0f ms, scroll %.0f / %.0f tiles/s, preview %.0f / %.0f ms each "
                "(isolated / in-process)\n",
                r + 1, t[0][0] * 1e3, t[1][0] * 1e3, 200 / t[0][1], 200 / t[1][1], t[0][2] * 1e3, t[1][2] * 1e3);
  }
  sampler.Stop();
  const double loadAverage = LoadNow().first;
  StopLoad(busy);
  // The processors this run may use (taskset narrows them; hardware_concurrency does not see it).
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                                    : std::thread::hardware_concurrency();
  std::printf("processors: %u usable of %u; load: %d busy processes of ours, 1-minute load average %.1f at the "
              "end, %.1f tasks runnable on average\n",
              cpus, std::thread::hardware_concurrency(), load, loadAverage, sampler.MeanRunnable());
  std::printf("first screen (40 tiles): isolated/in-process = %.3f (median of %d rounds, %u processors)\n",
              Median(first), rounds, cpus);
  std::printf("scroll (200 tiles): isolated/in-process time = %.3f (median of %d rounds, %u processors)\n",
              Median(rate), rounds, cpus);
  std::printf("full preview (24 MP): isolated/in-process = %.3f (median of %d rounds, %u processors)\n",
              Median(preview), rounds, cpus);
  fs::remove_all(dir);
  return 0;
}
