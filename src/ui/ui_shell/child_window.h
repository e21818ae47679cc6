#pragma once
// Child windows of the main window (the log, result tables, the waveform preview): kept above
// the window that opened them, centred over it when first shown, and closed with Esc.

#include <QString>

class QWidget;

namespace sonvale {

// Call in the constructor of a window made with its parent and `Qt::Window`.
void make_child_window(QWidget* window);

// A menu entry's text as a window title: without the "..." that says the entry opens a window.
QString title_from_menu_text(const QString& text);

}  // namespace sonvale
