#pragma once
// The waveform preview's values and drawing: the amplitude envelope of the first 10 to 90
// seconds of a track, decoded by ffmpeg at 4000 Hz, or a substitute pattern computed from the
// record's stored values that is the same for the same track every time.

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

#include "core/catalog/record.h"

class QObject;
class QPainter;

namespace sonvale {

inline constexpr int WAVEFORM_SAMPLE_RATE = 4000;
inline constexpr int WAVEFORM_BUCKETS = 220;
inline constexpr int WAVEFORM_MAX_VALUES = 260;
inline constexpr int WAVEFORM_TIME_LIMIT_MS = 120000;
inline constexpr int WAVEFORM_DEFAULT_WIDTH = 760;
inline constexpr int WAVEFORM_DEFAULT_HEIGHT = 220;
inline constexpr int WAVEFORM_MIN_WIDTH = 400;
inline constexpr int WAVEFORM_MIN_HEIGHT = 180;
inline const QColor WAVEFORM_BACKGROUND{0xff, 0xff, 0xff};
inline const QColor WAVEFORM_OUTLINE{0xb9, 0xc3, 0xcf};
inline const QColor WAVEFORM_LOW{0x25, 0x63, 0xeb};
inline const QColor WAVEFORM_MID{0x16, 0xa3, 0x4a};
inline const QColor WAVEFORM_HIGH{0xdc, 0x26, 0x26};
inline const QColor WAVEFORM_CENTRE_LINE{0x6b, 0x72, 0x80};
inline const QColor WAVEFORM_LOADING_TEXT{0x37, 0x41, 0x51};

// Everything the worker needs, taken from the record on the event loop.
struct WaveformSource {
  QString local_path;    // the resolved local file (may not exist)
  double length = 60.0;  // decoding length in seconds, 10..90
  QByteArray seed;       // SHA-1 digest (20 bytes) for the substitute pattern
  double energy = 0.45;
  double repeat = 0.5;
};
WaveformSource waveform_source(const Record& record, const QString& local_path);

// `duration` (60 when missing or 0) limited to 10..90 seconds.
double waveform_decode_length(const Record& record);
// The shortest general form with up to six significant digits ("60", "12.5").
QString waveform_length_text(double seconds);
QStringList waveform_ffmpeg_arguments(const QString& path, double length);

// Buckets of n / 220 samples (at least 1), each its largest absolute sample / 32768 (at most
// 1), the first 260 at most.
std::vector<double> waveform_from_samples(const qint16* samples, std::size_t count);
// 220 values from the seed and the stored energy and repeatability.
std::vector<double> waveform_substitute(const WaveformSource& source);

struct WaveformOptions {
  QString ffmpeg;             // empty: looked up (working folder, then PATH)
  QString working_directory;  // empty: the working folder
  int time_limit_ms = WAVEFORM_TIME_LIMIT_MS;
  const std::atomic_bool* cancel = nullptr;
};

// The decoded values when the file exists, ffmpeg is found and gives samples; otherwise the
// substitute pattern, also after a time-out or a failed start. Blocks: call on a worker.
std::vector<double> waveform_values(const WaveformSource& source,
                                    const WaveformOptions& options = {});

// Computes the values on a worker thread and calls `done` with them on the event loop, unless
// `context` (the preview window) has gone by then; its going also ends the decode (the
// options' own cancel flag is not used here).
void start_waveform_values(QObject* context, const WaveformSource& source,
                           std::function<void(const std::vector<double>&)> done,
                           const WaveformOptions& options = {});

QColor waveform_colour(double value);

struct WaveformBar {
  double x = 0.0;
  double top = 0.0;
  double bottom = 0.0;
  int line_width = 1;
  QColor colour;
};
struct WaveformGeometry {
  int width = 0;
  int height = 0;
  double centre = 0.0;
  std::vector<WaveformBar> bars;
};
// The drawing area (760 x 220 for a canvas that reads as empty, at least 400 x 180) and bars.
WaveformGeometry waveform_geometry(QSize canvas, const std::vector<double>& values);

// Clears and draws: background, bars and centre line, or the loading text for no values.
void draw_waveform(QPainter& painter, QSize canvas, const std::vector<double>& values,
                   const QString& lang);

}  // namespace sonvale
