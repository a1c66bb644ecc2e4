// The copy pass puts each copy into its planned subfolder under its planned name, and a planned
// target can never take a copy out of the pass's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "import/copy_pass.h"
#include "platform/errors.h"
#include "tests/support/test_support.h"

namespace OstrelPhotos {
namespace {

using OstrelTest::TempDir;
using OstrelTest::WriteFile;

// Sends one batch of copies of a single source through CopyBatch, the items differing only in
// planned folder and name, and compares each result with the table row at the same index. Rows
// that may succeed must land under dest with the source's bytes; the rest must fail with a given
// error without stopping the other items. The closing check on the sibling folder outside shows
// that no parent step, absolute path or link let a copy through.
TEST(CopyTargets, SubfoldersAreMadeAndNoTargetLeavesTheFolder) {
  TempDir temp;
  const std::string source = temp / "card/DSC_0001.JPG";
  WriteFile(source, "photo bytes");
  OstrelTest::MakeDirs(temp / "dest");
  OstrelTest::MakeDirs(temp / "outside");
  // The link's own path lies inside dest, so nothing in the text of "link" or "link/deeper" gives
  // it away. Those rows therefore expect kErrorAlreadyExists, not the kErrorInvalidParameter of
  // the paths with ".." or a leading slash.
  ASSERT_EQ(::symlink((temp / "outside").c_str(), (temp / "dest/link").c_str()), 0);
  // 11 is the byte length of "photo bytes".
  const CopyItem base{source, "DSC_0001.JPG", 11, 0};
  struct Case {
    std::string folder, name;
    CopyStatus status;
    uint32_t error;
    std::string lands;  // under dest, when copied
  };
  // An empty name keeps the item's own, so the second row lands as DSC_0001.JPG beside the first
  // row's 20240307_001.jpg.
  const std::vector<Case> cases = {
      {"2024/2024-03-07", "20240307_001.jpg", CopyStatus::Copied, 0, "2024/2024-03-07/20240307_001.jpg"},
      {"2024/2024-03-07", "", CopyStatus::Copied, 0, "2024/2024-03-07/DSC_0001.JPG"},
      {"../outside", "", CopyStatus::Failed, OstrelImport::kErrorInvalidParameter, ""},
      {"a/../../outside", "", CopyStatus::Failed, OstrelImport::kErrorInvalidParameter, ""},
      {"/tmp", "", CopyStatus::Failed, OstrelImport::kErrorInvalidParameter, ""},
      {"", "../outside/x.jpg", CopyStatus::Failed, OstrelImport::kErrorInvalidParameter, ""},
      {"link", "", CopyStatus::Failed, OstrelImport::kErrorAlreadyExists, ""},  // a link is no folder of ours
      {"link/deeper", "", CopyStatus::Failed, OstrelImport::kErrorAlreadyExists, ""},
  };
  std::vector<CopyItem> items;
  for (const Case& c : cases) {
    CopyItem item = base;
    item.TargetFolder = c.folder;
    item.TargetName = c.name;
    items.push_back(item);
  }
  std::atomic<bool> cancel{false};
  const CopyBatchResult batch =
      CopyBatch(temp / "dest", items, cancel, {}, {}, CopyOptions{true, true}, {});
  ASSERT_EQ(batch.Results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const CopyResult& r = batch.Results[i];
    EXPECT_EQ(r.Status, cases[i].status) << i;
    EXPECT_EQ(r.Win32Error, cases[i].error) << i;
    if (!cases[i].lands.empty()) {
      EXPECT_EQ(r.DestinationPath, temp / ("dest/" + cases[i].lands)) << i;
      EXPECT_EQ(OstrelTest::ReadFile(r.DestinationPath), "photo bytes") << i;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(std::string(temp / "outside")));
}

}  // namespace
}  // namespace OstrelPhotos
