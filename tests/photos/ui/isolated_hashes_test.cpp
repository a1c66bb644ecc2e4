// Visual hashes made in decoder workers are the ones made in-process, for every kind of input the
// gallery hands over, and they never take a worker from the tiles' pool.
#include <gtest/gtest.h>

#include <atomic>

#include "photos/ui/display_image.h"
#include "photos/ui/isolated_hashes.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

using namespace OstrelPhotos;
using namespace OstrelPhotoTest;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

namespace {

// Each channel wraps modulo 256, so x = 300 gives red 44 and the ramp restarts inside a 400-wide
// picture.
Rgb Gradient(uint32_t x, uint32_t y) { return Rgb{uint8_t(x), uint8_t(y * 2), uint8_t((x * y) >> 4)}; }
Rgb Rings(uint32_t x, uint32_t y) { return Rgb{uint8_t((x * x + y * y) >> 6), uint8_t(x ^ y), 90}; }

}  // namespace

// The in-process result is the reference, and whole vectors are compared, so positions and missing
// hashes must match as well as values.
TEST(IsolatedVisualHashes, EqualTheInProcessHashesForEveryKindOfInput) {
  TempDir dir;
  const std::string photo = EncodeJpeg(400, 300, Gradient);
  WriteFile(dir / "a.jpg", photo);
  WriteFile(dir / "b.jpg", EncodeProgressiveJpeg(320, 480, Rings));
  WriteFile(dir / "turned.nef", MakeNefWithPreview(EncodeJpeg(300, 200, Rings), 6));
  // A 16 x 16 picture whose header claims 60000 x 60000; it must yield no hash.
  WriteFile(dir / "bomb.jpg", WithFrameSize(EncodeProgressiveJpeg(16, 16, Gradient), 60000, 60000));
  // Only the first third of the bytes; the test requires just that both routes agree on it.
  WriteFile(dir / "cut.jpg", photo.substr(0, photo.size() / 3));
  WriteFile(dir / "clip.mov", "not looked at");
  // Order matters: the checks on expected[0] to expected[3] go by position.
  std::vector<HashInput> inputs = {
      {dir / "a.jpg", false, false},     {dir / "b.jpg", false, false},   {dir / "turned.nef", true, false},
      {dir / "bomb.jpg", false, false},  {dir / "cut.jpg", false, false}, {dir / "gone.jpg", false, false},
      {dir / "clip.mov", false, true},   {dir / "a.jpg", true, false},  // a JPEG called raw: no preview
  };
  const auto expected = ComputeFileVisualHashes(inputs, 1);
  ASSERT_TRUE(expected[0] && expected[1] && expected[2]);
  EXPECT_FALSE(expected[3]);
  // Read before the isolated runs, so a worker they started in the shared pool would change the
  // count.
  const int tileWorkers = OstrelImport::SharedDecodePool().WorkersStarted();
  for (unsigned threads : {1u, 3u}) {
    EXPECT_EQ(OstrelImport::ComputeIsolatedVisualHashes(inputs, threads), expected) << threads << " threads";
  }
  EXPECT_EQ(OstrelImport::SharedDecodePool().WorkersStarted(), tileWorkers);

  // Set before the call, so even the three inputs that hashed above must come back empty.
  const std::atomic<bool> cancelled{true};
  for (const auto& h : OstrelImport::ComputeIsolatedVisualHashes(inputs, 2, &cancelled)) EXPECT_FALSE(h);
}
