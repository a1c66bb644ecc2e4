#pragma once
// The splitter between the side panel and the gallery, made usable without a mouse: the
// splitter and its handle carry names, the handle is a Tab stop, the arrow keys move it (Home and
// End to its limits), and assistive technology reads the handle as a separator whose value is
// the side panel's width in pixels.
//
// UI thread only.
#include <QObject>
#include <QString>

class QSplitter;

namespace OstrelImport {

// How far one arrow key moves the handle.
inline constexpr int kSplitterKeyStep = 16;

// splitter holds exactly two widgets; its first handle is the one between them.
void MakeSplitterKeyboardUsable(QSplitter* splitter, const QString& splitterName,
                                const QString& handleName);

// Moves the handle by delta pixels (within the widgets' limits); what setSizes does with it.
void MoveSplitterHandle(QSplitter* splitter, int delta);

}  // namespace OstrelImport
