#include "photos/ui/similar_grouping.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "common/ui/worker_pools.h"
#include "photos/photo_reader.h"
#include "photos/similarity_groups.h"
#include "photos/ui/display_image.h"
#include "photos/ui/gallery_list.h"
#include "photos/ui/gallery_model.h"
#include "photos/ui/gallery_view.h"
#include "photos/ui/isolated_hashes.h"
#include "platform/logger.h"
#include "sources/portable_cache.h"

namespace OstrelImport {

using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

// A hash run's results, by path with the fingerprint it was made for.
struct HashRun {
  uint32_t Generation = 0;
  std::vector<std::string> Paths;
  std::vector<uint64_t> Sizes, Times;
  std::vector<std::optional<OstrelPhotos::VisualHash>> Hashes;
};

namespace {

constexpr int kRegroupDebounceMs = 150;
constexpr int kHashingNice = 10;

}  // namespace

SimilarGrouping::SimilarGrouping(Parts parts, std::shared_ptr<WindowContext> context,
                                 QObject* parent)
    : QObject(parent), parts_(parts), context_(std::move(context)) {
  pool_ = WorkerPool("HashingPool", 1);
}

SimilarGrouping::~SimilarGrouping() { cancel_.Set(); }

void SimilarGrouping::ListReplaced() {
  cancel_.Set();  // a run for the old list stops at its next file
  running_ = false;
  settled_ = parts_.List->HashesSettled();
  reviewOpen_ = false;
}

void SimilarGrouping::Stop() { cancel_.Set(); }

void SimilarGrouping::ShowSimilarity(int value) {
  if (!parts_.ValueText) return;
  parts_.ValueText->setText(QString::number(std::clamp(value, 0, 100)) +
                                     QLatin1Char('%'));
}

void SimilarGrouping::SetOn(bool on) {
  on_ = on;
  if (on) {
    StartHashing();
    return;
  }
  parts_.List->ClearGroups();
  reviewOpen_ = false;
  HideReview();
  parts_.Filmstrip->Rebuild();
  emit visualsChanged();
  emit loadsWanted();
}

void SimilarGrouping::SimilarityChanged(double value) {
  ShowSimilarity(static_cast<int>(std::lround(value)));
  if (!on_ || !settled_) return;
  const uint32_t stamp = context_->RegroupDebounce.Advance();
  QTimer::singleShot(kRegroupDebounceMs, this, [this, stamp] {
    try {
      if (context_->Closing.load() || !context_->RegroupDebounce.IsCurrent(stamp) ||
          !on_ || !settled_) {
        return;
      }
      Rebuild();
    } catch (const std::exception& e) {
      LogCatch("DebouncedGroupedFilmstripRefreshAsync", e);
    }
  });
}

void SimilarGrouping::StartHashing() {
  if (!on_ || parts_.List->Items.empty()) return;
  if (settled_) {
    Rebuild();
    return;
  }
  if (running_) return;
  // Only what is not known yet: carried-over hashes and known failures are not redone.
  std::vector<PhotoItem> work = parts_.List->Unhashed();
  if (work.empty()) return;
  running_ = true;
  ++runs_;
  cancel_ = SharedFlag();
  const SharedFlag cancel = cancel_;
  const uint32_t generation = context_->PhotoListGeneration.Current();
  auto* watcher = new QFutureWatcher<HashRun>(this);
  connect(watcher, &QFutureWatcher<HashRun>::finished, this, [this, watcher] {
    watcher->deleteLater();
    HashRun result = watcher->result();
    try {
      if (context_->Closing.load() ||
          !context_->PhotoListGeneration.IsCurrent(result.Generation)) {
        return;  // a newer list (or none) is shown; running_ was reset with it
      }
      ApplyHashes(result);
    } catch (const std::exception& e) {
      LogCatch("ComputeVisualHashesAsync/ApplyGroups", e);
    }
  });
  watcher->setFuture(QtConcurrent::run(pool_, [work = std::move(work), cancel, generation] {
    // Hashing is background work: its threads (the hashers inherit this) yield to the window.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHashingNice);
    HashRun result;
    result.Generation = generation;
    const size_t n = work.size();
    result.Paths.reserve(n);
    result.Sizes.reserve(n);
    result.Times.reserve(n);
    // Device files are read through leased local copies, held until their hash is made.
    std::vector<LocalFileLease> leases;
    std::vector<OstrelPhotos::HashInput> inputs;
    std::vector<size_t> inputOf(n, SIZE_MAX);
    std::vector<std::optional<OstrelPhotos::VisualHash>> pooled(n);
    for (size_t i = 0; i < n && !cancel.IsSet(); ++i) {
      const PhotoItem& item = work[i];
      result.Paths.push_back(item.Path);
      result.Sizes.push_back(item.Size);
      result.Times.push_back(item.ModifiedTime);
      try {
        LocalFileLease lease = ResolveLocalPath(item);
        if (!lease.Available) continue;
        // Other cameras' raw files and HEIF pictures are parsed and decoded in the decoder pool.
        if (PictureParsedInThePool(lease.LocalPath)) {
          pooled[i] = IsolatedVisualHash(lease.LocalPath, item.Path);
          continue;
        }
        inputOf[i] = inputs.size();
        inputs.push_back({lease.LocalPath, OstrelPhotos::PictureFromPreview(item.Extension), false});
        leases.push_back(std::move(lease));
      } catch (const std::exception& e) {
        LogCatch("ComputeVisualHashesAsync/item", e);
      }
    }
    // One worker less than the cores, so the window and the scanner keep one.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = cores > 1 ? cores - 1 : 1;
    std::vector<std::optional<OstrelPhotos::VisualHash>> hashed;
    try {
      hashed = ComputeIsolatedVisualHashes(inputs, workers, &cancel.Atomic());
    } catch (const std::exception& e) {
      LogCatch("ComputeVisualHashesAsync/item", e);
    }
    result.Hashes.resize(result.Paths.size());
    for (size_t i = 0; i < result.Paths.size(); ++i) {
      if (inputOf[i] != SIZE_MAX && inputOf[i] < hashed.size()) result.Hashes[i] = hashed[inputOf[i]];
      if (pooled[i]) result.Hashes[i] = pooled[i];
    }
    return result;
  }));
}

void SimilarGrouping::ApplyHashes(const HashRun& run) {
  // What a run tried and could not hash is remembered (by path and fingerprint, until the list
  // is rebuilt without it), so a file that never decodes does not start run after run.
  parts_.List->ApplyHashes(run.Paths, run.Sizes, run.Times, run.Hashes);
  running_ = false;
  settled_ = parts_.List->HashesSettled();
  if (!on_) return;
  if (settled_) {
    Rebuild();
  } else {
    StartHashing();
  }
}

void SimilarGrouping::Rebuild() {
  GalleryList& list = *parts_.List;
  GalleryModel* film = parts_.Filmstrip;
  const double similarity = parts_.Slider ? parts_.Slider->value() : context_->Options.Similarity;
  const int threshold = OstrelPhotos::SimilarityThreshold(similarity);
  const bool wasActive = list.GroupingActive;
  const bool unchanged = !list.Regroup(threshold, on_ && settled_);
  // The filmstrip: one group tile per group while grouping is active, else one per photo.
  const bool filmMatches = film->ShowsGroupTiles() == list.GroupingActive &&
                           (!list.GroupingActive ||
                            film->rowCount() == static_cast<int>(list.Groups.size()));
  if (!unchanged || !filmMatches || wasActive != list.GroupingActive) film->Rebuild();

  // The group review follows the focused photo's group while it is open.
  if (reviewOpen_ && list.GroupingActive) {
    const int g = list.Focused >= 0 ? list.GroupOf[static_cast<size_t>(list.Focused)] : -1;
    if (g < 0 || list.Groups[static_cast<size_t>(g)].count < 2) {
      reviewOpen_ = false;
      HideReview();
    } else {
      list.ReviewGroup = -1;  // refill
      OpenReview(g);
    }
  } else {
    HideReview();
  }
  emit visualsChanged();
  if (!context_->IsGridView) emit focusScrollWanted();
  emit loadsWanted();
}

void SimilarGrouping::OpenReview(int g) {
  GalleryList& list = *parts_.List;
  GalleryModel* review = parts_.Review;
  if (!parts_.ReviewView) return;
  if (g < 0 || g >= static_cast<int>(list.Groups.size()) ||
      list.Groups[static_cast<size_t>(g)].count < 2) {
    HideReview();
    return;
  }
  const int members = static_cast<int>(list.Groups[static_cast<size_t>(g)].count);
  if (g == list.ReviewGroup && review->rowCount() == members) {
    emit visualsChanged();
    emit focusScrollWanted();
    return;
  }
  list.ReviewGroup = g;
  review->Rebuild();
  parts_.ReviewView->show();
  emit visualsChanged();
  const int row = review->RowOfItem(list.Focused);
  if (row >= 0) parts_.ReviewView->scrollTo(review->index(row));
  emit loadsWanted();
}

void SimilarGrouping::HideReview() {
  parts_.List->ReviewGroup = -1;
  if (parts_.Review->rowCount() > 0) parts_.Review->Rebuild();
  if (parts_.ReviewView) parts_.ReviewView->hide();
}

}  // namespace OstrelImport
