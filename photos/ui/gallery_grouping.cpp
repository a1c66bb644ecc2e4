// The gallery's similar-shot grouping: visual hashing on its own pool, the debounced regroup
// while the similarity slider moves, and the group review strip.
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

#include "photos/ui/gallery.h"
#include "platform/logger.h"
#include "sources/portable_cache.h"

namespace OstrelImport {

using OstrelPhotos::FileKind;
using OstrelPhotos::PhotoItem;

namespace {

constexpr int kRegroupDebounceMs = 150;
constexpr int kHashingNice = 10;

struct HashRunResult {
  uint32_t Generation = 0;
  std::vector<std::string> Paths;
  std::vector<uint64_t> Sizes, Times;
  std::vector<std::optional<OstrelPhotos::VisualHash>> Hashes;
};

}  // namespace

void Gallery::SimilarityLabel(int value) {
  if (!host_.SimilarityValueText) return;
  host_.SimilarityValueText->setText(QString::number(std::clamp(value, 0, 100)) +
                                     QLatin1Char('%'));
}

void Gallery::GroupSimilarChanged(bool on) {
  groupSimilar_ = on;
  if (on) {
    StartVisualHashing();
    return;
  }
  list_.ClearGroups();
  reviewOpen_ = false;
  HideGroupReview();
  filmModel_->Rebuild();
  RefreshVisuals();
  ScheduleVisibleLoads();
}

void Gallery::SimilarityChanged(double value) {
  SimilarityLabel(static_cast<int>(std::lround(value)));
  if (!groupSimilar_ || !hashesSettled_) return;
  const uint32_t stamp = context_->RegroupDebounce.Advance();
  QTimer::singleShot(kRegroupDebounceMs, this, [this, stamp] {
    try {
      if (context_->Closing.load() || !context_->RegroupDebounce.IsCurrent(stamp) ||
          !groupSimilar_ || !hashesSettled_) {
        return;
      }
      RebuildGroups();
    } catch (const std::exception& e) {
      LogCatch("DebouncedGroupedFilmstripRefreshAsync", e);
    }
  });
}

void Gallery::StartVisualHashing() {
  if (!groupSimilar_ || list_.Items.empty()) return;
  if (hashesSettled_) {
    RebuildGroups();
    return;
  }
  if (hashingRunning_) return;
  // Only what is not known yet: carried-over hashes and known failures are not redone.
  std::vector<PhotoItem> work = list_.Unhashed();
  if (work.empty()) return;
  hashingRunning_ = true;
  ++hashingRuns_;
  hashCancel_ = SharedFlag();
  const SharedFlag cancel = hashCancel_;
  const uint32_t generation = context_->PhotoListGeneration.Current();
  auto* watcher = new QFutureWatcher<HashRunResult>(this);
  connect(watcher, &QFutureWatcher<HashRunResult>::finished, this, [this, watcher] {
    watcher->deleteLater();
    HashRunResult result = watcher->result();
    try {
      if (context_->Closing.load() ||
          !context_->PhotoListGeneration.IsCurrent(result.Generation)) {
        return;  // a newer list (or none) is shown; hashingRunning_ was reset with it
      }
      ApplyHashes(result.Generation, result.Paths, result.Sizes, result.Times, result.Hashes);
    } catch (const std::exception& e) {
      LogCatch("ComputeVisualHashesAsync/ApplyGroups", e);
    }
  });
  watcher->setFuture(QtConcurrent::run(hashPool_, [work = std::move(work), cancel, generation] {
    // Hashing is background work: its threads (the hashers inherit this) yield to the window.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHashingNice);
    HashRunResult result;
    result.Generation = generation;
    const size_t n = work.size();
    result.Paths.reserve(n);
    result.Sizes.reserve(n);
    result.Times.reserve(n);
    // Device files are read through leased local copies, held until their hash is made.
    std::vector<LocalFileLease> leases;
    std::vector<OstrelPhotos::HashInput> inputs;
    std::vector<size_t> inputOf(n, SIZE_MAX);
    for (size_t i = 0; i < n && !cancel.IsSet(); ++i) {
      const PhotoItem& item = work[i];
      result.Paths.push_back(item.Path);
      result.Sizes.push_back(item.Size);
      result.Times.push_back(item.ModifiedTime);
      try {
        LocalFileLease lease = ResolveLocalPath(item);
        if (!lease.Available) continue;
        inputOf[i] = inputs.size();
        inputs.push_back({lease.LocalPath, item.Kind == FileKind::Raw, false});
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
      hashed = OstrelPhotos::ComputeFileVisualHashes(inputs, workers, &cancel.Atomic());
    } catch (const std::exception& e) {
      LogCatch("ComputeVisualHashesAsync/item", e);
    }
    result.Hashes.resize(result.Paths.size());
    for (size_t i = 0; i < result.Paths.size(); ++i) {
      if (inputOf[i] != SIZE_MAX && inputOf[i] < hashed.size()) result.Hashes[i] = hashed[inputOf[i]];
    }
    return result;
  }));
}

void Gallery::ApplyHashes(uint32_t, const std::vector<std::string>& paths,
                          const std::vector<uint64_t>& sizes, const std::vector<uint64_t>& times,
                          const std::vector<std::optional<OstrelPhotos::VisualHash>>& hashes) {
  // What a run tried and could not hash is remembered (by path and fingerprint, until the list
  // is rebuilt without it), so a file that never decodes does not start run after run.
  list_.ApplyHashes(paths, sizes, times, hashes);
  hashingRunning_ = false;
  hashesSettled_ = list_.HashesSettled();
  if (!groupSimilar_) return;
  if (hashesSettled_) {
    RebuildGroups();
  } else {
    StartVisualHashing();
  }
}

void Gallery::RebuildGroups() {
  const double similarity = host_.SimilaritySlider ? host_.SimilaritySlider->value()
                                                 : context_->Options.Similarity;
  const int threshold = OstrelPhotos::SimilarityThreshold(similarity);
  const bool wasActive = list_.GroupingActive;
  const bool unchanged = !list_.Regroup(threshold, groupSimilar_ && hashesSettled_);
  // The filmstrip: one group tile per group while grouping is active, else one per photo.
  const bool filmMatches = filmModel_->ShowsGroupTiles() == list_.GroupingActive &&
                           (!list_.GroupingActive ||
                            filmModel_->rowCount() == static_cast<int>(list_.Groups.size()));
  if (!unchanged || !filmMatches || wasActive != list_.GroupingActive) filmModel_->Rebuild();

  // The group review follows the focused photo's group while it is open.
  if (reviewOpen_ && list_.GroupingActive) {
    const int g = list_.Focused >= 0 ? list_.GroupOf[static_cast<size_t>(list_.Focused)] : -1;
    if (g < 0 || list_.Groups[static_cast<size_t>(g)].count < 2) {
      reviewOpen_ = false;
      HideGroupReview();
    } else {
      list_.ReviewGroup = -1;  // refill
      OpenGroupReview(g);
    }
  } else {
    HideGroupReview();
  }
  RefreshVisuals();
  if (!(context_->IsGridView)) ScrollToFocused();
  ScheduleVisibleLoads();
}

void Gallery::OpenGroupReview(int g) {
  if (!host_.Review) return;
  if (g < 0 || g >= static_cast<int>(list_.Groups.size()) ||
      list_.Groups[static_cast<size_t>(g)].count < 2) {
    HideGroupReview();
    return;
  }
  const int members = static_cast<int>(list_.Groups[static_cast<size_t>(g)].count);
  if (g == list_.ReviewGroup && reviewModel_->rowCount() == members) {
    RefreshVisuals();
    ScrollToFocused();
    return;
  }
  list_.ReviewGroup = g;
  reviewModel_->Rebuild();
  host_.Review->show();
  RefreshVisuals();
  const int row = reviewModel_->RowOfItem(list_.Focused);
  if (row >= 0) host_.Review->scrollTo(reviewModel_->index(row));
  ScheduleVisibleLoads();
}

void Gallery::HideGroupReview() {
  list_.ReviewGroup = -1;
  if (reviewModel_->rowCount() > 0) reviewModel_->Rebuild();
  if (host_.Review) host_.Review->hide();
}

}  // namespace OstrelImport
