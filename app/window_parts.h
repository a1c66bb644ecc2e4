#pragma once
// The composition of the window: builds the parts of one main window (each in its subsystem's
// ui/ library) and connects them to the window's controls and signals, and the window to the
// parts' signals. This is the one place where the window and its parts meet: following a
// scanned file to its tile, or an Import click to its delete, starts here.
//
// Parts are children of the window and die with it. They hold the window's context, never the
// window; their background jobs capture values, the context's store and its shared counters and
// flags; a result that arrives after its part is gone is never delivered.
#include "import/ui/import_controller.h"

namespace OstrelImport {

class Gallery;
class MainWindow;
class PreviewController;
class ScanController;
class SourceWatch;
class TileImageLoader;

// The window's parts, as composed (tests reach them here, or by object name).
struct WindowParts {
  Gallery* Photos = nullptr;
  TileImageLoader* Tiles = nullptr;
  PreviewController* Preview = nullptr;
  ScanController* Scans = nullptr;
  SourceWatch* Watch = nullptr;
  ImportController* Import = nullptr;
};

WindowParts ComposeWindowParts(MainWindow& window);

// What the window's controls choose for an import.
ImportChoices ImportChoicesOf(const MainWindow& window);

}  // namespace OstrelImport
