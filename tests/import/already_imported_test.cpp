// The one already-imported rule: a soft-key match confirmed by the content hash.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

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
  DatabaseConnection catalog;
};

TEST_F(AlreadyImportedTest, AlreadyImportedNeedsSoftKeyAndContent) {
  ASSERT_TRUE(OpenCatalog(catalog));
  std::mutex mutex;
  const std::string card = dir / "card";
  OstrelTest::WriteFile(card + "/A.NEF", "first");
  OstrelTest::WriteFile(card + "/B.NEF", "other");
  OstrelTest::WriteFile(card + "/C.NEF", "third");
  ASSERT_TRUE(RecordImportedFileByHashing(catalog, card + "/A.NEF", "A.NEF", 5, 100));
  ASSERT_TRUE(RecordImportedFile(catalog, Record(Sha256OfFile(card + "/C.NEF"), "ZZ.NEF", 9, 9,
                                                 "/d/ZZ.NEF", 0)));
  ASSERT_TRUE(RecordImportedFile(catalog, Record(kHashB, "C.NEF", 5, 300, "/d/C.NEF", 0)));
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
    EXPECT_EQ(CheckAlreadyImported(catalog, mutex, card + "/" + c.name, c.name, 5, c.time),
              c.expected)
        << c.name << " " << c.time;
  }
  // Same soft key, different content: imported again.
  OstrelTest::WriteFile(card + "/A.NEF", "fir5t");
  EXPECT_EQ(CheckAlreadyImported(catalog, mutex, card + "/A.NEF", "A.NEF", 5, 100),
            AlreadyImportedVerdict::NotImported);
  DatabaseConnection absent;
  EXPECT_EQ(CheckAlreadyImported(absent, mutex, card + "/A.NEF", "A.NEF", 5, 100),
            AlreadyImportedVerdict::LookupFailed);
}

}  // namespace
