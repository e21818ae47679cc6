/*
 * Shows rows of three columns that a worker thread computes. The constructor only builds the
 * widgets, so the table stays empty until refresh() or set_rows() is called. refresh() collects
 * the inputs on the event loop, starts the computation in the thread pool and gets the rows back
 * through a future watcher, which hands them to set_rows() and announces them with rows_shown().
 */
#include "ui/diagnostics/release_health_window.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/foundation/texts.h"

namespace sonvale {

ReleaseHealthWindow::ReleaseHealthWindow(QWidget* parent, const QString& lang,
                                         std::function<ReleaseHealthInputs()> inputs,
                                         std::function<void()> open_signing)
    : QDialog(parent), inputs_(std::move(inputs)), lang_(lang) {
  // Closing destroys the window, so a pointer kept elsewhere has to notice that, as the
  // controller's QPointer does.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(text(lang, "release_health"));
  resize(940, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);

  table_ = new QTreeWidget;
  table_->setRootIsDecorated(false);
  table_->setHeaderLabels({text(lang, "group"), text(lang, "field"), text(lang, "value")});
  table_->setAccessibleName(text(lang, "release_health"));
  table_->header()->setMinimumSectionSize(80);
  table_->header()->setStretchLastSection(true);
  table_->setColumnWidth(0, 150);
  table_->setColumnWidth(1, 230);
  table_->setColumnWidth(2, 560);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(table_, 1);

  auto* buttons = new QHBoxLayout;
  auto* refresh_button = new QPushButton(text(lang, "release_health_refresh"));
  auto* signing_button = new QPushButton(text(lang, "code_signing_setup"));
  auto* close_button = new QPushButton(text(lang, "close"));
  for (QPushButton* b : {refresh_button, signing_button, close_button})
    b->setAccessibleName(b->text());
  connect(refresh_button, &QPushButton::clicked, this, &ReleaseHealthWindow::refresh);
  // Captured by value because the constructor's parameter is gone by the time of a click. The test
  // matters: calling an empty std::function throws.
  connect(signing_button, &QPushButton::clicked, this, [open_signing] {
    if (open_signing) open_signing();
  });
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(refresh_button);
  buttons->addSpacing(8);
  buttons->addWidget(signing_button);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);
}

void ReleaseHealthWindow::refresh() {
  set_rows({{QString(), QString(), text(lang_, "release_health_running")}});
  // Two quick refreshes get numbers 1 and 2. If the first finishes last, its 1 no longer equals
  // the current 2 and its rows are dropped.
  const int generation = ++generation_;
  const ReleaseHealthInputs in = inputs_();
  auto* watcher = new QFutureWatcher<std::vector<QStringList>>(this);
  // The watcher belongs to the window: closing the window drops a result still on its way.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    if (generation == generation_) {
      set_rows(watcher->result());
      emit rows_shown();
    }
    // Outdated results get here too, so each refresh frees its watcher; deletion waits for the
    // event loop because the watcher is still emitting.
    watcher->deleteLater();
  });
  // Set after the connection, so that a quick result cannot finish unheard. The worker's lambda
  // holds only its copy of the inputs, not the window.
  watcher->setFuture(QtConcurrent::run([in] { return release_health_rows(in); }));
}

void ReleaseHealthWindow::set_rows(const std::vector<QStringList>& rows) {
  table_->clear();
  for (const QStringList& row : rows) table_->addTopLevelItem(new QTreeWidgetItem(row));
}

}  // namespace sonvale
