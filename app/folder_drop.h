#pragma once
// A folder dragged from a file manager and dropped onto the window becomes the source, as if
// it had been chosen in the folder browser. Only a drag of local folders is accepted (the first
// one is taken); files, remote locations and drags during an import are refused, so the pointer
// shows that nothing would happen. UI thread only.
#include <string>

class QMimeData;

namespace OstrelImport {

class MainWindow;

// Lets the window take dropped folders (its children pass drags on to it).
void AcceptFolderDrops(MainWindow& window);

// The first local folder of a drag's data, exact bytes; empty when it carries none.
std::string DroppedFolder(const QMimeData& data);

}  // namespace OstrelImport
