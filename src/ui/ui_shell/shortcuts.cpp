// The main window's keyboard shortcuts: F5, Enter, Space and Ctrl+A, and the mouse bindings of
// the table that belong to the window itself.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTextEdit>

#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

bool MusicLibraryApp::focus_in_text_field() const {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
}

// Key events of every widget of this window pass here first, so the shortcuts win over the
// table's own keys while entry fields keep theirs.
bool MusicLibraryApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && ui_.tree &&
      (watched == ui_.tree->viewport() || watched == ui_.tree->horizontalHeader()->viewport()) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Dragging a heading border ends here: remember the widths.
    catalog_table_->save_column_state();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this || closing_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool ctrl = key->modifiers() & Qt::ControlModifier;
  if (key->key() == Qt::Key_F5) {
    reload_records();
    return true;
  }
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !ctrl) {
    run_command(CommandId::play_selected);
    return true;
  }
  if (key->key() == Qt::Key_Space && !ctrl && !focus_in_text_field()) {
    run_command(CommandId::pause_resume_audio);
    return true;
  }
  if (key->key() == Qt::Key_A && ctrl && !focus_in_text_field()) {
    catalog_table_->select_all_visible();
    return true;
  }
  return false;
}

}  // namespace sonvale
