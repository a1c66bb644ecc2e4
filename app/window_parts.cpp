#include "app/window_parts.h"

#include "app/main_window.h"

namespace OstrelImport {

void ComposeWindowParts(MainWindow& window) {
  WindowHooks& hooks = window.Hooks;
  (void)hooks;  // the parts register here as they are built
}

}  // namespace OstrelImport
