#pragma once
// The storage windows: the compression profile chooser, the compression preview, the repair
// dry run and the database size. Each only shows what it is given and reports the person's
// choice through a signal; the storage controller does the work.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/storage/storage_size.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace sonvale {

class CompressionProfileDialog : public QDialog {
  Q_OBJECT
 public:
  CompressionProfileDialog(QWidget* main_window, const QString& lang, const std::string& current);
  std::string chosen_key() const;
  void choose(const std::string& key);
  QPushButton* ok_button() const { return ok_; }
  QPushButton* gpu_button() const { return gpu_; }

 signals:
  void accepted_profile(const QString& key);
  void hardware_report_requested();

 private:
  QButtonGroup* group_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* gpu_ = nullptr;
};

// A table window with an action button on the left and close on the right.
class StorageTableWindow : public QDialog {
  Q_OBJECT
 public:
  struct Column {
    QString heading;
    int width = 100;
    bool right_aligned = false;
  };
  StorageTableWindow(QWidget* main_window, const QString& title, const QString& summary,
                     const std::vector<Column>& columns, const std::vector<QStringList>& rows,
                     const QString& action_text, const QString& close_text, QSize size);
  QTreeWidget* table() const { return table_; }
  QPushButton* action_button() const { return action_; }
  QPushButton* close_button() const { return close_; }
  // Text beside the action button (shown when the action is not possible).
  void set_note(const QString& note);
  QString note() const;
  QStringList row(int index) const;

 signals:
  void action_chosen();

 private:
  QTreeWidget* table_ = nullptr;
  QPushButton* action_ = nullptr;
  QPushButton* close_ = nullptr;
  QLabel* note_ = nullptr;
};

class DatabaseSizeWindow : public QDialog {
  Q_OBJECT
 public:
  DatabaseSizeWindow(QWidget* main_window, const QString& lang, const DatabaseSizeParts& parts);
  QTreeWidget* table() const { return table_; }

 private:
  QTreeWidget* table_ = nullptr;
};

}  // namespace sonvale
