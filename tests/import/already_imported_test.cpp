// The one already-imported rule: a soft-key match, or a clock-shifted one, confirmed by the
// content hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/already_imported.h"
#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "tests/support/test_support.h"

namespace {

using namespace OstrelImport;
using OstrelTest::TempDir;

ImportedFileRecord Record(const std::string& hash, const std::string& name, uint64_t size,
                          uint64_t time, const std::string& path, int64_t at) {
  return ImportedFileRecord{hash, name, size, time, path, at};
}

const std::string kHashB(64, 'b');

class AlreadyImportedTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1); }
  TempDir dir;
  ImportCatalog catalog;
};

TEST_F(AlreadyImportedTest, AlreadyImportedNeedsSoftKeyAndContent) {
  ASSERT_TRUE(catalog.Open());
  const std::string card = dir / "card";
  OstrelTest::WriteFile(card + "/A.NEF", "first");
  OstrelTest::WriteFile(card + "/B.NEF", "other");
  OstrelTest::WriteFile(card + "/C.NEF", "third");
  ASSERT_TRUE(catalog.RecordImportedFileByHashing(card + "/A.NEF", "A.NEF", 5, 100));
  ASSERT_TRUE(catalog.RecordImportedFile(Record(Sha256OfFile(card + "/C.NEF"), "ZZ.NEF", 9, 9,
                                                 "/d/ZZ.NEF", 0)));
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashB, "C.NEF", 5, 300, "/d/C.NEF", 0)));
  struct Case {
    const char* name;
    uint64_t time;
    AlreadyImportedVerdict expected;
  } cases[] = {
      {"A.NEF", 100, AlreadyImportedVerdict::Imported},     // key and content match
      {"A.NEF", 101, AlreadyImportedVerdict::NotImported},  // touched: looks new
      {"B.NEF", 100, AlreadyImportedVerdict::NotImported},  // renamed: looks new
      // Soft key points elsewhere, but the content itself is known under another key.
      {"C.NEF", 300, AlreadyImportedVerdict::Imported},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAlreadyImported(catalog, card + "/" + c.name, c.name, 5, c.time),
              c.expected)
        << c.name << " " << c.time;
  }
  // Same soft key, different content: imported again.
  OstrelTest::WriteFile(card + "/A.NEF", "fir5t");
  EXPECT_EQ(CheckAlreadyImported(catalog, card + "/A.NEF", "A.NEF", 5, 100),
            AlreadyImportedVerdict::NotImported);
  ImportCatalog absent;
  EXPECT_EQ(CheckAlreadyImported(absent, card + "/A.NEF", "A.NEF", 5, 100),
            AlreadyImportedVerdict::LookupFailed);
}

// A card read back with its clock shifted by whole hours: only the shift in whole hours up to 14,
// and only with the same content, counts as imported.
TEST_F(AlreadyImportedTest, ClockShiftedFileIsImportedOnlyWhenItsContentMatches) {
  ASSERT_TRUE(catalog.Open());
  constexpr uint64_t kHour = 36'000'000'000ull;
  const uint64_t t = 133'500'000'000'000'000ull;
  const std::string card = dir / "card";
  OstrelTest::WriteFile(card + "/A.NEF", "first");
  OstrelTest::WriteFile(card + "/other/A.NEF", "fir5t");  // same name and size, other content
  ASSERT_TRUE(catalog.RecordImportedFileByHashing(card + "/A.NEF", "A.NEF", 5, t));
  struct Case {
    const char* path;
    int64_t shift;  // ticks added to the recorded time
    AlreadyImportedVerdict expected;
  } cases[] = {
      {"A.NEF", static_cast<int64_t>(kHour), AlreadyImportedVerdict::Imported},
      {"A.NEF", -static_cast<int64_t>(kHour), AlreadyImportedVerdict::Imported},
      {"A.NEF", 14 * static_cast<int64_t>(kHour), AlreadyImportedVerdict::Imported},
      {"A.NEF", -14 * static_cast<int64_t>(kHour), AlreadyImportedVerdict::Imported},
      {"A.NEF", 15 * static_cast<int64_t>(kHour), AlreadyImportedVerdict::NotImported},
      {"A.NEF", static_cast<int64_t>(kHour / 2), AlreadyImportedVerdict::NotImported},
      {"A.NEF", static_cast<int64_t>(kHour) + 1, AlreadyImportedVerdict::NotImported},
      {"other/A.NEF", static_cast<int64_t>(kHour), AlreadyImportedVerdict::NotImported},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAlreadyImported(catalog, card + "/" + c.path, "A.NEF", 5,
                                   t + static_cast<uint64_t>(c.shift)),
              c.expected)
        << c.path << " shifted by " << c.shift << " ticks";
  }
  // A size or a name that differs is no candidate, whatever the shift.
  EXPECT_EQ(CheckAlreadyImported(catalog, card + "/A.NEF", "A.NEF", 6, t + kHour),
            AlreadyImportedVerdict::NotImported);
  EXPECT_EQ(CheckAlreadyImported(catalog, card + "/A.NEF", "Z.NEF", 5, t + kHour),
            AlreadyImportedVerdict::NotImported);

  // Several shifted records of one name and size: the one with this content confirms it, also
  // when it is not the nearest.
  OstrelTest::WriteFile(card + "/B.NEF", "bbbbb");
  ASSERT_TRUE(catalog.RecordImportedFile(Record(kHashB, "B.NEF", 5, t + 2 * kHour, "/d/1", 0)));
  ASSERT_TRUE(catalog.RecordImportedFileByHashing(card + "/B.NEF", "B.NEF", 5, t + 9 * kHour));
  EXPECT_EQ(CheckAlreadyImported(catalog, card + "/B.NEF", "B.NEF", 5, t + kHour),
            AlreadyImportedVerdict::Imported);
  // The marking of a whole list uses the same rule.
  std::vector<OstrelPhotos::PhotoItem> items(2);
  items[0].Path = card + "/A.NEF";
  items[0].Name = "A.NEF";
  items[0].Size = 5;
  items[0].ModifiedTime = t - 3 * kHour;
  items[1] = items[0];
  items[1].Path = card + "/other/A.NEF";
  ASSERT_TRUE(MarkAlreadyImported(catalog, items));
  EXPECT_TRUE(items[0].AlreadyImported);
  EXPECT_FALSE(items[1].AlreadyImported);
}

}  // namespace
