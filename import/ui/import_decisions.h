#pragma once
// The Import button's result dialogs: which follow a run and in what order. The choices, the
// job and the post-import plan they read are the import session's (import/import_choices.h).
// Plain functions of their arguments; any thread.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "import/import_choices.h"
#include "import/import_job.h"

namespace OstrelImport {

// The names of the failed files of both passes (main first), joined by ", "; once the text is
// longer than maxLength characters it ends in "…" and no further name is added.
constexpr int kFailedListLength = 180;
QString FailedFileList(const ImportReport& report, int maxLength = kFailedListLength);
// The same for any paths: their file names joined by ", ", ending in "…" past maxLength.
QString FileNameList(const std::vector<std::string>& paths, int maxLength = kFailedListLength);

// One message dialog: its key stem and the values of its placeholders.
struct ResultDialog {
  const char* Stem;
  QStringList Values;
  bool operator==(const ResultDialog& other) const {
    return QString::fromUtf8(Stem) == QString::fromUtf8(other.Stem) && Values == other.Values;
  }
};

// The dialogs that report a finished run, in the order they are shown. A cancelled run and a
// fully successful one get none. A backup refused for overlapping the destination is told as
// such; a backup pass that did not copy every file is told with its count; catalog records that
// could not be written are named.
std::vector<ResultDialog> ResultDialogs(const ImportReport& report, const PostImportWishes& wishes);

}  // namespace OstrelImport
