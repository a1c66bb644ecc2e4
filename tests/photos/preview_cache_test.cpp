// The raw preview cache and the video still cache: fingerprints, the two bounds and their
// least-recently-used eviction, the thumbnail epoch checked before caching, failures (not cached
// for raw files, a failure mark for videos) and the still queue's one-load-per-path rule.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "photos/raw_preview_cache.h"
#include "photos/video_still_cache.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using OstrelImport::SharedCounter;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

std::string Jpeg(uint32_t w, uint32_t h, int variant) {
  return OstrelPhotoTest::EncodeJpeg(
      w, h, [=](uint32_t x, uint32_t y) { return OstrelPhotoTest::PatternPixel(x, y, w, h, variant); });
}

// An extractor that makes `size` bytes for any path and counts its calls.
struct CountingExtractor {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  size_t size = 1000;
  RawPreviewCache::Extractor Get() {
    return [calls = calls, size = size](const std::string&) {
      ++*calls;
      EmbeddedPreview p;
      p.bytes.assign(size, 0xAB);
      p.ok = true;
      return p;
    };
  }
};

std::string PathOf(int i) { return "/card/DSC_" + std::to_string(i) + ".NEF"; }

}  // namespace

TEST(RawPreviewCache, HitsReadNothingAndAReplacedFileGetsItsNewPreview) {
  TempDir dir;
  const std::string path = dir / "DSC_0001.NEF";
  const std::string first = Jpeg(320, 240, 0), second = Jpeg(400, 300, 1);
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(first, 6));
  SharedCounter epoch;
  RawPreviewCache cache(epoch);

  const RawPreview a = cache.GetRawPreview(path, {100, 1}, path);
  ASSERT_TRUE(a.Bytes);
  EXPECT_EQ(std::string(a.Bytes->begin(), a.Bytes->end()), first);
  EXPECT_EQ(a.Orientation, 6);

  // Same name and version: answered from memory even though the file is gone.
  std::remove(path.c_str());
  EXPECT_EQ(cache.GetRawPreview(path, {100, 1}, path).Bytes, a.Bytes);

  // Another file under the same name (other size or time): the new preview, not the cached one.
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(second, 1));
  for (const ContentFingerprint fp : {ContentFingerprint{100, 2}, ContentFingerprint{101, 2}}) {
    const RawPreview b = cache.GetRawPreview(path, fp, path);
    ASSERT_TRUE(b.Bytes);
    EXPECT_EQ(std::string(b.Bytes->begin(), b.Bytes->end()), second);
    EXPECT_EQ(b.Orientation, 1);
  }
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.TotalBytes(), second.size());
}

TEST(RawPreviewCache, FailuresAreNotCached) {
  TempDir dir;
  const std::string path = dir / "NOPREVIEW.NEF";
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(""));
  SharedCounter epoch;
  RawPreviewCache cache(epoch);
  for (const std::string& p : {path, dir / "missing.NEF"}) {
    const RawPreview none = cache.GetRawPreview(p, {1, 1}, p);
    EXPECT_FALSE(none.Bytes);
    EXPECT_EQ(none.Orientation, 1);
  }
  EXPECT_EQ(cache.Count(), 0u);
  // Once the file has a preview, the next call finds it: nothing remembered the failure.
  WriteFile(path, OstrelPhotoTest::MakeNefWithPreview(Jpeg(64, 48, 0)));
  EXPECT_TRUE(cache.GetRawPreview(path, {1, 1}, path).Bytes);
}

TEST(RawPreviewCache, AResultFromBeforeAClearIsReturnedButNotCached) {
  SharedCounter epoch;
  RawPreviewCache cache(epoch, [epoch](const std::string&) {
    epoch.Advance();  // the gallery is cleared while the file is read
    EmbeddedPreview p;
    p.bytes = {0xFF, 0xD8, 0xFF, 0xD9};
    p.ok = true;
    return p;
  });
  EXPECT_TRUE(cache.GetRawPreview("/a.NEF", {4, 1}, "/a.NEF").Bytes);
  EXPECT_EQ(cache.Count(), 0u);
}

TEST(RawPreviewCache, The97thEntryAndThe96MiBBoundEvictTheLeastRecentlyUsed) {
  SharedCounter epoch;
  CountingExtractor small;
  RawPreviewCache byCount(epoch, small.Get());
  for (int i = 0; i < 96; ++i) byCount.GetRawPreview(PathOf(i), {1, 1}, PathOf(i));
  byCount.GetRawPreview(PathOf(0), {1, 1}, PathOf(0));  // 0 is now the most recent; 1 the least
  EXPECT_EQ(small.calls->load(), 96);
  byCount.GetRawPreview(PathOf(96), {1, 1}, PathOf(96));
  EXPECT_EQ(byCount.Count(), 96u);
  EXPECT_TRUE(byCount.Contains(PathOf(0)));
  EXPECT_FALSE(byCount.Contains(PathOf(1)));
  EXPECT_TRUE(byCount.Contains(PathOf(2)));

  CountingExtractor big;
  big.size = 10 << 20;
  RawPreviewCache byBytes(epoch, big.Get());
  for (int i = 0; i < 9; ++i) byBytes.GetRawPreview(PathOf(i), {1, 1}, PathOf(i));  // 90 MiB
  byBytes.GetRawPreview(PathOf(0), {1, 1}, PathOf(0));
  EXPECT_EQ(byBytes.Count(), 9u);
  byBytes.GetRawPreview(PathOf(9), {1, 1}, PathOf(9));  // 100 MiB: over the bound
  EXPECT_EQ(byBytes.Count(), 9u);
  EXPECT_EQ(byBytes.TotalBytes(), 90ull << 20);
  EXPECT_TRUE(byBytes.Contains(PathOf(0)));
  EXPECT_FALSE(byBytes.Contains(PathOf(1)));
}

TEST(RawPreviewCache, ManyThreadsAndClearsKeepTheBoundsAndTheTotal) {
  SharedCounter epoch;
  CountingExtractor extractor;
  extractor.size = 1 << 20;
  RawPreviewCache cache(epoch, extractor.Get());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        const int n = (i * 7 + t * 13) % 150;
        const RawPreview p = cache.GetRawPreview(PathOf(n), {1, static_cast<uint64_t>(n % 3)}, PathOf(n));
        if (!p.Bytes || p.Bytes->size() != (1u << 20)) stop = true;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      epoch.Advance();
      cache.Clear();
      std::this_thread::yield();
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(stop.load());
  EXPECT_LE(cache.Count(), kPreviewCacheMaxEntries);
  EXPECT_EQ(cache.TotalBytes(), uint64_t{cache.Count()} << 20);
}

namespace {

SharedBytes Still(size_t n = 10) { return std::make_shared<const std::vector<uint8_t>>(n, 0x42); }

VideoStillWaiter Waiter(int width, const SharedCounter& epoch, ContentFingerprint fp = {5, 5}) {
  return {width, fp, epoch.Current()};
}

}  // namespace

TEST(VideoStillCache, OneLoadPerPathAtMostTwoAtOnceAndEveryWaiterServed) {
  SharedCounter epoch;
  VideoStillCache cache(epoch);
  std::vector<VideoStillLoad> started;
  for (const char* path : {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"}) {
    for (int width : {108, 148, 108}) {
      auto r = cache.Request(path, Waiter(width, epoch));
      EXPECT_EQ(r.State, VideoStillCache::Answer::Waiting);
      started.insert(started.end(), r.Start.begin(), r.Start.end());
    }
  }
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].Path, "/v/a.mp4");
  EXPECT_EQ(started[1].Path, "/v/b.mp4");
  EXPECT_EQ(cache.InFlight(), 2u);
  EXPECT_EQ(cache.Queued(), 1u);

  auto done = cache.Finish(started[0], Still());
  ASSERT_TRUE(done.Bytes);
  ASSERT_EQ(done.Serve.size(), 2u);  // 108 and 148, the repeated 108 once
  EXPECT_EQ(done.Serve[0].DecodeWidth, 108);
  EXPECT_EQ(done.Serve[1].DecodeWidth, 148);
  ASSERT_EQ(done.Start.size(), 1u);
  EXPECT_EQ(done.Start[0].Path, "/v/c.mp4");

  // Now cached: answered at once, no load.
  auto again = cache.Request("/v/a.mp4", Waiter(108, epoch));
  EXPECT_EQ(again.State, VideoStillCache::Answer::Ready);
  EXPECT_TRUE(again.Start.empty());
  EXPECT_EQ(cache.Finish(started[1], Still()).Serve.size(), 2u);
  EXPECT_EQ(cache.Finish(done.Start[0], Still()).Serve.size(), 2u);
  EXPECT_EQ(cache.InFlight(), 0u);
}

TEST(VideoStillCache, AVideoWithoutAStillIsNotTriedAgainUntilTheGalleryIsCleared) {
  SharedCounter epoch;
  VideoStillCache cache(epoch);
  auto r = cache.Request("/v/broken.mp4", Waiter(108, epoch));
  ASSERT_EQ(r.Start.size(), 1u);
  auto done = cache.Finish(r.Start[0], nullptr);
  EXPECT_FALSE(done.Bytes);
  EXPECT_TRUE(done.Serve.empty());
  EXPECT_TRUE(cache.HasFailureMark("/v/broken.mp4"));

  auto again = cache.Request("/v/broken.mp4", Waiter(148, epoch));
  EXPECT_EQ(again.State, VideoStillCache::Answer::NoStill);
  EXPECT_TRUE(again.Start.empty());

  epoch.Advance();
  cache.Clear();
  auto fresh = cache.Request("/v/broken.mp4", Waiter(108, epoch));
  EXPECT_EQ(fresh.State, VideoStillCache::Answer::Waiting);
  EXPECT_EQ(fresh.Start.size(), 1u);
}

TEST(VideoStillCache, ALoadFromBeforeAClearIsNotStoredAndTheNewGalleryGetsItsOwnAttempt) {
  SharedCounter epoch;
  VideoStillCache cache(epoch);
  auto r = cache.Request("/v/a.mp4", Waiter(108, epoch));
  ASSERT_EQ(r.Start.size(), 1u);
  epoch.Advance();
  cache.Clear();
  // The new gallery asks while the old load still runs: no second load of the same path.
  auto waiting = cache.Request("/v/a.mp4", Waiter(108, epoch));
  EXPECT_TRUE(waiting.Start.empty());
  // The old load failed: not marked (its gallery is gone); the new waiter gets a load.
  auto done = cache.Finish(r.Start[0], nullptr);
  EXPECT_FALSE(cache.HasFailureMark("/v/a.mp4"));
  ASSERT_EQ(done.Start.size(), 1u);
  EXPECT_EQ(done.Start[0].Epoch, epoch.Current());
  // This one made a still: stored and served to the current waiter only.
  auto made = cache.Finish(done.Start[0], Still(7));
  ASSERT_EQ(made.Serve.size(), 1u);
  EXPECT_EQ(made.Serve[0].Epoch, epoch.Current());
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(cache.TotalBytes(), 7u);
}

TEST(VideoStillCache, AReplacedVideoAndDroppedRequests) {
  SharedCounter epoch;
  VideoStillCache cache(epoch);
  auto r = cache.Request("/v/a.mp4", Waiter(108, epoch, {1, 1}));
  cache.Finish(r.Start[0], Still());
  ASSERT_TRUE(cache.Cached("/v/a.mp4", {1, 1}));
  // Another version of the file: the old still is dropped and a new one is made.
  auto replaced = cache.Request("/v/a.mp4", Waiter(108, epoch, {2, 1}));
  EXPECT_EQ(replaced.State, VideoStillCache::Answer::Waiting);
  ASSERT_EQ(replaced.Start.size(), 1u);
  EXPECT_EQ(replaced.Start[0].Fingerprint, (ContentFingerprint{2, 1}));
  EXPECT_FALSE(cache.Cached("/v/a.mp4", {1, 1}));

  // Queued requests scrolled out of view are dropped with their waiters; asking again queues anew.
  for (const char* p : {"/v/b.mp4", "/v/c.mp4"}) cache.Request(p, Waiter(108, epoch));
  EXPECT_EQ(cache.InFlight(), 2u);
  EXPECT_EQ(cache.Queued(), 1u);
  cache.DropPending();
  EXPECT_EQ(cache.Queued(), 0u);
  EXPECT_TRUE(cache.Request("/v/c.mp4", Waiter(108, epoch)).Start.empty());
  EXPECT_EQ(cache.Queued(), 1u);
  auto next = cache.Finish(replaced.Start[0], Still());
  ASSERT_EQ(next.Start.size(), 1u);
  EXPECT_EQ(next.Start[0].Path, "/v/c.mp4");
}
