#pragma once
// The side panel's page for choosing photos: what a RAW+JPEG pair imports, picks and rejects
// (moving on after a mark, which marks are shown, "Select picks"), file names under the grid's
// tiles, and shoots by gaps in capture time with a list whose entries select or clear a shoot,
// and "Newest shoot". Each choice is stored at once and handed to the gallery.
//
// MarkButtons is the row of Pick / Reject / Clear buttons shown over the large preview.
//
// The gallery must outlive both (the window owns all of them). UI thread only.
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace OstrelImport {

class Gallery;
class WindowContext;

class ChoosingPanel : public QWidget {
 public:
  ChoosingPanel(Gallery* gallery, std::shared_ptr<WindowContext> context, QWidget* parent);

  QComboBox* PairImportBox() const { return pairs_; }
  QCheckBox* AdvanceCheckBox() const { return advance_; }
  QComboBox* MarkFilterBox() const { return filter_; }
  QCheckBox* FileNamesCheckBox() const { return names_; }
  QSlider* ShootGapSlider() const { return gap_; }
  QListWidget* ShootList() const { return shoots_; }

 private:
  void ShowGap(int minutes);
  void RefillShoots();

  Gallery* gallery_;
  std::shared_ptr<WindowContext> context_;
  QComboBox* pairs_ = nullptr;
  QCheckBox* advance_ = nullptr;
  QComboBox* filter_ = nullptr;
  QPushButton* selectPicks_ = nullptr;
  QCheckBox* names_ = nullptr;
  QSlider* gap_ = nullptr;
  QLabel* gapText_ = nullptr;
  QPushButton* newest_ = nullptr;
  QListWidget* shoots_ = nullptr;
  bool filling_ = false;
};

QWidget* NewMarkButtons(Gallery* gallery, QWidget* parent);

}  // namespace OstrelImport
