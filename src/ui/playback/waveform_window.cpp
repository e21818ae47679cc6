/*
 * Opens a preview window for a track and fills it in two steps: the canvas first draws an empty
 * list as its loading state, then draws the amplitude values when the callback delivers them. The
 * canvas stores the values together with its size at that moment, and each repaint uses this
 * stored pair.
 */
#include "ui/playback/waveform_window.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/foundation/build_constants.h"
#include "core/foundation/texts.h"
#include "core/playback/waveform.h"
#include "core/session/session.h"
#include "ui/playback/playback_controller.h"
#include "ui/ui_shell/child_window.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

namespace {

constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 360;
constexpr int PADDING = 8;
constexpr int CANVAS_HEIGHT = 240;

}  // namespace

WaveformCanvas::WaveformCanvas(const QString& lang, QWidget* parent)
    : QWidget(parent), lang_(lang) {
  setMinimumHeight(CANVAS_HEIGHT);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WaveformCanvas::draw(const std::vector<double>& values) {
  values_ = values;
  drawn_size_ = size();
  update();
  emit drawn();
}

void WaveformCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), WAVEFORM_BACKGROUND);
  // A default QSize is invalid, so before the first draw only the background and the outline
  // appear.
  if (drawn_size_.isValid()) draw_waveform(painter, drawn_size_, values_, lang_);
  painter.setPen(WAVEFORM_OUTLINE);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

WaveformWindow::WaveformWindow(QWidget* main_window, const QString& window_title,
                               const QString& track_title, const QString& lang)
    : QWidget(main_window, Qt::Window) {
  // Closing destroys the window and its canvas, even while values are still awaited.
  setAttribute(Qt::WA_DeleteOnClose);
  make_child_window(this);
  setWindowTitle(title_from_menu_text(window_title));
  resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(PADDING, PADDING, PADDING, PADDING);
  layout->setSpacing(PADDING);
  title_ = new QLabel(track_title);
  QFont font = QApplication::font();
  font.setPointSize(10);
  font.setBold(true);
  title_->setFont(font);
  layout->addWidget(title_);
  canvas_ = new WaveformCanvas(lang);
  layout->addWidget(canvas_, 1);
}

QString WaveformWindow::track_title() const { return title_->text(); }

// The selected record comes before the playing one; the notice appears only when there is neither.
void PlaybackController::show_waveform_preview() {
  sync_playing_record();
  Record* record = selected_record();
  if (!record) record = playing_record_;
  if (!record) {
    c_.dialogs.show_info(APP_NAME, t("open_file_no_track"));
    return;
  }
  const QString path = resolved_path(*record);
  const WaveformSource source = waveform_source(*record, path);
  auto* window =
      new WaveformWindow(c_.window, t("waveform_preview"),
                         QString::fromStdString(record_value(*record, "title")), c_.session.lang());
  if (c_.window) window->setWindowIcon(c_.window->windowIcon());
  window->show();
  window->raise();
  // Settles the layout now, because the draw below records the canvas's size and needs the
  // laid-out one.
  window->layout()->activate();
  window->canvas()->draw({});
  // The window may be closed before the values arrive; the pointer is then null and the callback
  // does nothing.
  const QPointer<WaveformCanvas> canvas = window->canvas();
  start_waveform_values(window, source, [canvas](const std::vector<double>& values) {
    if (canvas) canvas->draw(values);
  });
}

}  // namespace sonvale
