/*
 * Shows one file's facts as a form driven by the table kFields. The constructor makes a label for
 * each row, and the other methods walk the table and find the labels again by object name.
 * ShowFile writes the rows that come from the scan and ShowMetadata those that come from the
 * metadata. Call ShowFile first, because it resets every value. The summary line is outside the
 * table and is handled separately.
 */
#include "photos/ui/file_info_panel.h"

#include <QFormLayout>
#include <QLabel>
#include <string>

#include "common/ui/localized_strings.h"
#include "photos/photo_metadata.h"
#include "photos/ui/display_text.h"

namespace OstrelImport {
namespace {

using OstrelPhotos::PhotoItem;
using OstrelPhotos::PhotoMetadata;

// A field shows either what the scan knows of the file (FromItem) or one metadata value.
struct FieldName {
  const char* Name;     // the value label's object name
  const char* Caption;  // the text key of its caption
  // A plain function pointer, so the lambdas in the table cannot capture anything. Each row sets
  // either this or Metadata and leaves the other null; the Show methods test for that.
  QString (*FromItem)(const PhotoItem& item);
  std::string PhotoMetadata::*Metadata;
};
// A new row here is enough to get a label that is created, cleared, reset and filled. Names must
// be unique, since the lookup returns a single match.
const FieldName kFields[] = {
    {"FileNameText", "LblFileName", [](const PhotoItem& i) { return DisplayFileName(i.Name); }, nullptr},
    {"FileDateText", "LblDate", [](const PhotoItem& i) { return FormatPanelDate(i.ModifiedTime); }, nullptr},
    {"FileKindText", "LblKind",
     [](const PhotoItem& i) { return QString::fromStdString(OstrelPhotos::KindBadge(i)); }, nullptr},
    {"FileSizeText", "LblSize",
     [](const PhotoItem& i) { return FormatFileSize(i.Size); }, nullptr},
    {"ExposureText", "LblExposure", nullptr, &PhotoMetadata::exposure},
    {"ApertureText", "LblAperture", nullptr, &PhotoMetadata::aperture},
    {"IsoText", "LblIso", nullptr, &PhotoMetadata::iso},
    {"FocalLengthText", "LblFocalLength", nullptr, &PhotoMetadata::focalLength},
    {"MakeText", "LblMake", nullptr, &PhotoMetadata::make},
    {"ModelText", "LblModel", nullptr, &PhotoMetadata::model},
    {"SerialText", "LblSerial", nullptr, &PhotoMetadata::serial}};

QLabel* NewValue(const char* name, QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setWordWrap(true);
  return label;
}

}  // namespace

FileInformationPanel::FileInformationPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FileInfoPanel"));
  auto* form = new QFormLayout(this);
  form->setContentsMargins(22, 4, 8, 8);
  for (const FieldName& field : kFields) {
    QLabel* value = NewValue(field.Name, this, QStringLiteral("—"));
    // Values are read by their text, which a name would hide: the caption is the description.
    value->setAccessibleDescription(T(field.Caption));
    form->addRow(T(field.Caption), value);
  }
  summary_ = NewValue("ExposureSummaryText", this, QString());
  // A row given only one widget spans both columns of the form.
  form->addRow(summary_);
}

QLabel* FileInformationPanel::Field(const char* name) const {
  // An unknown name gives null, and callers use the result unchecked, so pass only names from
  // kFields.
  return findChild<QLabel*>(QString::fromUtf8(name));
}

void FileInformationPanel::Clear() {
  for (const FieldName& field : kFields) Field(field.Name)->clear();
  summary_->clear();
}

void FileInformationPanel::Reset() {
  for (const FieldName& field : kFields) Field(field.Name)->setText(QString(QChar(0x2014)));
  summary_->clear();
}

void FileInformationPanel::ShowFile(const PhotoItem& item, const QString& kind) {
  // Removes the previous file's metadata, which would otherwise stand beside the new name until
  // ShowMetadata is called.
  Reset();
  for (const FieldName& field : kFields) {
    if (field.FromItem) Field(field.Name)->setText(field.FromItem(item));
  }
  // Runs after the loop so that a pair's kind replaces the one the table wrote.
  if (!kind.isEmpty()) Field("FileKindText")->setText(kind);
}

void FileInformationPanel::ShowMetadata(const PhotoMetadata& m) {
  for (const FieldName& field : kFields) {
    // The member pointer picks the string to show: the IsoText row reads m.iso.
    if (field.Metadata) Field(field.Name)->setText(PanelValue(m.*field.Metadata));
  }
  // With all three values empty this line is blank, not a dash.
  summary_->setText(ExposureSummary(m.exposure, m.aperture, m.iso));
}

}  // namespace OstrelImport
