/*
 * Turns drags over the main window into a source choice. An event filter on the window answers
 * enter, move and drop itself, asking DroppedFolder whether the data holds a usable folder, and a
 * drop passes that folder to AcceptBrowsedPath. DroppedFolder leaves the decision on each URL to
 * the start-up argument parser, so dropped and command-line folders follow the same rules.
 */
#include "app/folder_drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QUrl>

#include "app/folder_parts.h"
#include "app/main_window.h"
#include "app/startup_arguments.h"

namespace OstrelImport {
namespace {

class FolderDropFilter : public QObject {
 public:
  explicit FolderDropFilter(MainWindow& window) : QObject(&window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (Acceptable() && drag->mimeData() && !DroppedFolder(*drag->mimeData()).empty()) {
          drag->acceptProposedAction();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::string folder = drop->mimeData() ? DroppedFolder(*drop->mimeData()) : std::string();
        // Asked again at the drop, since an import may have begun after the last move was
        // accepted.
        if (!Acceptable() || folder.empty()) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        AcceptBrowsedPath(window_, BrowseTarget::Source, folder);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  bool Acceptable() const { return !window_.IgnoringEvents() && !window_.ImportRunning; }

  MainWindow& window_;
};

}  // namespace

std::string DroppedFolder(const QMimeData& data) {
  if (!data.hasUrls()) return {};
  for (const QUrl& url : data.urls()) {
    // The encoded form keeps the exact bytes of a name that is not UTF-8.
    const StartupArguments parsed = ParseStartupArguments({url.toEncoded().toStdString()}, "/");
    if (!parsed.Folder.empty()) return parsed.Folder;
  }
  return {};
}

void AcceptFolderDrops(MainWindow& window) {
  window.setAcceptDrops(true);
  // The window is the filter's parent and deletes it, so the filter's reference cannot outlive the
  // window.
  window.installEventFilter(new FolderDropFilter(window));
}

}  // namespace OstrelImport
