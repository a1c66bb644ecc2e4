#pragma once
// The composition of the window: builds the controllers of the window's parts (each in its
// subsystem's ui/ library) for one main window and connects them to it through its hooks.
//
// Controllers are children of the window and die with it. Their background jobs capture values,
// the window's record store and its shared counters and flags, never the window itself; a
// result that arrives after its controller is gone is never delivered.
//
// A hook already set when the window is composed (a test's stand-in) is kept.
namespace OstrelImport {

class MainWindow;

void ComposeWindowParts(MainWindow& window);

}  // namespace OstrelImport
