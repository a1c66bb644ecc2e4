#pragma once
// The Import button's state and look, decided in one place: enabled when something is selected,
// it fits on the destination and no import runs; yellow when it can import, red when the
// selection has no room (enabled or not), grey otherwise.
//
// UI thread only. The look is a child of its button.
#include <QColor>
#include <QObject>

class QPushButton;

namespace OstrelImport {

enum class ImportButtonState { Importable, NoRoom, Idle };
struct ButtonColours {
  QColor Background, Foreground;
};
ImportButtonState ImportButtonStateFor(bool anySelected, bool hasSpace, bool importRunning);
ButtonColours ImportButtonColours(ImportButtonState state);

class ImportButtonLook : public QObject {
  Q_OBJECT

 public:
  // Styles the button idle at once.
  explicit ImportButtonLook(QPushButton* button);

  void Refresh(bool anySelected, bool hasSpace, bool importRunning);
  ImportButtonState State() const { return state_; }

 private:
  void Style();

  QPushButton* button_;
  ImportButtonState state_ = ImportButtonState::Idle;
};

}  // namespace OstrelImport
