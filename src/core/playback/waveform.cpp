/*
 * Turns a track into bar heights between 0 and 1 and paints them. waveform_source copies what is
 * needed out of the record, and start_waveform_values hands that copy to waveform_values on a
 * worker. There ffmpeg decodes the file to raw 16-bit samples, which are folded into buckets;
 * without a usable file, tool or output a pattern is computed from the seed instead. The values
 * return to the event loop, and draw_waveform lays them out through waveform_geometry before
 * painting.
 */
#include "core/playback/waveform.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QtConcurrent>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/foundation/paths.h"
#include "core/foundation/texts.h"
#include "core/playback/pcm_decode.h"
#include "platform/platform.h"

namespace sonvale {

namespace {

// Missing, zero and NaN values give the fallback. A negative number comes through unchanged: a
// duration of -5 reaches the clamp in waveform_decode_length and becomes 10.
double positive_or(const Record& record, std::string_view field, double fallback) {
  const std::optional<double> v = numeric_value(record, field);
  return v && *v != 0.0 && !std::isnan(*v) ? *v : fallback;
}

// The fingerprint goes before the title, so a retitled track with a fingerprint keeps its pattern.
QByteArray seed_text(const Record& record) {
  for (const char* field : {"audio_fingerprint", "title"}) {
    const json::Value* value = record.IsObject() ? json::member(record, field) : nullptr;
    if (truthy(value)) return QByteArray::fromStdString(python_str(value));
  }
  return {};
}

}  // namespace

double waveform_decode_length(const Record& record) {
  return std::clamp(positive_or(record, "duration", 60.0), 10.0, 90.0);
}

QString waveform_length_text(double seconds) { return QString::number(seconds, 'g', 6); }

QStringList waveform_ffmpeg_arguments(const QString& path, double length) {
  // The output is bare mono samples on stdout with no header, which is what lets waveform_values
  // read the bytes directly. At 90 seconds that is 90 * 4000 * 2 = 720000 bytes.
  return {QStringLiteral("-v"),
          QStringLiteral("error"),
          QStringLiteral("-i"),
          path,
          QStringLiteral("-t"),
          waveform_length_text(length),
          QStringLiteral("-vn"),
          QStringLiteral("-ac"),
          QStringLiteral("1"),
          QStringLiteral("-ar"),
          QString::number(WAVEFORM_SAMPLE_RATE),
          QStringLiteral("-f"),
          QStringLiteral("s16le"),
          QStringLiteral("-")};
}

WaveformSource waveform_source(const Record& record, const QString& local_path) {
  WaveformSource source;
  source.local_path = local_path;
  source.length = waveform_decode_length(record);
  // The digest has 20 bytes whatever the length of the text, and waveform_substitute tests for
  // exactly that size.
  source.seed = QCryptographicHash::hash(seed_text(record), QCryptographicHash::Sha1);
  source.energy = positive_or(record, "energy_variation", 0.45);
  source.repeat = positive_or(record, "repeatability_score", 50.0) / 100.0;
  return source;
}

std::vector<double> waveform_from_samples(const qint16* samples, std::size_t count) {
  std::vector<double> values;
  if (count == 0) return values;
  // Rounding down leaves a remainder that forms extra buckets: 60 seconds are 240000 samples, so a
  // bucket holds 1090 and there are 221 values. The worst case is 439 samples with a bucket of 1,
  // where the cap stops at 260.
  const std::size_t bucket = std::max<std::size_t>(1, count / WAVEFORM_BUCKETS);
  for (std::size_t start = 0; start < count && values.size() < WAVEFORM_MAX_VALUES;
       start += bucket) {
    const std::size_t end = std::min(count, start + bucket);
    int peak = 0;
    // As an int, -32768 has a positive counterpart; it gives exactly 1.0.
    for (std::size_t i = start; i < end; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    values.push_back(std::min(1.0, peak / 32768.0));
  }
  return values;
}

std::vector<double> waveform_substitute(const WaveformSource& source) {
  std::vector<double> values;
  values.reserve(WAVEFORM_BUCKETS);
  // A repeat of 0.5 gives a period of 12, and 1.0 gives 8. The floor of 3 keeps the divisor below
  // away from zero for scores far above 100.
  const double period = std::max(3.0, 16.0 - 8.0 * source.repeat);
  for (int i = 0; i < WAVEFORM_BUCKETS; ++i) {
    const double base = 0.25 + 0.25 * std::sin(i / 7.0) + 0.2 * std::sin(i / period);
    const int byte = source.seed.size() == 20 ? quint8(source.seed[i % 20]) : 0;
    const double jitter = byte / 255.0 * 0.25;
    // The base runs from about -0.2 to 0.7, so the lower limit is needed. For i = 0 and an energy
    // of 0.45 the value is 0.25 * 0.97 = 0.2425 plus the jitter.
    values.push_back(std::clamp(base * (0.7 + 0.6 * source.energy) + jitter, 0.02, 1.0));
  }
  return values;
}

std::vector<double> waveform_values(const WaveformSource& source, const WaveformOptions& options) {
  const QString root = paths()->ROOT;
  const QString ffmpeg = options.ffmpeg.isEmpty()
                             ? platform::find_ffmpeg_tool(root, QStringLiteral("ffmpeg"))
                             : options.ffmpeg;
  if (ffmpeg.isEmpty() || source.local_path.isEmpty() || !QFileInfo(source.local_path).isFile()) {
    return waveform_substitute(source);
  }
  DecodeRequest request;
  request.program = ffmpeg;
  request.arguments = waveform_ffmpeg_arguments(source.local_path, source.length);
  request.working_directory =
      options.working_directory.isEmpty() ? root : options.working_directory;
  request.time_limit_ms = options.time_limit_ms;
  request.cancel = options.cancel;
  QByteArray output;
  // The handler only collects, because the bucket size depends on the total number of samples.
  // Clearing `pending` keeps bytes already taken from being appended again.
  const DecodeOutcome outcome = run_pcm_decode(request, [&](QByteArray& pending) {
    output += pending;
    pending.clear();
    return true;
  });
  const std::size_t count = std::size_t(output.size() / 2);
  // A decode that failed or gave nothing draws the substitute, never an endless loading text.
  if (!outcome.ok() || count == 0) return waveform_substitute(source);
  // Copying into a qint16 vector gives aligned samples in the machine's own byte order. An odd
  // last byte was dropped by the division above.
  std::vector<qint16> samples(count);
  qFromLittleEndian<qint16>(output.constData(), qsizetype(count), samples.data());
  return waveform_from_samples(samples.data(), count);
}

void start_waveform_values(QObject* context, const WaveformSource& source,
                           std::function<void(const std::vector<double>&)> done,
                           const WaveformOptions& options) {
  // The watcher is the window's child: closing the window drops a result still on its way,
  // and ends the decode too, so that closing the program never waits for it.
  auto cancel = std::make_shared<std::atomic_bool>(false);
  // The flag is shared by this connection and the worker's lambda, so it outlives whichever of the
  // two goes first.
  QObject::connect(context, &QObject::destroyed, [cancel] { cancel->store(true); });
  auto* watcher = new QFutureWatcher<std::vector<double>>(context);
  // Connected before setFuture, so that a very quick result cannot finish unnoticed.
  QObject::connect(watcher, &QFutureWatcher<std::vector<double>>::finished, context,
                   [watcher, done = std::move(done)] {
                     watcher->deleteLater();
                     done(watcher->result());
                   });
  WaveformOptions own = options;
  // A raw pointer is enough here because the lambda below also captures the shared pointer and
  // keeps the flag alive while the decode runs.
  own.cancel = cancel.get();
  watcher->setFuture(
      QtConcurrent::run([source, own, cancel] { return waveform_values(source, own); }));
}

QColor waveform_colour(double value) {
  if (value < 0.45) return WAVEFORM_LOW;
  if (value < 0.75) return WAVEFORM_MID;
  return WAVEFORM_HIGH;
}

WaveformGeometry waveform_geometry(QSize canvas, const std::vector<double>& values) {
  WaveformGeometry g;
  // The default replaces an empty size and the minimum then raises a small one: a canvas of 300 x
  // 0 is drawn as 400 x 220.
  g.width =
      std::max(WAVEFORM_MIN_WIDTH, canvas.width() > 0 ? canvas.width() : WAVEFORM_DEFAULT_WIDTH);
  g.height = std::max(WAVEFORM_MIN_HEIGHT,
                      canvas.height() > 0 ? canvas.height() : WAVEFORM_DEFAULT_HEIGHT);
  g.centre = g.height / 2.0;
  if (values.empty()) return g;
  const double step = double(g.width) / double(values.size());
  const int line_width = std::max(1, int(step));
  g.bars.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // At a height of 220 a full value reaches 99 pixels either side of the centre at 110. Silence
    // still shows as a bar 4 pixels high.
    const double amplitude = std::max(2.0, values[i] * 0.45 * g.height);
    g.bars.push_back({double(i) * step, g.centre - amplitude, g.centre + amplitude, line_width,
                      waveform_colour(values[i])});
  }
  return g;
}

void draw_waveform(QPainter& painter, QSize canvas, const std::vector<double>& values,
                   const QString& lang) {
  const WaveformGeometry g = waveform_geometry(canvas, values);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(
      QRect(0, 0, std::max(canvas.width(), g.width), std::max(canvas.height(), g.height)),
      WAVEFORM_BACKGROUND);
  painter.setPen(QPen(WAVEFORM_OUTLINE, 1));
  painter.setBrush(WAVEFORM_BACKGROUND);
  // A one-pixel pen draws one pixel beyond the rectangle's size, hence the - 1.
  painter.drawRect(QRect(0, 0, g.width - 1, g.height - 1));
  if (values.empty()) {
    painter.setPen(WAVEFORM_LOADING_TEXT);
    painter.drawText(QRectF(0, 0, g.width, g.height), Qt::AlignCenter, text(lang, "loading"));
    painter.restore();
    return;
  }
  for (const WaveformBar& bar : g.bars) {
    // A flat cap ends the bar exactly at top and bottom; a square one would lengthen it by half
    // the line width at each end.
    painter.setPen(QPen(bar.colour, bar.line_width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(bar.x, bar.top), QPointF(bar.x, bar.bottom));
  }
  painter.setPen(QPen(WAVEFORM_CENTRE_LINE, 1));
  painter.drawLine(QPointF(0, g.centre), QPointF(g.width, g.centre));
  painter.restore();
}

}  // namespace sonvale
