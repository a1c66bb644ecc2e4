#include "import/ui/import_progress_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "import/ui/transfer_rate.h"
#include "settings/ui/localized_strings.h"

namespace OstrelImport {

ImportProgressDialog::ImportProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ImportProgressDialog"));
  setWindowTitle(GetLocalizedString("ImportProgressTitle"));
  // Modal by holding back the owner's input (see the header), so the owner's close still arrives.
  setModal(false);
  setMinimumWidth(460);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 14);
  layout->setSpacing(8);

  track_ = new QFrame(this);
  track_->setObjectName(QStringLiteral("ImportProgressTrack"));
  track_->setFixedHeight(8);
  track_->setStyleSheet(QStringLiteral("QFrame#ImportProgressTrack { background: #373737; }"));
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

void ImportProgressDialog::SetProgress(uint32_t done, uint32_t total, const QString& fileName) {
  done_ = done;
  total_ = total == 0 ? 1 : total;
  fileName_->setText(fileName);
  UpdateBar();
}

void ImportProgressDialog::SetBytes(uint64_t copied, uint64_t total,
                                    std::optional<double> bytesPerSecond,
                                    std::optional<int64_t> secondsLeft) {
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
  const int width = track_->width();
  int fillWidth = 0;
  if (width > 0 && total_ > 0) {
    const double fraction =
        std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0);
    fillWidth = static_cast<int>(static_cast<double>(width) * fraction);
  }
  fill_->setGeometry(0, 0, fillWidth, track_->height());
  const QString count =
      FormatString3(GetLocalizedString("ImportProgressFilesFormat"),
                    QString::number(std::min(done_, total_)), QString::number(total_), QString());
  count_->setText(count);
  track_->setAccessibleName(count);  // assistive technology reads the bar by its name
}

void ImportProgressDialog::RequestCancel() {
  if (hasCancelFlag_) cancelFlag_.Set();
  cancelRequested_ = true;
  cancel_->setEnabled(false);
}

void ImportProgressDialog::reject() {
  if (!finished_) {
    RequestCancel();
    return;  // stays open until the import is over
  }
  QDialog::reject();
}

bool ImportProgressDialog::eventFilter(QObject* watched, QEvent* event) {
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
  if (block == blocking_ || application == nullptr || parentWidget() == nullptr) return;
  blocking_ = block;
  if (block) {
    application->installEventFilter(this);
  } else {
    application->removeEventFilter(this);
  }
}

bool ImportProgressDialog::IsOwnerInput(QObject* watched, QEvent* event) const {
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
  while (object != nullptr && (widget = qobject_cast<QWidget*>(object)) == nullptr) {
    object = object->parent();
  }
  return widget != nullptr && widget->window() == parentWidget()->window() &&
         widget->window() != this;
}

}  // namespace OstrelImport
