#pragma once
// The release health window: the rows of the installed release, the website's published
// release and the code-signing environment, computed on a worker at every refresh.

#include <QDialog>
#include <functional>

#include "core/diagnostics/release_health.h"

class QTreeWidget;

namespace sonvale {

class ReleaseHealthWindow : public QDialog {
  Q_OBJECT
 public:
  // `inputs` is called on the event loop at each refresh; `open_signing` opens the
  // code-signing window.
  ReleaseHealthWindow(QWidget* parent, const QString& lang,
                      std::function<ReleaseHealthInputs()> inputs,
                      std::function<void()> open_signing);

  void refresh();
  void set_rows(const std::vector<QStringList>& rows);
  QTreeWidget* table() const { return table_; }

 signals:
  void rows_shown();

 private:
  std::function<ReleaseHealthInputs()> inputs_;
  QTreeWidget* table_ = nullptr;
  int generation_ = 0;  // only the newest refresh's rows are shown
  QString lang_;
};

}  // namespace sonvale
