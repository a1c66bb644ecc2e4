/*
 * Builds the panel of choosing controls and connects them to the gallery, the context's options
 * and the settings functions. Each control takes its starting value before its signal is
 * connected, so building the panel does not count as a change by the user. From then on changes
 * flow from a control's handler outward, while the shoot list also flows back: the gallery's
 * signals call RefillShoots, which rebuilds it, and filling_ keeps that rebuild from being taken
 * for ticks. NewMarkButtons stands apart from the panel and needs only a gallery.
 */
#include "photos/ui/choosing_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ui/combo_box_access.h"
#include "common/ui/localized_strings.h"
#include "common/ui/window_context.h"
#include "photos/ui/gallery.h"
#include "settings/choosing_settings.h"

namespace OstrelImport {
namespace {

// The slider's steps: minutes between shoots (0: no shoots).
constexpr int kGapSteps[] = {0, 5, 10, 15, 30, 45, 60, 90, 120, 180, 240};
// Taken from the table, so a step added there also widens the slider's range; the 11 steps give
// positions 0 to 10.
constexpr int kGapStepCount = static_cast<int>(sizeof(kGapSteps) / sizeof(kGapSteps[0]));

// The index of the last step not above minutes, so a value between two steps falls to the lower
// one: 50 gives index 5 (45 minutes), 1000 the last index, a negative value 0. The table must stay
// in ascending order.
int StepOfMinutes(int minutes) {
  int best = 0;
  for (int i = 0; i < kGapStepCount; ++i) {
    if (kGapSteps[i] <= minutes) best = i;
  }
  return best;
}

// The order of keys fixes the indexes, and the callers use the index itself as the option's value.
// Reordering the keys would change what an option already set means.
QComboBox* NewBox(const char* name, std::initializer_list<const char*> keys, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromUtf8(name));
  for (const char* key : keys) box->addItem(T(key));
  // As narrow as the side panel: a long choice is elided rather than widening the panel.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(14);
  return box;
}


}  // namespace

// The body must read context_, as the parameter has already been moved from.
ChoosingPanel::ChoosingPanel(Gallery* gallery, std::shared_ptr<WindowContext> context, QWidget* parent)
    : QWidget(parent), gallery_(gallery), context_(std::move(context)) {
  setObjectName(QStringLiteral("ChoosingPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(22, 4, 8, 8);
  layout->setSpacing(6);
  const auto& options = context_->Options;

  auto* pairsLabel = new QLabel(T("LblPairImport"), this);
  pairsLabel->setWordWrap(true);
  pairs_ = NewBox("PairImportComboBox", {"PairImportBoth", "PairImportRaw", "PairImportPicture"}, this);
  NameComboBoxByRole(pairs_, T("LblPairImport"));
  pairsLabel->setBuddy(pairs_);
  pairs_->setCurrentIndex(options.PairImport);
  connect(pairs_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Qt reports -1 when a box has no current item, and that must not reach the options.
    if (context_->IgnoringEvents() || index < 0) return;
    // Stored before the gallery refreshes, so whatever reads the option during the refresh sees
    // the new choice.
    context_->Options.PairImport = index;
    SetPairImport(index);
    gallery_->RefreshCounts();
    gallery_->RefreshCommandStates();
  });

  advance_ = new QCheckBox(T("ChkAdvanceAfterMark"), this);
  advance_->setObjectName(QStringLiteral("AdvanceAfterMarkCheckBox"));
  advance_->setChecked(options.AdvanceAfterMark);
  connect(advance_, &QCheckBox::toggled, this, [this](bool on) {
    context_->Options.AdvanceAfterMark = on;
    SetAdvanceAfterMark(on);
  });

  auto* filterLabel = new QLabel(T("LblMarkFilter"), this);
  filterLabel->setWordWrap(true);
  filter_ = NewBox("MarkFilterComboBox", {"MarkFilterAll", "MarkFilterPicks", "MarkFilterNoRejects"}, this);
  NameComboBoxByRole(filter_, T("LblMarkFilter"));
  filterLabel->setBuddy(filter_);
  filter_->setCurrentIndex(options.MarkFilter);
  connect(filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (context_->IgnoringEvents() || index < 0) return;
    gallery_->SetMarkFilter(index);
  });

  selectPicks_ = new QPushButton(T("BtnSelectPicks"), this);
  selectPicks_->setObjectName(QStringLiteral("SelectPicksButton"));
  connect(selectPicks_, &QPushButton::clicked, gallery_, &Gallery::SelectPicks);

  names_ = new QCheckBox(T("ChkShowFileNames"), this);
  names_->setObjectName(QStringLiteral("ShowFileNamesCheckBox"));
  names_->setChecked(options.ShowFileNames);
  connect(names_, &QCheckBox::toggled, this, [this](bool on) {
    SetShowFileNames(on);
    gallery_->SetShowFileNames(on);
  });

  auto* gapLabel = new QLabel(T("LblShootGap"), this);
  gapLabel->setWordWrap(true);
  gap_ = new QSlider(Qt::Horizontal, this);
  gap_->setObjectName(QStringLiteral("ShootGapSlider"));
  gap_->setAccessibleName(T("LblShootGap"));
  // The slider's value is an index into kGapSteps, not minutes, so uneven steps take equal travel:
  // position 6 is 60 minutes and position 7 is 90.
  gap_->setRange(0, kGapStepCount - 1);
  gap_->setPageStep(1);
  gap_->setValue(StepOfMinutes(options.ShootGapMinutes));
  gapText_ = new QLabel(this);
  gapText_->setObjectName(QStringLiteral("ShootGapText"));
  gapLabel->setBuddy(gap_);
  // The handler is not connected yet, so the first text is set by hand. It shows the step's
  // minutes: an option of 50 reads as 45, and the option itself stays 50 until the slider moves.
  ShowGap(kGapSteps[gap_->value()]);
  connect(gap_, &QSlider::valueChanged, this, [this](int step) {
    const int minutes = kGapSteps[std::clamp(step, 0, kGapStepCount - 1)];
    ShowGap(minutes);
    SetShootGapMinutes(minutes);
    gallery_->SetShootGap(minutes);
  });

  newest_ = new QPushButton(T("BtnNewestShoot"), this);
  newest_->setObjectName(QStringLiteral("NewestShootButton"));
  connect(newest_, &QPushButton::clicked, gallery_, &Gallery::SelectNewestShoot);

  shoots_ = new QListWidget(this);
  shoots_->setObjectName(QStringLiteral("ShootList"));
  shoots_->setAccessibleName(T("ShootListName"));
  shoots_->setMaximumHeight(140);
  // A shoot's entry is its header: ticking it selects the shoot, unticking clears it.
  connect(shoots_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // itemChanged also fires when code sets an item's flags or check state. Without this test
    // every refill would send its own ticks back to the gallery as selections.
    if (filling_) return;
    // The row serves as the shoot's index, which holds because RefillShoots adds exactly one item
    // per shoot, in the gallery's order.
    gallery_->SetShootSelected(shoots_->row(item), item->checkState() == Qt::Checked);
  });
  connect(gallery_, &Gallery::shootsChanged, this, &ChoosingPanel::RefillShoots);
  // The ticks mirror the gallery's selection, which can change without this list being touched, so
  // a new selection rebuilds the rows too.
  connect(gallery_, &Gallery::selectionChanged, this, &ChoosingPanel::RefillShoots);

  auto* gapRow = new QHBoxLayout;
  gapRow->addWidget(gap_, 1);
  gapRow->addWidget(gapText_);
  layout->addWidget(pairsLabel);
  layout->addWidget(pairs_);
  layout->addWidget(advance_);
  layout->addWidget(filterLabel);
  layout->addWidget(filter_);
  layout->addWidget(selectPicks_, 0, Qt::AlignLeft);
  layout->addWidget(names_);
  layout->addWidget(gapLabel);
  layout->addLayout(gapRow);
  layout->addWidget(newest_, 0, Qt::AlignLeft);
  layout->addWidget(shoots_);
  // The signals report only later changes; this call shows the shoots the gallery already has.
  RefillShoots();
}

void ChoosingPanel::ShowGap(int minutes) {
  gapText_->setText(minutes == 0 ? T("ShootGapOff") : FormatString1(T("ShootGapMinutes"), QString::number(minutes)));
}

void ChoosingPanel::RefillShoots() {
  filling_ = true;
  const auto& shoots = gallery_->List().Shoots;
  shoots_->clear();
  for (size_t i = 0; i < shoots.size(); ++i) {
    const auto& s = shoots[i];
    auto* item = new QListWidgetItem(
        ShootSpanText(s),
        shoots_);
    // Leaving out ItemIsSelectable means a row can be ticked but not highlighted, so the tick is
    // its only state.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // Set for unselected shoots as well, since Qt draws no check box on an item that has no check
    // state.
    item->setCheckState(gallery_->ShootSelected(static_cast<int>(i)) ? Qt::Checked : Qt::Unchecked);
  }
  shoots_->setVisible(!shoots.empty());
  filling_ = false;
}

// The returned row belongs to parent, and the buttons to the row. The leading stretch takes the
// spare width, pushing the buttons to the far end.
QWidget* NewMarkButtons(Gallery* gallery, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("MarkButtons"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addStretch(1);
  const struct {
    const char* name;
    const char* key;
    OstrelPhotos::PhotoMark mark;
  } buttons[] = {{"PickButton", "BtnPick", OstrelPhotos::PhotoMark::Pick},
                 {"RejectButton", "BtnReject", OstrelPhotos::PhotoMark::Reject},
                 {"UnmarkButton", "BtnUnmark", OstrelPhotos::PhotoMark::None}};
  for (const auto& b : buttons) {
    auto* button = new QToolButton(row);
    button->setObjectName(QString::fromUtf8(b.name));
    button->setText(T(b.key));
    button->setAccessibleName(T(b.key));
    // The keys stay with the gallery: a click must not take the focus from the tiles.
    button->setFocusPolicy(Qt::NoFocus);
    const OstrelPhotos::PhotoMark mark = b.mark;
    // The mark is captured by value because the table is gone once this function returns. With
    // gallery as the context object, Qt drops the connection when the gallery is destroyed, so a
    // later click cannot reach it.
    QObject::connect(button, &QToolButton::clicked, gallery, [gallery, mark] { gallery->MarkFocused(mark); });
    layout->addWidget(button);
  }
  return row;
}

}  // namespace OstrelImport
