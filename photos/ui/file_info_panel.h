#pragma once
// The file-information panel of the side panel: the focused file's name, date, kind and size,
// then what its metadata tells (exposure, aperture, ISO, focal length, make, model, serial) and a
// one-line exposure summary. One table names every field: its value label's object name (what
// tests and screen readers find) and its caption's text key.
//
// Each value label carries its field's caption as its accessible description; the captions are
// its buddies through the form layout.
//
// UI thread only.
#include <QWidget>

#include "sources/local_scan.h"

class QLabel;

namespace OstrelPhotos {
struct PhotoMetadata;
}

namespace OstrelImport {

class FileInformationPanel : public QWidget {
 public:
  explicit FileInformationPanel(QWidget* parent);

  // Every value empty (nothing is shown: the gallery was emptied).
  void Clear();
  // Every value a dash (a focus with nothing known yet, or a focus that went).
  void Reset();
  // What the scan already knows of the focused file; the metadata values become dashes. A pair
  // names its members as its kind ("NEF+JPG"); empty: the file's own kind.
  void ShowFile(const OstrelPhotos::PhotoItem& item, const QString& kind = QString());
  // What the metadata reader found for the focused file.
  void ShowMetadata(const OstrelPhotos::PhotoMetadata& metadata);

  QLabel* ExposureSummaryText() const { return summary_; }

 private:
  QLabel* Field(const char* name) const;

  QLabel* summary_ = nullptr;
};

}  // namespace OstrelImport
