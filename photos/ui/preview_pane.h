#pragma once
// The large preview's surface: the focused picture fitted to the view, or (after a double-click)
// at one image pixel per view pixel in a scroll area centred on the point clicked; and the
// video surface with its play button and position slider for a focused video.
//
// While it shows nothing the pane paints nothing, so whatever is behind it (the empty-gallery
// text) shows through.
//
// UI thread only. The pane holds no file and makes no picture: PreviewController hands it ready
// images (a full-size one for zooming and a copy already fitted to the view) and the player.
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QWidget>
#include <functional>

class QScrollArea;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace OstrelImport {

// Where a tap lands on the picture fitted into a view, as fractions of the picture's width and
// height (0-1, clamped): s = min(Vh / H, Vw / W), x = (tapX − (Vw − s·W) / 2) / (s·W), likewise
// y. When any of the four sizes is not positive, the middle (0.5, 0.5).
QPointF ZoomFocusPoint(QSizeF view, QSizeF picture, QPointF tap);

// The scroll position that centres the point `focus` (fractions) of a picture shown at one
// pixel per pixel in a viewport; clamped to what the scroll area allows.
QPoint ZoomScrollPosition(QPointF focus, QSize picture, QSize viewport);

class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewPane(QWidget* parent);

  // Shows a picture of fullSize pixels (upright) through a copy already fitted to the view;
  // leaves the zoomed view. The full-size pixels follow through SetFullImage (zooming waits for
  // them: a double-click before they arrive zooms when they do).
  void ShowImage(const QImage& fitted, QSize fullSize);
  void SetFullImage(const QImage& full);
  void SetFittedImage(const QImage& fitted);
  void ClearImage();
  bool HasImage() const { return !fitted_.isNull(); }
  QSize ImageSize() const { return fullSize_; }
  const QImage& FullImage() const { return full_; }
  // The fitted copy's size, for tests (it follows the pane's size).
  QSize FittedSize() const { return fitted_.size(); }

  // Double-click (when ZoomAllowed says so) and Escape.
  bool IsZoomed() const { return zoomed_; }
  void ZoomAt(QPointF tap);
  bool LeaveZoom();
  QScrollArea* ZoomArea() const { return zoomArea_; }
  std::function<bool()> ZoomAllowed;

  // The video surface (created on first use) and its controls.
  QVideoWidget* VideoSurface();
  void ShowVideoControls(bool on);
  void ShowVideoSurface(bool on);
  QToolButton* PlayButton() const { return playButton_; }
  QSlider* PositionSlider() const { return positionSlider_; }
  // Keeps the controls' texts in the chosen language.
  void SetPlaying(bool playing);

 signals:
  // The pane's size changed while it shows a picture: a new fitted copy is wanted (made from the
  // full-size pixels).
  void FittedImageWanted(QSize box);
  void PlayClicked();
  void PositionMoved(int milliseconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect FittedRect() const;
  void LayOutChildren();

  void ApplyZoom(QPointF focus);

  QImage full_;
  QImage fitted_;
  QSize fullSize_;
  bool zoomed_ = false;
  bool zoomPending_ = false;
  QPointF pendingFocus_;
  QScrollArea* zoomArea_ = nullptr;
  QWidget* zoomCanvas_ = nullptr;
  QVideoWidget* video_ = nullptr;
  QWidget* controls_ = nullptr;
  QToolButton* playButton_ = nullptr;
  QSlider* positionSlider_ = nullptr;
  bool playing_ = false;
};

}  // namespace OstrelImport
