#pragma once
// The modal dialog shown while an import runs: a bar, the name of the file last handled, the
// files done (the backup pass told apart), the bytes done of the bytes selected with the speed
// and the time left, and a cancel button. Once it knows the files' sizes (SetPlan) the bar and
// the byte line count bytes, a file found already in place counting as done, and while no byte
// moves after such a file the speed line says that files already present are being checked.
// The bar exposes its value to assistive technology. While the import runs nothing closes it: the cancel button, Escape
// and the window manager's close all become one cancel request (the flag is set, the button is
// disabled, the dialog stays). Once the controller marks it finished it closes like any dialog
// and never touches the flag again.
//
// Modal to its owner window by holding back the user's input to it (mouse, keys, wheel, drops,
// shortcuts) while it shows, not by the toolkit's modality: that would also drop the window
// manager's close of the owner window, which is how a photographer asks a running import to
// stop (the owner then closes once the import has stopped).
//
// One dialog per import. UI thread only; progress from the import's thread reaches it only
// through the controller.
#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/shared_counter.h"

class QFrame;
class QLabel;
class QPushButton;

namespace OstrelImport {

class ImportProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ImportProgressDialog(QWidget* parent);
  ~ImportProgressDialog() override;

  // The import's cancel flag (the window's); without one a cancel request only disables the
  // button.
  void SetCancelFlag(SharedFlag flag) {
    cancelFlag_ = std::move(flag);
    hasCancelFlag_ = true;
  }

  // The sizes of the files of one pass, in copy order, and whether a backup pass follows.
  void SetPlan(std::vector<uint64_t> itemSizes, bool backup);

  // Files done of total (a total of 0 counts as 1) and the file just handled (empty clears it).
  void SetProgress(uint32_t done, uint32_t total, const QString& fileName);
  // Bytes copied of the bytes to copy, and the speed and time left when known.
  void SetBytes(uint64_t copied, uint64_t total, std::optional<double> bytesPerSecond,
                std::optional<int64_t> secondsLeft);

  // The import is over: from now on the dialog may close, and closing it cancels nothing.
  void SetFinished() { finished_ = true; }
  bool Finished() const { return finished_; }
  bool CancelRequested() const { return cancelRequested_; }

  uint32_t Done() const { return done_; }
  uint32_t Total() const { return total_; }
  // The bar's fraction, 0 to 1 (bytes with a plan, files without).
  double Fraction() const { return fraction_; }
  // The run is comparing files already present (no byte moves meanwhile); the next SetBytes
  // says so in the speed line instead of a speed.
  void SetChecking(bool checking) { checkingReported_ = checking; }
  // True while the speed line says files already present are being checked.
  bool Checking() const { return checking_; }

  // The parts, by role.
  QFrame* Track() const { return track_; }
  QFrame* Fill() const { return fill_; }
  QLabel* FileNameText() const { return fileName_; }
  QLabel* CountText() const { return count_; }
  QLabel* BytesText() const { return bytes_; }
  QLabel* RateText() const { return rate_; }
  QPushButton* CancelButton() const { return cancel_; }

  // Escape and the window manager's close arrive here.
  void reject() override;

  // True while input to the owner window is held back.
  bool BlocksOwnerInput() const { return blocking_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void RequestCancel();
  void UpdateBar();
  void BlockOwnerInput(bool block);
  bool IsOwnerInput(QObject* watched, QEvent* event) const;
  uint64_t BytesDone() const;

  QFrame* track_ = nullptr;
  QFrame* fill_ = nullptr;
  QLabel* fileName_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* bytes_ = nullptr;
  QLabel* rate_ = nullptr;
  QPushButton* cancel_ = nullptr;
  SharedFlag cancelFlag_;
  bool hasCancelFlag_ = false;
  bool finished_ = false;
  bool cancelRequested_ = false;
  bool blocking_ = false;
  uint32_t done_ = 0;
  uint32_t total_ = 1;
  double fraction_ = 0.0;
  bool checking_ = false;
  bool checkingReported_ = false;
  // With a plan: per-pass prefix sums of the sizes, the byte counter of the copies as last
  // reported, and its value when the last file was reported done.
  std::vector<uint64_t> finishedBytes_;  // finishedBytes_[k] = size of the first k files
  bool backup_ = false;
  uint64_t copied_ = 0;
  uint64_t copiedAtFile_ = 0;
  uint64_t totalBytes_ = 0;
};

}  // namespace OstrelImport
