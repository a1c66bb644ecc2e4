/*
 * Shows how far a running import has come and turns attempts to close the dialog into a cancel
 * request. SetPlan stores the file sizes, SetProgress and SetBytes store the counters, and
 * BytesDone joins them into one position over one or two passes. UpdateBar derives the fill, the
 * file count and the spoken percentage from that position, or from the file count when there is no
 * plan. While shown, the dialog filters the whole application's events and swallows user input
 * meant for its owner window. SetFinished has to be called before reject() will close it.
 */
#include "import/ui/import_progress_dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ui/localized_strings.h"
#include "import/ui/transfer_rate.h"

namespace OstrelImport {
namespace {

constexpr const char* kTrackName = "ImportProgressTrack";

// The bar is drawn as two frames; to assistive technology it is a progress bar whose value is
// the percentage done (the dialog keeps it in the track's "percent" property).
class ProgressTrackAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressTrackAccessible(QWidget* track)
      : QAccessibleWidget(track, QAccessible::ProgressBar) {}
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes the value interface lies at another address than the
    // object, and the caller gets only a void pointer.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QVariant currentValue() const override { return widget()->property("percent").toInt(); }
  void setCurrentValue(const QVariant&) override {}  // read-only
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* TrackAccessibleFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Qt offers the factory other objects too. Returning null for them leaves them to the other
  // factories and the defaults.
  if (widget && widget->objectName() == QLatin1String(kTrackName)) {
    return new ProgressTrackAccessible(widget);
  }
  return nullptr;
}

}  // namespace

ImportProgressDialog::ImportProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ImportProgressDialog"));
  setWindowTitle(GetLocalizedString("ImportProgressTitle"));
  // Modal by holding back the owner's input (see the header), so the owner's close still arrives.
  setModal(false);
  setMinimumWidth(460);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 14);
  layout->setSpacing(8);

  // Factories belong to the whole application while a dialog is made for each import, so a
  // function-local static installs this one once.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&TrackAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  track_ = new QFrame(this);
  track_->setObjectName(QLatin1String(kTrackName));
  track_->setProperty("percent", 0);
  track_->setFixedHeight(8);
  // The selector repeats the text of kTrackName, so the two must change together. Selecting by
  // name also keeps this colour off the fill, which is a QFrame inside the track.
  track_->setStyleSheet(QStringLiteral("QFrame#ImportProgressTrack { background: #373737; }"));
  // No layout manages the fill, so its width has to be worked out again whenever the track is
  // resized.
  track_->installEventFilter(this);
  fill_ = new QFrame(track_);
  fill_->setObjectName(QStringLiteral("ImportProgressFill"));
  fill_->setStyleSheet(QStringLiteral("QFrame#ImportProgressFill { background: #0063B1; }"));
  fill_->setGeometry(0, 0, 0, track_->height());

  fileName_ = new QLabel(this);
  fileName_->setObjectName(QStringLiteral("ImportProgressFileName"));
  fileName_->setTextFormat(Qt::PlainText);  // a file name is never markup
  fileName_->setMinimumWidth(200);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("ImportProgressCount"));
  count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bytes_ = new QLabel(this);
  bytes_->setObjectName(QStringLiteral("ImportProgressBytes"));
  rate_ = new QLabel(this);
  rate_->setObjectName(QStringLiteral("ImportProgressRate"));
  rate_->setStyleSheet(QStringLiteral("color: #BDBDBD;"));

  cancel_ = new QPushButton(GetLocalizedString("ImportProgressCancel"), this);
  cancel_->setObjectName(QStringLiteral("ImportProgressCancelButton"));
  // Push buttons in a dialog are auto-default otherwise, and pressing Enter could then cancel the
  // import.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] { RequestCancel(); });

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(fileName_, 1);
  nameRow->addWidget(count_);
  layout->addLayout(nameRow);
  layout->addWidget(track_);
  layout->addWidget(bytes_);
  layout->addWidget(rate_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  UpdateBar();
}

void ImportProgressDialog::SetPlan(std::vector<uint64_t> itemSizes, bool backup) {
  // Sizes 10, 20, 30 give {0, 10, 30, 60}, and a total of 120 with a backup pass. The leading 0
  // keeps the list non-empty even without files, and non-empty is what the other methods take as
  // "there is a plan".
  finishedBytes_.assign(1, 0);
  for (uint64_t size : itemSizes) finishedBytes_.push_back(finishedBytes_.back() + size);
  backup_ = backup;
  totalBytes_ = finishedBytes_.back() * (backup ? 2 : 1);
  UpdateBar();
}

// Bytes finished over both passes plus the part of the file in work. With sizes 10, 20, 30, a
// backup and 4 files done, n is 3, the pass is 1 and one file lies within it, so 60 + 10 = 70
// bytes are finished. If 5 bytes were counted since that file, the result is 75.
uint64_t ImportProgressDialog::BytesDone() const {
  if (finishedBytes_.empty()) return 0;
  const uint64_t n = finishedBytes_.size() - 1;
  const uint64_t passBytes = finishedBytes_.back();
  const uint64_t done = done_;
  // With done equal to n the main pass still counts as current; its full sum is the same position
  // as the start of the backup pass.
  const uint64_t pass = (backup_ && done > n) ? 1 : 0;
  // Capped at n so that a count above the plan cannot index past the prefix sums.
  const uint64_t within = std::min(done - pass * n, n);
  const uint64_t finished = pass * passBytes + finishedBytes_[within];
  // The file now being copied: the bytes counted since the last file was reported, at most its
  // size (the first file of the backup pass follows the last of the main pass).
  uint64_t nextSize = 0;
  if (within < n) {
    nextSize = finishedBytes_[within + 1] - finishedBytes_[within];
  } else if (backup_ && pass == 0 && n > 0) {
    nextSize = finishedBytes_[1];
  }
  // The inner min gives 0 instead of an unsigned wrap when the counter is below its value at the
  // last file. The outer one holds the position within the current file: 25 bytes counted for a
  // file of 20 add only 20.
  const uint64_t inFile = std::min(copied_ - std::min(copiedAtFile_, copied_), nextSize);
  return std::min(finished + inFile, totalBytes_);
}

void ImportProgressDialog::SetProgress(uint32_t done, uint32_t total, const QString& fileName) {
  // Only a changed count starts a new file; a repeated call with the same count must not reset the
  // bytes already counted in it. The base is the counter from the last SetBytes, so bytes reported
  // after this call count towards the next file.
  if (done != done_) copiedAtFile_ = copied_;
  done_ = done;
  // Keeps UpdateBar from dividing by zero.
  total_ = total == 0 ? 1 : total;
  fileName_->setText(fileName);
  UpdateBar();
}

void ImportProgressDialog::SetBytes(uint64_t copied, uint64_t total,
                                    std::optional<double> bytesPerSecond,
                                    std::optional<int64_t> secondsLeft) {
  // With a plan, the total and secondsLeft arguments are not used: both figures come from the
  // plan's sizes, so that the text agrees with the bar.
  if (!finishedBytes_.empty()) {
    copied_ = copied;
    const uint64_t doneBytes = BytesDone();
    bytes_->setText(FormatString3(GetLocalizedString("ImportProgressBytesDoneFormat"),
                                  FormatByteCount(doneBytes), FormatByteCount(totalBytes_),
                                  QString()));
    // After the last file nothing is left to check, so the checking text gives way even if
    // SetChecking was not taken back.
    checking_ = checkingReported_ && done_ < total_;
    QString rate;
    if (checking_) {
      rate = GetLocalizedString("ImportProgressChecking");
    } else if (bytesPerSecond) {
      rate = FormatSpeed(*bytesPerSecond);
      // Below one byte per second the time left is omitted, which also avoids dividing by zero.
      // Adding 0.999 before the cut rounds up: 10 bytes left at 4 per second is 2.5, becomes 3.499
      // and shows 3 seconds. BytesDone never exceeds totalBytes_, so the subtraction cannot wrap.
      if (*bytesPerSecond >= 1.0) {
        rate += QStringLiteral(" · ") +
                FormatTimeLeft(static_cast<int64_t>(
                    static_cast<double>(totalBytes_ - doneBytes) / *bytesPerSecond + 0.999));
      }
    } else {
      rate = GetLocalizedString("ImportProgressTimeLeftUnknown");
    }
    rate_->setText(rate);
    UpdateBar();
    return;
  }
  // Without a plan the bar counts files, so this path changes only the two text lines.
  bytes_->setText(FormatString3(GetLocalizedString("ImportProgressBytesFormat"),
                                FormatByteCount(std::min(copied, total)), FormatByteCount(total),
                                QString()));
  QString rate;
  if (bytesPerSecond) {
    rate = FormatSpeed(*bytesPerSecond);
    if (secondsLeft) rate += QStringLiteral(" · ") + FormatTimeLeft(*secondsLeft);
  } else {
    rate = GetLocalizedString("ImportProgressTimeLeftUnknown");
  }
  rate_->setText(rate);
}

void ImportProgressDialog::UpdateBar() {
  const bool planned = !finishedBytes_.empty();
  if (planned) {
    // If the planned sizes add up to zero there is nothing to measure in bytes; the bar stays
    // empty until the file count reaches its total.
    fraction_ = totalBytes_ == 0
                    ? (done_ >= total_ ? 1.0 : 0.0)
                    : static_cast<double>(BytesDone()) / static_cast<double>(totalBytes_);
  } else {
    fraction_ = static_cast<double>(done_) / static_cast<double>(total_);
  }
  fraction_ = std::clamp(fraction_, 0.0, 1.0);
  const int width = track_->width();
  const int fillWidth = width > 0 ? static_cast<int>(static_cast<double>(width) * fraction_) : 0;
  fill_->setGeometry(0, 0, fillWidth, track_->height());
  QString count;
  const uint32_t perPass = planned ? static_cast<uint32_t>(finishedBytes_.size() - 1) : 0;
  // With 52 files and a backup, 60 done reads as 8 of 52 in the backup text, while exactly 52 done
  // still reads as 52 of 52 in the main one.
  if (planned && backup_ && done_ > perPass) {
    count = FormatString3(GetLocalizedString("ImportProgressBackupFilesFormat"),
                          QString::number(std::min(done_ - perPass, perPass)),
                          QString::number(perPass), QString());
  } else {
    const uint32_t of = planned ? perPass : total_;
    count = FormatString3(GetLocalizedString("ImportProgressFilesFormat"),
                          QString::number(std::min(done_, of)), QString::number(of), QString());
  }
  count_->setText(count);
  track_->setAccessibleName(count);  // read with its value: "12 of 52 files, 23 %"
  // Cut off, not rounded: a fraction of 0.996 reads as 99.
  const int percent = static_cast<int>(fraction_ * 100.0);
  // Byte reports can come far more often than the percentage moves, so only a new whole percent is
  // announced. The property is set before the event because the accessible object reads its value
  // from there.
  if (track_->property("percent").toInt() != percent) {
    track_->setProperty("percent", percent);
    QAccessibleValueChangeEvent event(track_, percent);
    QAccessible::updateAccessibility(&event);
  }
}

void ImportProgressDialog::RequestCancel() {
  if (hasCancelFlag_) cancelFlag_.Set();
  cancelRequested_ = true;
  cancel_->setEnabled(false);
}

void ImportProgressDialog::reject() {
  // QDialog's close handling calls reject() and ignores the close if the dialog is still visible
  // afterwards, so leaving out the base call keeps it open.
  if (!finished_) {
    RequestCancel();
    return;  // stays open until the import is over
  }
  QDialog::reject();
}

bool ImportProgressDialog::eventFilter(QObject* watched, QEvent* event) {
  // While input is held back, a resize of the track can arrive here twice, through its own filter
  // and through the application's. UpdateBar works from stored state, so repeating it changes
  // nothing.
  if (watched == track_ && event->type() == QEvent::Resize) UpdateBar();
  if (blocking_ && IsOwnerInput(watched, event)) {
    if (event->type() == QEvent::MouseButtonPress) {
      raise();
      activateWindow();
    }
    return true;  // held back, as a modal dialog would
  }
  return QDialog::eventFilter(watched, event);
}

// When the base destructors hide the window, this class's hideEvent is no longer reached, so the
// hold is lifted here. It does nothing if that already happened.
ImportProgressDialog::~ImportProgressDialog() { BlockOwnerInput(false); }

void ImportProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  BlockOwnerInput(true);
}

void ImportProgressDialog::hideEvent(QHideEvent* event) {
  BlockOwnerInput(false);
  QDialog::hideEvent(event);
}

void ImportProgressDialog::BlockOwnerInput(bool block) {
  QCoreApplication* application = QCoreApplication::instance();
  // The first test keeps installing and removing paired. The last one means blocking_ is set only
  // with a parent, which IsOwnerInput relies on when it uses parentWidget() unchecked.
  if (block == blocking_ || application == nullptr || parentWidget() == nullptr) return;
  blocking_ = block;
  if (block) {
    // Installed on the application because a filter on the owner window would not see events sent
    // straight to its child widgets.
    application->installEventFilter(this);
  } else {
    application->removeEventFilter(this);
  }
}

bool ImportProgressDialog::IsOwnerInput(QObject* watched, QEvent* event) const {
  // Only the user input listed here can be held back; painting, timers and the owner's close event
  // fall to the default and pass.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      break;
    default:
      return false;
  }
  // A shortcut is delivered to its shortcut or action object, which sits under its widget.
  QObject* object = watched;
  QWidget* widget = nullptr;
  // Climbs to the nearest widget, starting with the object itself. With none above it the result
  // is null and the event is let through.
  while (object != nullptr && (widget = qobject_cast<QWidget*>(object)) == nullptr) {
    object = object->parent();
  }
  // Comparing top-level windows covers every child widget of the owner. This dialog is a window of
  // its own, so its cancel button keeps working.
  return widget != nullptr && widget->window() == parentWidget()->window() &&
         widget->window() != this;
}

}  // namespace OstrelImport
