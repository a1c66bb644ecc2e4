/*
 * Draws a picture fitted to the widget, or at full size in a scroll area laid over it, and places
 * a video surface and control bar in the same space. A picture arrives in two steps: ShowImage
 * sets the fitted copy and the announced size, then SetFullImage brings the pixels zooming needs
 * and carries out a zoom requested in between. fullSize_ drives both the fitted geometry and the
 * canvas size, so the two change together. A better fitted copy is requested by signal, on resize
 * or when the full pixels arrive.
 */
#include "photos/ui/preview_pane.h"

#include <QIcon>

#include <QPixmap>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVideoWidget>
#include <algorithm>

#include "settings/ui/localized_strings.h"

namespace OstrelImport {
namespace {

constexpr int kControlsHeight = 36;

// The zoomed picture at one image pixel per view pixel; paints only what is exposed.
class ZoomCanvas : public QWidget {
 public:
  // Keeps a pointer, not a copy: the image must outlive the canvas, and a replaced image is
  // painted without telling the canvas, though its owner must resize it.
  ZoomCanvas(const QImage* image, QWidget* parent) : QWidget(parent), image_(image) {
    // Qt no longer erases the background, so paintEvent has to cover the whole exposed area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, QColor(0x18, 0x18, 0x18));
    // The same rectangle serves as target and source, which gives the one-to-one scale without any
    // transform.
    painter.drawImage(area.topLeft(), *image_, area);
  }

 private:
  const QImage* image_;
};

}  // namespace

QPointF ZoomFocusPoint(QSizeF view, QSizeF picture, QPointF tap) {
  const double Vw = view.width(), Vh = view.height(), W = picture.width(), H = picture.height();
  if (Vw <= 0 || Vh <= 0 || W <= 0 || H <= 0) return {0.5, 0.5};
  // The smaller ratio makes the whole picture fit. View 800x600, picture 4000x2000: s = min(0.3,
  // 0.2) = 0.2, shown as 800x400 with 100 above and below, so a tap at (200, 300) gives (0.25,
  // 0.5).
  const double s = std::min(Vh / H, Vw / W);
  const double x = (tap.x() - (Vw - s * W) / 2) / (s * W);
  const double y = (tap.y() - (Vh - s * H) / 2) / (s * H);
  // A tap in the margin beside the picture counts as its nearest edge.
  return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

QPoint ZoomScrollPosition(QPointF focus, QSize picture, QSize viewport) {
  // Zero when the picture is narrower than the viewport; clamp below needs an upper bound that
  // isn't negative.
  const int maxX = std::max(0, picture.width() - viewport.width());
  const int maxY = std::max(0, picture.height() - viewport.height());
  // Focus 0.25 in a 4000 wide picture and an 800 wide viewport: 1000 - 400 = 600. Focus 0.05 gives
  // -200, clamped to 0.
  const int x = static_cast<int>(std::lround(focus.x() * picture.width() - viewport.width() / 2.0));
  const int y = static_cast<int>(std::lround(focus.y() * picture.height() - viewport.height() / 2.0));
  return {std::clamp(x, 0, maxX), std::clamp(y, 0, maxY)};
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PreviewPane"));
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  zoomArea_ = new QScrollArea(this);
  zoomArea_->setObjectName(QStringLiteral("PreviewZoomArea"));
  zoomArea_->setAccessibleName(GetLocalizedString("PreviewZoomedName"));
  zoomArea_->setFrameShape(QFrame::NoFrame);
  zoomArea_->setAlignment(Qt::AlignCenter);
  zoomArea_->setStyleSheet(QStringLiteral("QScrollArea { background: #181818; }"));
  zoomCanvas_ = new ZoomCanvas(&full_, zoomArea_);
  zoomArea_->setWidget(zoomCanvas_);
  zoomArea_->setWidgetResizable(false);
  // Double-clicks the canvas leaves unhandled propagate to the viewport, so they are caught there;
  // keys may reach either the viewport or the area, so both are watched.
  zoomArea_->viewport()->installEventFilter(this);
  zoomArea_->installEventFilter(this);
  zoomArea_->hide();

  controls_ = new QWidget(this);
  controls_->setObjectName(QStringLiteral("PreviewVideoControls"));
  controls_->setStyleSheet(QStringLiteral("#PreviewVideoControls { background: #202020; }"));
  auto* row = new QHBoxLayout(controls_);
  row->setContentsMargins(6, 2, 6, 2);
  playButton_ = new QToolButton(controls_);
  playButton_->setObjectName(QStringLiteral("PreviewPlayButton"));
  positionSlider_ = new QSlider(Qt::Horizontal, controls_);
  positionSlider_->setObjectName(QStringLiteral("PreviewPositionSlider"));
  positionSlider_->setAccessibleName(GetLocalizedString("PreviewPosition"));
  row->addWidget(playButton_);
  row->addWidget(positionSlider_, 1);
  controls_->hide();
  SetPlaying(false);
  connect(playButton_, &QToolButton::clicked, this, [this] { emit PlayClicked(); });
  // sliderMoved fires only while the user drags, so setting the slider's value from playback
  // doesn't come back as a seek.
  connect(positionSlider_, &QSlider::sliderMoved, this, [this](int ms) { emit PositionMoved(ms); });
}

void PreviewPane::ShowImage(const QImage& fitted, QSize fullSize) {
  LeaveZoom();
  // Dropping the old pixels makes ZoomAt wait for the new ones instead of zooming into the
  // previous picture.
  full_ = QImage();
  fitted_ = fitted;
  fullSize_ = fullSize.isValid() ? fullSize : fitted.size();
  zoomCanvas_->resize(fullSize_);
  update();
}

void PreviewPane::SetFullImage(const QImage& full) {
  // Pixels that arrive after ClearImage are dropped, as there is no fitted picture they belong to.
  if (fitted_.isNull() || full.isNull()) return;
  full_ = full;
  fullSize_ = full.size();
  zoomCanvas_->resize(fullSize_);
  if (zoomPending_) {
    zoomPending_ = false;
    ApplyZoom(pendingFocus_);
  }
  // A view that changed size meanwhile gets its copy from the full pixels now.
  const int wanted = FittedRect().width();
  // The second half avoids pointless requests: a 600 wide picture in a 1000 wide view already has
  // all its pixels in the fitted copy.
  if (wanted < fitted_.width() || (wanted > fitted_.width() && fitted_.width() < full_.width())) {
    emit FittedImageWanted(size());
  }
}

void PreviewPane::ClearImage() {
  LeaveZoom();
  full_ = QImage();
  fitted_ = QImage();
  fullSize_ = QSize();
  zoomCanvas_->resize(0, 0);
  update();
}

void PreviewPane::SetFittedImage(const QImage& fitted) {
  if (fitted_.isNull() || fitted.isNull()) return;
  fitted_ = fitted;
  update();
}

QRect PreviewPane::FittedRect() const {
  const QSize area = size();
  if (fullSize_.isEmpty() || area.isEmpty()) return {};
  // Pane 1000x600, picture 3000x2000: s = min(0.3, 0.333) = 0.3, giving 900x600 at x = 50. Small
  // pictures are enlarged the same way.
  const double s = std::min(static_cast<double>(area.height()) / fullSize_.height(),
                            static_cast<double>(area.width()) / fullSize_.width());
  // At least one pixel, since a very elongated picture could round to zero on its short side.
  const int w = std::max(1, static_cast<int>(std::lround(s * fullSize_.width())));
  const int h = std::max(1, static_cast<int>(std::lround(s * fullSize_.height())));
  return {(area.width() - w) / 2, (area.height() - h) / 2, w, h};
}

void PreviewPane::paintEvent(QPaintEvent*) {
  if (fitted_.isNull() || zoomed_ || (video_ != nullptr && video_->isVisible())) return;
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x18, 0x18, 0x18));  // covers what shows through while empty
  const QRect target = FittedRect();
  // Sizes differ until a matching copy arrives, or when the picture is smaller than the view; an
  // exact copy is drawn unscaled.
  if (target.size() != fitted_.size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, fitted_);
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutChildren();
  // Without the full pixels no new copy can be made; SetFullImage repeats this check once they are
  // there.
  if (!full_.isNull()) {
    // A smaller copy is wanted when the view shrank; a larger one when it grew and the picture
    // has the pixels for it.
    const int wanted = FittedRect().width();
    if (wanted < fitted_.width() || (wanted > fitted_.width() && fitted_.width() < full_.width())) {
      emit FittedImageWanted(size());
    }
  }
}

void PreviewPane::LayOutChildren() {
  zoomArea_->setGeometry(rect());
  const bool controls = controls_->isVisible();
  // With controls shown, a pane 600 high gives the video 564 and puts the bar at y = 564.
  const int videoHeight = std::max(0, height() - (controls ? kControlsHeight : 0));
  if (video_ != nullptr) video_->setGeometry(0, 0, width(), videoHeight);
  controls_->setGeometry(0, videoHeight, width(), kControlsHeight);
}

void PreviewPane::ZoomAt(QPointF tap) {
  if (fitted_.isNull()) return;
  // Works as a toggle: a second double-click also cancels a zoom still waiting for its pixels.
  if (zoomed_ || zoomPending_) {
    zoomPending_ = false;
    LeaveZoom();
    return;
  }
  if (ZoomAllowed && !ZoomAllowed()) return;
  const QPointF focus = ZoomFocusPoint(QSizeF(size()), QSizeF(fullSize_), tap);
  if (full_.isNull()) {
    zoomPending_ = true;
    // Stored as fractions, so the point stays right even if the pane is resized before the pixels
    // arrive.
    pendingFocus_ = focus;
    return;
  }
  ApplyZoom(focus);
}

void PreviewPane::ApplyZoom(QPointF focus) {
  zoomed_ = true;
  zoomArea_->setGeometry(rect());
  zoomArea_->show();
  zoomArea_->raise();
  update();
  // Scroll once the scroll area has laid out its viewport for the picture.
  QTimer::singleShot(0, zoomArea_, [this, focus] {
    // The zoom may have been left before this queued call runs.
    if (!zoomed_) return;
    const QPoint at = ZoomScrollPosition(focus, full_.size(), zoomArea_->viewport()->size());
    zoomArea_->horizontalScrollBar()->setValue(at.x());
    zoomArea_->verticalScrollBar()->setValue(at.y());
  });
}

bool PreviewPane::LeaveZoom() {
  zoomPending_ = false;
  // Cancelling a merely pending zoom returns false, so Escape is then passed on rather than
  // consumed.
  if (!zoomed_) return false;
  zoomed_ = false;
  zoomArea_->hide();
  update();
  return true;
}

void PreviewPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  ZoomAt(event->position());
}

void PreviewPane::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && LeaveZoom()) return;
  QWidget::keyPressEvent(event);
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == zoomArea_->viewport()) {
    LeaveZoom();
    return true;
  }
  // LeaveZoom stands last in the condition because it acts: it must run only for Escape on a
  // watched widget.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      (watched == zoomArea_ || watched == zoomArea_->viewport()) && LeaveZoom()) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QVideoWidget* PreviewPane::VideoSurface() {
  if (video_ == nullptr) {
    video_ = new QVideoWidget(this);
    video_->setObjectName(QStringLiteral("PreviewVideoSurface"));
    video_->hide();
    LayOutChildren();
  }
  return video_;
}

void PreviewPane::ShowVideoControls(bool on) {
  controls_->setVisible(on);
  if (on) controls_->raise();
  // Must follow the visibility change, because the video's height depends on whether the controls
  // are visible.
  LayOutChildren();
}

void PreviewPane::ShowVideoSurface(bool on) {
  // Hiding a surface that was never made must not create one.
  if (!on && video_ == nullptr) return;
  VideoSurface()->setVisible(on);
  LayOutChildren();
  // paintEvent skips the picture while the video is visible, so the pane needs repainting after
  // the switch.
  update();
}

// The style's media icons are dark glyphs, unreadable on the dark control bar: light ones are
// drawn here instead.
static QIcon MediaIcon(bool pause) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xF0, 0xF0, 0xF0));
  if (pause) {
    painter.drawRect(QRectF(8, 6, 6, 20));
    painter.drawRect(QRectF(18, 6, 6, 20));
  } else {
    const QPointF triangle[] = {{9, 5}, {27, 16}, {9, 27}};
    painter.drawPolygon(triangle, 3);
  }
  return QIcon(pixmap);
}

void PreviewPane::SetPlaying(bool playing) {
  playing_ = playing;
  playButton_->setIcon(MediaIcon(playing));
  // Looked up on each call, so calling again with the same state refreshes the texts after a
  // language change.
  const QString text = GetLocalizedString(playing ? "PreviewPause" : "PreviewPlay");
  playButton_->setToolTip(text);
  playButton_->setAccessibleName(text);
}

}  // namespace OstrelImport
