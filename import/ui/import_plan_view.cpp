/*
 * Shows where the selected files would go before they are copied. Refresh and RefreshNow store the
 * inputs, Start prepares the session on the UI thread, and a pool job works out the targets. The
 * watcher then calls OnPlanned, which either shows the result through the text functions above the
 * class code or starts again with newer inputs. At most one job of a view runs at a time: cancel_
 * is shared with it, and again_ remembers a request that came in meanwhile.
 */
#include "import/ui/import_plan_view.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "platform/logger.h"
#include "common/ui/localized_strings.h"
#include "common/ui/worker_pools.h"

namespace OstrelImport {
namespace {


// Paths are held as bytes; decodeName reads them in the encoding Qt uses for file names.
QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// The clash line names at most this many files; the rest are counted.
constexpr size_t kClashNamesShown = 6;

}  // namespace

QString PlanHeadingLine(const SessionPlan& plan) {
  return FormatString1(T("PlanHeadingFormat"), PathText(plan.Job.DestinationFolder));
}

QStringList PlanFolderLines(const SessionPlan& plan, size_t maxFolders) {
  QStringList lines;
  const auto& folders = plan.Targets.Folders;
  for (size_t i = 0; i < folders.size() && i < maxFolders; ++i) {
    const PlannedFolder& folder = folders[i];
    // An empty path would print as a blank name, so it gets a text of its own.
    QString line = folder.Path.empty() ? T("PlanThisFolder") : PathText(folder.Path);
    if (folder.New) line += QStringLiteral(" — ") + T("PlanNewFolder");
    // A year folder holds only the day folders under it.
    if (folder.Files > 0) {
      line += QStringLiteral(" — ") + FormatString1(T("PlanFilesCount"), QString::number(folder.Files));
    }
    lines << line;
  }
  // With 15 folders and the default limit of 12, twelve lines name folders and a thirteenth counts
  // the other 3.
  if (folders.size() > maxFolders) {
    lines << FormatString1(T("PlanMoreFolders"), QString::number(folders.size() - maxFolders));
  }
  return lines;
}

QString PlanClashLine(const SessionPlan& plan) {
  if (plan.Targets.Clashes == 0) return QString();
  QStringList parts;
  const auto& targets = plan.Targets.Targets;
  // Targets and items are matched by index: target i is where item i goes. Both sizes bound the
  // loop so that a shorter list is never read past its end.
  for (size_t i = 0; i < targets.size() && i < plan.Job.Items.size(); ++i) {
    if (!targets[i].Clash) continue;
    if (static_cast<size_t>(parts.size()) == kClashNamesShown) break;
    parts << PathText(plan.Job.Items[i].FileName) + QStringLiteral(" → ") + PathText(targets[i].Name);
  }
  QString line = FormatString3(T("PlanClashFormat"), QString::number(plan.Targets.Clashes),
                               parts.join(QStringLiteral("; ")), QString());
  // Counted from the plan's total, not from the names listed: 9 clashes name 6 files and count 3
  // more.
  if (plan.Targets.Clashes > kClashNamesShown) {
    line += QLatin1Char(' ') +
            FormatString1(T("PlanClashMore"), QString::number(plan.Targets.Clashes - kClashNamesShown));
  }
  return line;
}

ImportPlanView::ImportPlanView(std::shared_ptr<const WindowContext> context, QWidget* parent)
    : QFrame(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("ImportPlanView"));
  setAccessibleName(T("PlanViewName"));
  // Set before any plan exists, so Shown() cannot be taken for a usable plan.
  shown_.Refusal = PlanRefusal::NothingToImport;
  // The application's pool, so that destroying the view never waits for a plan.
  pool_ = WorkerPool("ImportPlanPool", 1);
  debounce_ = new QTimer(this);
  debounce_->setSingleShot(true);
  connect(debounce_, &QTimer::timeout, this, [this] { Start(); });
  connect(&watcher_, &QFutureWatcher<SessionPlan>::finished, this, [this] { OnPlanned(); });

  auto makeText = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromUtf8(name));
    label->setTextFormat(Qt::PlainText);  // folder and file names are never markup
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  heading_ = makeText("ImportPlanHeading");
  folders_ = makeText("ImportPlanFolders");
  clashes_ = makeText("ImportPlanClashes");
  folders_->setContentsMargins(12, 0, 0, 0);  // under the heading they belong to
  clashes_->setStyleSheet(QStringLiteral("color: #E8A317;"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(2);
  for (QLabel* label : {heading_, folders_, clashes_}) column->addWidget(label);
  hide();
}

ImportPlanView::~ImportPlanView() {
  // A plan still being made stops reading; its result goes nowhere.
  if (cancel_) cancel_->store(true);
}

void ImportPlanView::Refresh(ImportPlanInputs inputs) {
  if (context_->Closing.load()) return;
  inputs_ = std::move(inputs);
  // Starting a running timer begins the pause anew: changes at 0, 100 and 200 ms lead to one plan
  // at about 500 ms.
  debounce_->start(DebounceMs);
}

void ImportPlanView::RefreshNow(ImportPlanInputs inputs) {
  // A pause still running would otherwise end later and plan the same inputs a second time.
  debounce_->stop();
  inputs_ = std::move(inputs);
  Start();
}

// again_ covers the time between the end of a cancelled job and the restart in OnPlanned, when
// neither the timer nor the watcher is active.
bool ImportPlanView::Busy() const { return debounce_->isActive() || watcher_.isRunning() || again_; }

void ImportPlanView::Start() {
  if (context_->Closing.load()) return;
  if (watcher_.isRunning()) {
    // The plan being made is already out of date.
    if (cancel_) cancel_->store(true);
    // No second job is started here. OnPlanned sees again_ once this one ends and calls Start,
    // which reads inputs_ afresh and so plans the newest inputs.
    again_ = true;
    return;
  }
  again_ = false;
  try {
    const ImportChoices& choices = inputs_.Choices;
    SessionPlan plan = PrepareImportSession(
        choices, ItemsToImport(inputs_.Selected, choices, inputs_.Sidecars), context_->CatalogAvailable());
    // A refused session needs no job; Show hides the view at once.
    if (plan.Refusal != PlanRefusal::None) {
      Show(plan);
      return;
    }
    // Each job gets its own flag, so cancelling an earlier one cannot stop this one.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // The job owns its plan and a share of the flag, and captures nothing of the view, so it may
    // outlive the view.
    watcher_.setFuture(QtConcurrent::run(pool_, [plan = std::move(plan), cancel = cancel_]() mutable {
      try {
        PlanSessionTargets(plan, cancel.get());
      } catch (const std::exception& e) {
        LogCatch("ImportPlanView", e);
        plan.Refusal = PlanRefusal::NothingToImport;
      } catch (...) {
        LogCatchUnknown("ImportPlanView");
        plan.Refusal = PlanRefusal::NothingToImport;
      }
      // A cancelled job may have stopped early, so its targets are not to be shown.
      if (cancel->load()) plan.Refusal = PlanRefusal::NothingToImport;
      return plan;
    }));
  } catch (const std::exception& e) {
    LogCatch("ImportPlanView", e);
  } catch (...) {
    LogCatchUnknown("ImportPlanView");
  }
}

void ImportPlanView::OnPlanned() {
  // Read before the reset below, which would lose the answer.
  const bool cancelled = !cancel_ || cancel_->load();
  cancel_.reset();
  if (context_->Closing.load()) return;
  // Must come before the cancelled check: a replaced plan is also a cancelled one, and returning
  // for that would leave the newer inputs unplanned.
  if (again_) {
    Start();
    return;
  }
  if (cancelled) return;
  Show(watcher_.result());
}

void ImportPlanView::Show(const SessionPlan& plan) {
  shown_ = plan;
  if (plan.Refusal != PlanRefusal::None || plan.Job.Items.empty()) {
    // Whatever the reason, a plan that is not shown reads as NothingToImport, also one without a
    // refusal but with no items. PlanShown is still emitted, so listeners learn that the view is
    // now empty.
    shown_.Refusal = PlanRefusal::NothingToImport;
    hide();
    emit PlanShown();
    return;
  }
  heading_->setText(PlanHeadingLine(plan));
  folders_->setText(PlanFolderLines(plan).join(QLatin1Char('\n')));
  const QString clash = PlanClashLine(plan);
  clashes_->setText(clash);
  clashes_->setVisible(!clash.isEmpty());
  show();
  emit PlanShown();
}

}  // namespace OstrelImport
