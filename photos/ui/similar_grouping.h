#pragma once
// The gallery's similar-shot grouping: visual hashes made on the hashing pool for what the
// gallery list does not know yet, the groups rebuilt from them (debounced while the similarity
// slider moves), and the group review strip that shows the focused photo's group.
//
// A hash run captures values and a cancel flag only; its result is dropped when the photo-list
// generation moved on or the window is closing. A photo a run could not hash is marked in the
// list, so grouping goes ahead with it standing alone instead of starting run after run for it.
//
// It works on the gallery's list and models (the gallery owns them and outlives this, its
// child); what the gallery must do after a regroup or a review change (repaint, scroll to the
// focus, ask for pictures) it asks through its signals. UI thread only.
#include <QObject>
#include <memory>

#include "common/ui/window_context.h"
#include "platform/shared_counter.h"

class QLabel;
class QSlider;
class QThreadPool;

namespace OstrelImport {

class GalleryModel;
class GalleryView;
struct GalleryList;

class SimilarGrouping : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    GalleryList* List = nullptr;
    GalleryModel* Filmstrip = nullptr;
    GalleryModel* Review = nullptr;
    GalleryView* ReviewView = nullptr;  // may be null
    QSlider* Slider = nullptr;          // may be null: the stored similarity is used
    QLabel* ValueText = nullptr;        // "80%" beside the slider (may be null)
  };
  SimilarGrouping(Parts parts, std::shared_ptr<WindowContext> context, QObject* parent);
  ~SimilarGrouping() override;

  // The option itself, without regrouping (the settings reached the controls).
  void Remember(bool on) { on_ = on; }
  bool On() const { return on_; }
  // The option was switched: hashing (or grouping) starts, or the groups go.
  void SetOn(bool on);
  // The slider moved: the label at once, the regroup once it rests.
  void SimilarityChanged(double value);
  void ShowSimilarity(int value);

  // A new list replaced the old one (or the gallery was emptied): a running hash run stops at
  // its next file and its result will be dropped; the review is closed.
  void ListReplaced();
  // The window closes: a running hash run stops.
  void Stop();
  void StartHashing();
  void Rebuild();

  // The review strip shows group g of the list (a single photo hides it).
  void OpenReview(int g);
  void HideReview();
  // Whether the user keeps the review open while moving through the groups.
  bool ReviewOpen() const { return reviewOpen_; }
  void SetReviewOpen(bool open) { reviewOpen_ = open; }

  bool HashingRunning() const { return running_; }
  // How many hashing runs have started (a photo that can never be hashed must not restart them).
  int HashingRuns() const { return runs_; }

 signals:
  void visualsChanged();
  void focusScrollWanted();
  void loadsWanted();

 private:
  void ApplyHashes(const struct HashRun& run);

  Parts parts_;
  std::shared_ptr<WindowContext> context_;
  QThreadPool* pool_ = nullptr;
  bool on_ = false;
  bool reviewOpen_ = false;
  bool settled_ = false;
  bool running_ = false;
  int runs_ = 0;
  // The running job stops at its next file once this is set. Shared with the job by handle.
  SharedFlag cancel_;
};

}  // namespace OstrelImport
