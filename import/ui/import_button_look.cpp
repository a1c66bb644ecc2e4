#include "import/ui/import_button_look.h"

#include <QPushButton>

namespace OstrelImport {

ImportButtonState ImportButtonStateFor(bool anySelected, bool hasSpace, bool importRunning) {
  if (anySelected && !hasSpace) return ImportButtonState::NoRoom;
  if (anySelected && !importRunning) return ImportButtonState::Importable;
  return ImportButtonState::Idle;
}

ButtonColours ImportButtonColours(ImportButtonState state) {
  switch (state) {
    case ImportButtonState::Importable: return {QColor(0xFF, 0xD1, 0x00), QColor(0x11, 0x11, 0x11)};
    case ImportButtonState::NoRoom: return {QColor(0xE8, 0x11, 0x23), QColor(0xFF, 0xFF, 0xFF)};
    case ImportButtonState::Idle: break;
  }
  return {QColor(0x40, 0x40, 0x40), QColor(0x8C, 0x8C, 0x8C)};
}

ImportButtonLook::ImportButtonLook(QPushButton* button) : QObject(button), button_(button) {
  setObjectName(QStringLiteral("ImportButtonLook"));
  Style();
}

void ImportButtonLook::Refresh(bool anySelected, bool hasSpace, bool importRunning) {
  const ImportButtonState state = ImportButtonStateFor(anySelected, hasSpace, importRunning);
  button_->setEnabled(anySelected && hasSpace && !importRunning);
  // A style sheet is parsed and applied anew each time it is set: only when the look changes.
  if (state == state_) return;
  state_ = state;
  Style();
}

void ImportButtonLook::Style() {
  const ButtonColours look = ImportButtonColours(state_);
  // The disabled look of the importable state is the idle one; the other two states look the
  // same enabled or not (a button with no room stays red while disabled).
  const ButtonColours disabled =
      state_ == ImportButtonState::Importable ? ImportButtonColours(ImportButtonState::Idle) : look;
  static const char* kStates[] = {"importable", "noRoom", "idle"};
  button_->setProperty("commandState", QString::fromLatin1(kStates[static_cast<int>(state_)]));
  button_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 600;"
                     " padding: 5px 18px; border-radius: 3px; border: none; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(look.Background.name(), look.Foreground.name(), disabled.Background.name(),
               disabled.Foreground.name()));
}

}  // namespace OstrelImport
