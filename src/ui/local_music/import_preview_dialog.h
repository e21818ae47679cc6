#pragma once
// The modal import preview: every chosen file with its status (new, known, duplicate, not
// importable) and reason; new files can be ticked and unticked, and only ticked new files are
// imported.

#include <QDialog>
#include <QStringList>
#include <vector>

#include "core/local_music/local_import.h"

class QLabel;
class QPushButton;
class QTableView;

namespace sonvale {

class Dialogs;
class PreviewRowsModel;

class ImportPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  ImportPreviewDialog(ImportPreview preview, const QString& lang, Dialogs& dialogs, QWidget* owner);

  // The paths of the ticked new rows, in row order.
  QStringList ticked_paths() const;
  // Toggles the tick of a new row; other rows do not react.
  void toggle(int row);
  void toggle_selected();
  // The Import button: with nothing ticked the note shows and the window stays.
  void accept_ticked();
  // What the person accepted once the dialog has closed (empty for Close).
  const QStringList& accepted_paths() const { return accepted_; }

  QLabel* intro_label = nullptr;
  QTableView* table = nullptr;
  QPushButton* import_button = nullptr;
  QPushButton* close_button = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString lang_;
  Dialogs& dialogs_;
  PreviewRowsModel* model_ = nullptr;
  QStringList accepted_;
};

}  // namespace sonvale
