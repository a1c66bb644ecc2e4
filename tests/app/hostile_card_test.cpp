// A hostile card in the real window (offscreen) under an address-space limit: the window stays
// up, every damaged or oversized picture is marked "cannot be shown" on its tile and to screen
// readers, the good pictures beside them show, focusing each file (the full-size preview) costs
// nothing either, and the window's peak memory stays small. Decoding runs in the real worker
// program; the limit is what would have stopped an in-window decode of the bombs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <fstream>
#include <map>

#include "tests/support/gallery_test_support.h"
#include "photos/ui/display_image.h"
#include "photos/ui/preview_controller.h"
#include "common/ui/localized_strings.h"
#include "tests/photos/hostile_card.h"

using namespace OstrelImport;
using OstrelPhotoTest::HostileExpect;
using OstrelTest::FreshProfile;
using OstrelTest::GalleryOf;
using OstrelTest::Running;
using OstrelTest::TempDir;
using OstrelTest::UseSource;
using OstrelTest::WaitFor;
using OstrelTest::WaitForItems;

namespace {

// Far below what decoding any bomb in the window would take (60000 × 60000 is 14 GB of pixels),
// with room for the libraries, threads and malloc arenas of a Qt program.
constexpr rlim_t kAddressSpace = 4ull << 30;
constexpr long kPeakBoundKiB = 512 * 1024;

long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

bool MostlyGreen(const QImage& image) {
  const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
  return c.green() > 150 && c.red() < 100 && c.blue() < 100;
}

}  // namespace

TEST(HostileCard, TheWindowShowsItUnderAMemoryLimit) {
  rlimit as{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &as), 0);
  if (as.rlim_cur == RLIM_INFINITY || as.rlim_cur > kAddressSpace) {
    as.rlim_cur = kAddressSpace;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &as), 0);
  }
  FreshProfile profile;
  TempDir dir;
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  SetDecoderProgram(OSTREL_DECODER);
  const std::string card = dir / "card";
  const auto files = OstrelPhotoTest::MakeHostileCard(card, dir / "cache/thumbnails");
  std::map<std::string, HostileExpect> expect;
  int listed = 0;
  for (const auto& f : files) {
    expect[f.Name] = f.Expect;
    listed += f.Expect != HostileExpect::NotListed;
  }
  UseSource(card);
  SetViewModeIndex(0);  // the grid: every tile of the card on one screen
  SetFilterVideo(true);
  Running run;
  MainWindow* w = run.window;
  Gallery* g = GalleryOf(w);
  ASSERT_TRUE(WaitForItems(w, listed)) << ::testing::PrintToString(OstrelTest::Names(g->List().Items));
  GalleryModel* model = g->GridModel();
  const auto state = [&](int row) {
    const QModelIndex at = model->index(row);
    const QImage image = at.data(TileImageRole).value<QImage>();
    return std::make_pair(image, at.data(Qt::AccessibleDescriptionRole).toString());
  };
  const QString cannotShow = GetLocalizedString("PictureCannotBeShown");
  // Every tile with a picture to come has it, within a bound that a stuck queue would miss.
  const bool arrived = WaitFor([&] {
    for (int row = 0; row < model->rowCount(); ++row) {
      const HostileExpect e = expect[model->index(row).data(Qt::DisplayRole).toString().toStdString()];
      if ((e == HostileExpect::Shown || e == HostileExpect::CannotShow) && state(row).first.isNull()) return false;
    }
    return true;
  }, 30000);
  EXPECT_TRUE(arrived);
  WaitFor([] { return false; }, 1500);  // anything that was going to arrive for the others has
  for (int row = 0; row < model->rowCount(); ++row) {
    const std::string name = model->index(row).data(Qt::DisplayRole).toString().toStdString();
    ASSERT_TRUE(expect.count(name)) << name;
    const auto [image, description] = state(row);
    switch (expect[name]) {
      case HostileExpect::Shown:
        EXPECT_TRUE(!image.isNull() && !IsCannotShowImage(image) && MostlyGreen(image)) << name;
        EXPECT_TRUE(description.isEmpty()) << name;
        break;
      case HostileExpect::CannotShow:
        EXPECT_TRUE(IsCannotShowImage(image)) << name;
        EXPECT_EQ(description, cannotShow) << name;
        break;
      case HostileExpect::NoPicture:
        EXPECT_TRUE(image.isNull()) << name;
        break;
      case HostileExpect::NotListed:
        ADD_FAILURE() << name << " is listed";
        break;
    }
  }

  // The large preview decodes each file at full size: the bombs' worst case.
  auto* preview = w->findChild<PreviewController*>();
  ASSERT_NE(preview, nullptr);
  for (int i = 0; i < g->List().Count(); ++i) {
    g->FocusPhoto(i);
    EXPECT_TRUE(WaitFor([&] { return preview->LoadsInFlight() == 0; }, 20000)) << i;
  }
  // And it was the workers that decoded them.
  EXPECT_TRUE(SharedDecodePool().Isolated());
  EXPECT_GT(SharedDecodePool().WorkersStarted(), 0);
  const long peak = StatusKiB("VmHWM");
  std::printf("window peak RSS %ld KiB (bound %ld KiB), peak address space %ld KiB (limit %llu KiB)\n", peak,
              kPeakBoundKiB, StatusKiB("VmPeak"), static_cast<unsigned long long>(as.rlim_cur / 1024));
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kPeakBoundKiB);
}
