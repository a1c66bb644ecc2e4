/*
 * Checks SHA-256 digests of files and buffers, conversions between timespec values and 100 ns file
 * ticks, the clock functions, and the UTF-8 text helpers. File digests are compared either with
 * fixed known values or with a one-shot Sha256Hasher run over the same bytes, which also serves as
 * the reference for piecewise and background hashing. Each file test works in its own TempDir, so
 * the tests share no state beyond the two digest constants.
 */
#include "platform/hashing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/background_hasher.h"

#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelTest::TempDir;
using OstrelTest::WriteFile;

constexpr const char* kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256OfFile, KnownDigests) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  WriteFile(dir / "abc", "abc");
  EXPECT_EQ(Sha256OfFile(dir / "empty"), kEmptySha);
  EXPECT_EQ(Sha256OfFile(dir / "abc"), kAbcSha);
}

TEST(Sha256OfFile, MultiBlockFileMatchesOneShotDigest) {
  TempDir dir;
  // 3145729 bytes, one more than three times 1 MiB, so reading in power-of-two blocks leaves a
  // short last piece.
  const std::string bytes = OstrelTest::RandomBytes(3 * 1024 * 1024 + 1, 7);
  WriteFile(dir / "big.nef", bytes);
  Sha256Hasher oneShot;
  ASSERT_TRUE(oneShot.Update(bytes.data(), bytes.size()));
  const std::string expected = oneShot.Finish();
  // Checks the form of the reference text first, so that the comparison below is not made against
  // a failed digest.
  ASSERT_TRUE(IsContentHash(expected));
  EXPECT_EQ(Sha256OfFile(dir / "big.nef"), expected);

  // Fed in uneven pieces the incremental hasher gives the same text.
  Sha256Hasher pieces;
  size_t offset = 0;
  // The running offset goes 1, 4096, 1052672, 1052679, so pieces start both on and off block
  // boundaries. The remaining 2093050 bytes follow in one last call.
  for (size_t step : {1u, 4095u, 1048576u, 7u}) {
    pieces.Update(bytes.data() + offset, step);
    offset += step;
  }
  pieces.Update(bytes.data() + offset, bytes.size() - offset);
  EXPECT_EQ(pieces.Finish(), expected);
}

// Chunks filled from the ring and hashed on the helper (or inline) give the one-shot digest,
// whatever the chunk sizes, and a hasher dropped half-way stops without waiting for the rest.
TEST(BackgroundHasher, SameDigestWithAndWithoutTheHelper) {
  // 36881 bytes: chunks of 4096 give nine full ones and one of 17, chunks of 5000 give seven and
  // one of 1881, and the last chunk size takes everything in a single Submit.
  const std::string bytes = OstrelTest::RandomBytes(9 * 4096 + 17, 8);
  Sha256Hasher oneShot;
  ASSERT_TRUE(oneShot.Update(bytes.data(), bytes.size()));
  const std::string expected = oneShot.Finish();
  for (const bool helper : {true, false}) {
    for (const size_t chunk : {size_t{1}, size_t{4096}, size_t{5000}, bytes.size()}) {
      BackgroundHasher hasher(chunk, helper);
      for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const size_t size = std::min(chunk, bytes.size() - offset);
        // The order matters: take a buffer, fill at most chunk bytes, then Submit the number
        // really filled, which is smaller for the last piece.
        unsigned char* buffer = hasher.NextBuffer();
        std::memcpy(buffer, bytes.data() + offset, size);
        hasher.Submit(size);
      }
      EXPECT_EQ(hasher.Finish(), expected) << "helper " << helper << ", chunk " << chunk;
    }
    // Finish is not called here. The destructor runs at the end of this round with a chunk already
    // submitted, and a destructor that waited for more input would hang the test.
    BackgroundHasher dropped(4096, helper);
    std::memset(dropped.NextBuffer(), 1, 4096);
    dropped.Submit(4096);
  }
}

TEST(Sha256OfFile, UnreadableThingsGiveEmpty) {
  TempDir dir;
  WriteFile(dir / "locked.jpg", "secret");
  ::chmod((dir / "locked.jpg").c_str(), 0);
  // The pipe has no writer, and a plain blocking open for reading would wait for one forever.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
  EXPECT_EQ(Sha256OfFile(dir / "missing.jpg"), "");
  EXPECT_EQ(Sha256OfFile(dir.path()), "");
  EXPECT_EQ(Sha256OfFile(dir / "pipe.jpg"), "");  // must not block
  EXPECT_EQ(Sha256OfFile(""), "");
  // Root reads everything, so the locked file is tried as an unprivileged user.
  const std::string locked = dir / "locked.jpg";
  // The child reports through its exit code, so an empty digest is mapped to 0 and anything else
  // to 1.
  EXPECT_EQ(OstrelTest::RunAsNobody([&] { return Sha256OfFile(locked).empty() ? 0 : 1; }), 0);
}

TEST(Sha256OfFile, OddNamesAreHashedByTheirBytes) {
  TempDir dir;
  // The content is the same under each name, so one digest serves all. The names hold invalid
  // UTF-8, quotes, a newline and a backslash, which must reach the file system unchanged.
  for (const std::string name : {"bad\xff\xfe.jpg", "with space 'q\" .jpg", "-leading.jpg",
                                 "new\nline.jpg", "back\\slash.jpg", "\xd0\x9a\xd0\xbe\xd1\x82.jpg"}) {
    WriteFile(dir / name, "abc");
    EXPECT_EQ(Sha256OfFile(dir / name), kAbcSha) << name;
  }
}

// Equal size and modification time make equal fingerprints even though the bytes differ, so a
// matching fingerprint alone does not prove equal content.
TEST(Fingerprint, EqualMetadataDifferentContent) {
  TempDir dir;
  WriteFile(dir / "a/IMG.JPG", "1111");
  WriteFile(dir / "b/IMG.JPG", "2222");
  OstrelTest::SetMtime(dir / "a/IMG.JPG", 1700000000, 5);
  OstrelTest::SetMtime(dir / "b/IMG.JPG", 1700000000, 5);
  struct stat a {}, b {};
  ASSERT_EQ(::stat((dir / "a/IMG.JPG").c_str(), &a), 0);
  ASSERT_EQ(::stat((dir / "b/IMG.JPG").c_str(), &b), 0);
  const OstrelPhotos::ContentFingerprint fa{static_cast<uint64_t>(a.st_size), FileTicksOfStat(a)};
  const OstrelPhotos::ContentFingerprint fb{static_cast<uint64_t>(b.st_size), FileTicksOfStat(b)};
  EXPECT_EQ(fa, fb);
  EXPECT_NE(Sha256OfFile(dir / "a/IMG.JPG"), Sha256OfFile(dir / "b/IMG.JPG"));
}

TEST(Times, FileTicksConversions) {
  struct Case {
    long long seconds;
    long nanoseconds;
    uint64_t ticks;
  };
  // Ticks count 100 ns units from 1601. For the third case, 1700000000 + 11644473600 = 13344473600
  // seconds, times 10000000, plus 123456789 / 100 = 1234567.
  const Case cases[] = {
      {0, 0, 116444736000000000ull},                  // 1970-01-01
      {-11644473600LL, 0, 0},                         // 1601-01-01
      {1700000000, 123456789, 133444736001234567ull}, // nanoseconds truncate to 100 ns
      {-11644473601LL, 0, 0},                         // before 1601 clamps
  };
  for (const Case& c : cases) {
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(c.seconds);
    t.tv_nsec = c.nanoseconds;
    EXPECT_EQ(FileTicksFromTimespec(t), c.ticks) << c.seconds;
  }
  // The way back loses what the ticks could not hold: 1234567 * 100 gives 123456700 ns, not
  // 123456789.
  const struct timespec back = TimespecFromFileTicks(133444736001234567ull);
  EXPECT_EQ(back.tv_sec, 1700000000);
  EXPECT_EQ(back.tv_nsec, 123456700);
}

TEST(Times, DatabaseClocksAgree) {
  // Seconds are read before milliseconds, so they may lag by one when a second ends between the
  // two calls, but may not run ahead.
  const int64_t seconds = DatabaseTimeNow();
  const int64_t millis = MillisecondTimeNow();
  EXPECT_GT(seconds, 1700000000);
  EXPECT_LE(seconds, millis / 1000);
  EXPECT_LE(millis / 1000 - seconds, 1);
  const uint64_t ticks = FileTicksNow();
  EXPECT_NEAR(static_cast<double>(ticks / kTicksPerSecond - kSecondsFrom1601To1970),
              static_cast<double>(seconds), 2.0);
}

TEST(DatabaseText, KeepsBytesAndNulls) {
  const std::string cyrillic = "\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0.NEF";
  EXPECT_EQ(FromUtf8(ToUtf8(cyrillic)), cyrillic);
  EXPECT_EQ(FromUtf8(ToUtf8("bad\xff")), "bad\xff");  // a path's bytes survive as they are
  // The cast gives the null pointer a definite type; the result is empty text.
  EXPECT_EQ(FromUtf8(static_cast<const char*>(nullptr)), "");
  EXPECT_TRUE(IsValidUtf8(cyrillic));
  EXPECT_FALSE(IsValidUtf8("bad\xff"));
  // The three byte strings are '/' spread over two bytes, the code point U+D800, and a three-byte
  // sequence that lacks its last byte.
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xe2\x82"));          // truncated
}

}  // namespace
