// The decoder pool against its real worker program: answers equal in-process decoding, workers
// are reused, and a worker that is killed, runs out of memory or hangs costs only its own file.
// The worker's syscall filter is checked in a child process of the test.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

#include "photos/decode_pool.h"
#include "photos/decode_protocol.h"
#include "photos/image_decode.h"
#include "photos/worker/sandbox.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

Rgb Pattern(uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 3), uint8_t(y * 5), uint8_t((x ^ y) & 0xFF)}; }

DecodeRequest PictureOf(const std::string& path, int width) {
  DecodeRequest r;
  r.Source = DecodeSource::JpegFile;
  r.Path = path;
  r.MaxWidth = width;
  return r;
}

// The file's bytes sent along, as the preview and raw tiles ask.
DecodeRequest BytesOf(const std::string& path, int width, int orientation = 1) {
  DecodeRequest r;
  r.Source = DecodeSource::JpegBytes;
  const std::string bytes = OstrelTest::ReadFile(path);
  r.Bytes.assign(bytes.begin(), bytes.end());
  r.Orientation = orientation;
  r.MaxWidth = width;
  return r;
}

}  // namespace

TEST(DecodePool, AnswersAsInProcessAndReusesItsWorkers) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(640, 480, Pattern);
  WriteFile(dir / "a.jpg", jpeg);
  WriteFile(dir / "bomb.jpg", WithFrameSize(EncodeProgressiveJpeg(16, 16, Pattern), 60000, 60000));
  DecodePool pool(OSTREL_DECODER, 2);
  ASSERT_TRUE(pool.Isolated());
  const auto local = DecodeJpegForDisplay(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), 1, 148);
  ASSERT_TRUE(local);
  for (int i = 0; i < 5; ++i) {
    const PoolAnswer a = pool.Decode(PictureOf(dir / "a.jpg", 148), dir / "a.jpg");
    ASSERT_EQ(a.Result, DecodeResult::Done);
    ASSERT_EQ(a.Pixels.Width, 148u);
    EXPECT_EQ(CopyPixels(a.Pixels).pixels, local->pixels);
  }
  EXPECT_EQ(pool.WorkersStarted(), 1);  // one at a time asks for one worker

  // Bytes in: a raw file's preview; the hash; a refused bomb; a file that is not there.
  DecodeRequest bytes;
  bytes.Source = DecodeSource::JpegBytes;
  bytes.Bytes.assign(jpeg.begin(), jpeg.end());
  bytes.Orientation = 6;
  bytes.MaxWidth = 108;
  const PoolAnswer turned = pool.Decode(bytes, "raw");
  ASSERT_EQ(turned.Result, DecodeResult::Done);
  EXPECT_EQ(turned.Pixels.Width, 81u);  // stored 640 × 480 limited to 108 wide, then turned upright
  EXPECT_EQ(turned.Pixels.Height, 108u);
  bytes.Want = DecodeWant::VisualHash;
  const auto image = DecodeJpegForHash(bytes.Bytes.data(), bytes.Bytes.size(), 6);
  ASSERT_TRUE(image);
  EXPECT_EQ(pool.Decode(bytes, "raw").Hash, ComputeVisualHash(image->pixels.data(), image->width, image->height,
                                                                image->width * 4ull));
  EXPECT_EQ(pool.Decode(PictureOf(dir / "bomb.jpg", 148), dir / "bomb.jpg").Result, DecodeResult::CannotShow);
  EXPECT_EQ(pool.Decode(PictureOf(dir / "gone.jpg", 148), dir / "gone.jpg").Result, DecodeResult::NoPicture);
  // Refusals are answers, not failures: nothing is marked and the worker stays.
  EXPECT_FALSE(pool.Marked(dir / "bomb.jpg"));
  EXPECT_EQ(pool.WorkersStarted(), 1);
}

// A full-size picture over the in-place threshold is copied out of the worker's memory; where
// that is not allowed (refused below by the sandbox's own filter, in a child) it comes through
// shared memory instead. Either way the pixels are the in-process ones and the worker goes on.
TEST(DecodePool, ALargePictureCrossesWholeWithOrWithoutReadingTheWorker) {
  TempDir dir;
  const std::string jpeg = EncodeJpeg(2600, 1800, Pattern);  // 18.7 MB of pixels
  WriteFile(dir / "large.jpg", jpeg);
  const auto local = DecodeJpegForDisplay(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), 1, 0);
  ASSERT_TRUE(local);
  ASSERT_GE(local->pixels.size(), 16u << 20);
  const auto check = [&](DecodePool& pool) {
    int failures = 0;
    for (int i = 0; i < 2; ++i) {
      const PoolAnswer a = pool.Decode(PictureOf(dir / "large.jpg", 0), "large");
      failures += a.Result != DecodeResult::Done || CopyPixels(a.Pixels).pixels != local->pixels;
    }
    failures += pool.Decode(PictureOf(dir / "large.jpg", 148), "tile").Result != DecodeResult::Done;
    // Bytes in: the first through shared memory, the next written into the worker where allowed.
    for (int i = 0; i < 2; ++i) {
      const PoolAnswer a = pool.Decode(BytesOf(dir / "large.jpg", 0), "bytes");
      failures += a.Result != DecodeResult::Done || CopyPixels(a.Pixels).pixels != local->pixels;
    }
    failures += pool.WorkersStarted() != 1;
    return failures;
  };
  {
    DecodePool pool(OSTREL_DECODER, 1);
    EXPECT_EQ(check(pool), 0);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DecodePool pool(OSTREL_DECODER, 1);
    int failures = pool.Decode(PictureOf(dir / "large.jpg", 148), "warm").Result != DecodeResult::Done;
    // From here on this process may not read another's memory (nor start one: the worker is up).
    failures += !OstrelDecoder::ApplySyscallFilter();
    failures += check(pool);
    _exit(std::min(failures, 100));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

bool SamePixels(const PoolAnswer& a, const BgraImage& expected) {
  return a.Result == DecodeResult::Done && a.Pixels.Width == expected.width && a.Pixels.Height == expected.height &&
         a.Pixels.Data != nullptr &&
         std::memcmp(a.Pixels.Data, expected.pixels.data(), expected.pixels.size()) == 0;
}

struct LargePicture {
  std::string path;
  BgraImage pixels;
};

// Full-size pictures above the in-place threshold, each with its in-process decode.
std::vector<LargePicture> LargePictures(const TempDir& dir, const std::vector<std::pair<uint32_t, uint32_t>>& sizes) {
  std::vector<LargePicture> out;
  for (const auto& [w, h] : sizes) {
    const std::string jpeg = EncodeJpeg(w, h, [w = w](uint32_t x, uint32_t y) { return Pattern(x + w, y); });
    const std::string path = dir / ("large" + std::to_string(w) + "x" + std::to_string(h) + ".jpg");
    WriteFile(path, jpeg);
    auto local = DecodeJpegForDisplay(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), 1, 0);
    EXPECT_TRUE(local && local->pixels.size() >= kInPlaceMinBytes);
    out.push_back({path, local ? std::move(*local) : BgraImage{}});
  }
  return out;
}

// Until a killed worker has closed its files (a zombie or gone): a request sent to an idle
// worker between the signal and its exit would find it dying, which is another test's matter.
void WaitUntilDead(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' || stat[paren + 2] == 'X') return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

// Large pictures reuse memory on both sides: each answer still holds exactly its own picture,
// one still in use is never written into by a later decode, a spare smaller or larger than the
// next picture is handled, and tiles in between leave the worker with the kept buffer alone.
TEST(DecodePool, ReusedBuffersNeverShowAnotherPictureOrOneStillInUse) {
  TempDir dir;
  const auto pictures = LargePictures(dir, {{2600, 1800}, {2400, 2000}, {2100, 2000}, {3000, 2000}});
  const auto& [a, b, c, d] = std::tie(pictures[0], pictures[1], pictures[2], pictures[3]);
  DecodePool pool(OSTREL_DECODER, 2);
  ASSERT_TRUE(pool.Isolated());
  std::optional<PoolAnswer> first = pool.Decode(PictureOf(a.path, 0), {});
  ASSERT_TRUE(SamePixels(*first, a.pixels));
  // While the first is still drawn, a larger one: neither side may write into the first.
  std::optional<PoolAnswer> second = pool.Decode(PictureOf(b.path, 0), {});
  EXPECT_TRUE(SamePixels(*second, b.pixels));
  EXPECT_TRUE(SamePixels(*first, a.pixels));
  // A tile between previews takes the other worker.
  const PoolAnswer tile = pool.Decode(PictureOf(a.path, 148), {});
  EXPECT_EQ(tile.Result, DecodeResult::Done);
  EXPECT_EQ(pool.WorkersStarted(), 2);
  // The first dropped: the next, smaller picture lands in its memory, whole.
  first.reset();
  std::optional<PoolAnswer> third = pool.Decode(PictureOf(c.path, 0), {});
  EXPECT_TRUE(SamePixels(*third, c.pixels));
  EXPECT_TRUE(SamePixels(*second, b.pixels));
  // Larger than any spare; then the first again after a larger one, turned upright on the way.
  second.reset();
  third.reset();
  EXPECT_TRUE(SamePixels(pool.Decode(PictureOf(d.path, 0), {}), d.pixels));
  EXPECT_TRUE(SamePixels(pool.Decode(PictureOf(a.path, 0), {}), a.pixels));
  EXPECT_TRUE(SamePixels(pool.Decode(BytesOf(a.path, 0, 6), {}), ApplyOrientation(a.pixels, 6)));
  // Bytes written into the worker's input buffer, larger ones growing it: each is decoded as
  // itself, never as the bytes that were there before.
  for (const LargePicture* p : {&d, &b, &c, &d, &a}) EXPECT_TRUE(SamePixels(pool.Decode(BytesOf(p->path, 0), {}), p->pixels));
  const DecodeRequest tileBytes = BytesOf(c.path, 148);
  const auto tileLocal = DecodeJpegForDisplay(tileBytes.Bytes.data(), tileBytes.Bytes.size(), 1, 148);
  ASSERT_TRUE(tileLocal);
  EXPECT_TRUE(SamePixels(pool.Decode(tileBytes, {}), *tileLocal));
  EXPECT_EQ(pool.WorkersStarted(), 2);
}

// Workers killed at random moments while large pictures cross, the copy out of their memory
// included: every answer is either CannotShow or exactly its picture, and pictures already
// answered never change afterwards, whichever buffer the next one reuses.
TEST(DecodePool, WorkersKilledMidAnswerNeverTearOrReuseAPictureInUse) {
  TempDir dir;
  const auto pictures = LargePictures(dir, {{2600, 1800}, {2100, 2000}});
  DecodePool pool(OSTREL_DECODER, 1);
  // Kills land from halfway through an undisturbed answer to a little past it, so some hit the
  // decode, some the copy at its end, and some miss.
  std::vector<std::chrono::microseconds> times;
  for (int i = 0; i < 3; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(SamePixels(pool.Decode(PictureOf(pictures[0].path, 0), {}), pictures[0].pixels));
    times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin));
  }
  std::sort(times.begin(), times.end());
  const auto answerTime = times[1];
  std::mt19937 rng(11);
  std::deque<std::pair<PoolAnswer, const BgraImage*>> held;
  int shown = 0, refused = 0, torn = 0;
  const auto keep = [&](PoolAnswer answer, const BgraImage& expected) {
    ++shown;
    torn += !SamePixels(answer, expected);
    held.emplace_back(std::move(answer), &expected);
    for (const auto& [old, picture] : held) torn += !SamePixels(old, *picture);
    if (held.size() > 2) held.pop_front();
  };
  for (int i = 0; i < 40; ++i) {
    const LargePicture& p = pictures[i % pictures.size()];
    auto pending = std::async(std::launch::async, [&] { return pool.Decode(PictureOf(p.path, 0), {}); });
    std::this_thread::sleep_for(answerTime / 2 + std::chrono::microseconds(rng() % (answerTime.count() * 4 / 5 + 1)));
    for (pid_t pid : pool.WorkerPids()) {
      kill(pid, SIGKILL);
      WaitUntilDead(pid);
    }
    PoolAnswer answer = pending.get();
    if (answer.Result == DecodeResult::Done) {
      keep(std::move(answer), p.pixels);
    } else {
      refused += answer.Result == DecodeResult::CannotShow;
    }
    // Undisturbed, so that the next kill meets a worker as warm as the one timed above.
    const LargePicture& q = pictures[(i + 1) % pictures.size()];
    answer = pool.Decode(PictureOf(q.path, 0), {});
    EXPECT_EQ(answer.Result, DecodeResult::Done);
    keep(std::move(answer), q.pixels);
  }
  EXPECT_EQ(torn, 0);
  EXPECT_GT(shown, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(shown + refused, 80);
}

TEST(DecodePool, AKilledWorkerIsReplacedAndOnlyItsFileIsMarked) {
  TempDir dir;
  // Big enough that its full-size decode is still running when the test kills the worker.
  WriteFile(dir / "big.jpg", EncodeProgressiveJpeg(6000, 4000, Pattern, 95));
  WriteFile(dir / "small.jpg", EncodeJpeg(200, 100, Pattern));
  DecodePool pool(OSTREL_DECODER, 1);
  auto pending = std::async(std::launch::async, [&] { return pool.Decode(PictureOf(dir / "big.jpg", 0), "big"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<pid_t> pids;
  while ((pids = pool.WorkerPids()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(pids.size(), 1u);
  // Killed once it is decoding, not while it is still starting (before it took the request, the
  // file would not be to blame): its coefficient buffers alone take well over 64 MiB.
  const auto residentMiB = [](pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
  };
  while (residentMiB(pids[0]) < 64 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(kill(pids[0], SIGKILL), 0);
  EXPECT_EQ(pending.get().Result, DecodeResult::CannotShow);
  EXPECT_TRUE(pool.Marked("big"));
  // Asked again in the same session it is not retried.
  EXPECT_EQ(pool.Decode(PictureOf(dir / "big.jpg", 0), "big").Result, DecodeResult::CannotShow);
  EXPECT_EQ(pool.WorkersStarted(), 1);
  // The next tile shows, from a new worker.
  const PoolAnswer next = pool.Decode(PictureOf(dir / "small.jpg", 148), "small");
  EXPECT_EQ(next.Result, DecodeResult::Done);
  EXPECT_EQ(next.Pixels.Width, 148u);
  EXPECT_EQ(pool.WorkersStarted(), 2);

  // A worker killed while idle is replaced without blaming the next file.
  pids = pool.WorkerPids();
  ASSERT_EQ(pids.size(), 1u);
  kill(pids[0], SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pool.Decode(PictureOf(dir / "small.jpg", 108), "small2").Result, DecodeResult::Done);
  EXPECT_FALSE(pool.Marked("small2"));

  // Nor when it dies only after the next request was sent to it, before it took it: stopped, it
  // cannot read the request, and it is killed while the pool waits for the answer.
  pids = pool.WorkerPids();
  ASSERT_EQ(pids.size(), 1u);
  ASSERT_EQ(kill(pids[0], SIGSTOP), 0);
  const int startedBefore = pool.WorkersStarted();
  auto killer = std::async(std::launch::async, [pid = pids[0]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGKILL);
  });
  const PoolAnswer again = pool.Decode(PictureOf(dir / "small.jpg", 100), "small3");
  killer.get();
  EXPECT_EQ(again.Result, DecodeResult::Done);
  EXPECT_EQ(again.Pixels.Width, 100u);
  EXPECT_FALSE(pool.Marked("small3"));
  EXPECT_EQ(pool.WorkersStarted(), startedBefore + 1);
}

TEST(DecodePool, AWorkerOverItsMemoryLimitOrOutOfTimeCostsOnlyItsFile) {
  TempDir dir;
  // 7000 × 7000 at full size is 196 MB of pixels: within the decode bound, over this pool's cap.
  WriteFile(dir / "large.jpg", EncodeJpeg(7000, 7000, [](uint32_t, uint32_t) { return Rgb{40, 90, 140}; }, 50));
  WriteFile(dir / "small.jpg", EncodeJpeg(200, 100, Pattern));
  ASSERT_EQ(mkfifo((dir / "fifo.mov").c_str(), 0600), 0);
  DecodeLimits limits;
  limits.AddressSpaceBytes = 400ull << 20;
  limits.AnswerTimeoutMs = 1500;
  DecodePool pool(OSTREL_DECODER, 2, limits);
  EXPECT_EQ(pool.Decode(PictureOf(dir / "large.jpg", 0), "large").Result, DecodeResult::CannotShow);
  EXPECT_TRUE(pool.Marked("large"));
  // A FIFO named like a video answers at once (nothing waits for a writer).
  DecodeRequest still;
  still.Want = DecodeWant::VideoStill;
  still.Source = DecodeSource::VideoFile;
  still.Path = dir / "fifo.mov";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pool.Decode(still, "fifo").Result, DecodeResult::NoPicture);
  EXPECT_EQ(pool.Decode(PictureOf(dir / "fifo.mov", 148), "fifo").Result, DecodeResult::NoPicture);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A decode that outlasts the answer timeout is given up on and its worker killed.
  WriteFile(dir / "slow.jpg", EncodeProgressiveJpeg(6000, 4000, Pattern, 95));
  DecodeLimits impatient;
  impatient.AnswerTimeoutMs = 30;
  DecodePool hurried(OSTREL_DECODER, 1, impatient);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(hurried.Decode(PictureOf(dir / "slow.jpg", 0), "slow").Result, DecodeResult::CannotShow);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(hurried.Marked("slow"));
  EXPECT_EQ(pool.Decode(PictureOf(dir / "small.jpg", 148), "small").Result, DecodeResult::Done);
  EXPECT_EQ(pool.Decode(PictureOf(dir / "large.jpg", 148), "large tile").Result, DecodeResult::Done);
  EXPECT_FALSE(pool.Marked("small"));
}

// The filter, installed in a child: reading and threads work; writing, creating, sockets, new
// processes and signals to others are refused; starting a program ends the process.
TEST(DecoderSandbox, TheFilterRefusesWhatADecoderNeverNeeds) {
  TempDir dir;
  WriteFile(dir / "in.txt", "x");
  const std::string readable = dir / "in.txt", written = dir / "out.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    const auto expect = [&](bool ok, int bit) { failures |= ok ? 0 : bit; };
    expect(OstrelDecoder::ApplyResourceLimits(1ull << 34), 1);
    expect(OstrelDecoder::ApplySyscallFilter(), 2);
    const int in = open(readable.c_str(), O_RDONLY);
    expect(in >= 0, 4);
    expect(open(written.c_str(), O_WRONLY | O_CREAT, 0600) < 0 && errno == EACCES, 8);
    expect(open(readable.c_str(), O_RDWR) < 0, 16);
    expect(socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EPERM, 32);
    expect(fork() < 0, 64);
    expect(kill(getppid(), 0) < 0, 128);
    expect(unlink(readable.c_str()) < 0, 256);
    std::thread t([] {});
    t.join();
    expect(memfd_create("t", MFD_CLOEXEC) >= 0, 512);
    if (failures != 0) _exit(failures & 0x7F ? failures & 0x7F : 100);
    execl("/bin/true", "true", nullptr);
    _exit(0);  // reached only if exec was refused without killing
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSYS);
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_TRUE(std::filesystem::exists(readable));
}
