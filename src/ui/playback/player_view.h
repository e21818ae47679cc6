#pragma once
// What the playback controller shows and reads of the player bar, as values and calls: the
// volume, the position slider and its text, the labels of the pause and autoplay buttons, the
// level display, the current-file line and the popups of a start and of an installation. The
// window's PlayerBar implements it over its widgets; tests implement it over plain fields.

#include <QString>

#include "core/catalog/record.h"

namespace sonvale {

class PlayerView {
 public:
  virtual ~PlayerView() = default;

  // The volume chosen, 0 to 100.
  virtual int volume() const = 0;

  // The position slider in whole seconds: the value it shows (a key may have moved it), the
  // value to show and its end (the track's length, rounded up).
  virtual int position() const = 0;
  virtual void show_position(int seconds) = 0;
  virtual void set_position_end(int seconds) = 0;
  // The text beside the slider ("Position: 00:12 / 00:30").
  virtual void show_position_text(const QString& text) = 0;

  virtual void set_pause_label(const QString& text) = 0;
  virtual void set_autoplay_label(const QString& text) = 0;

  // The level display is drawn again; its painter asks the controller for the levels.
  virtual void repaint_levels() = 0;

  // The current-file line and the window title: the record playing and its file, or nothing.
  virtual void show_current_file(const Record* record, const QString& path = {}) = 0;

  // The popup shown while a track starts.
  virtual void show_loading() = 0;
  virtual void close_loading() = 0;
  // The popup shown while FFmpeg is installed; a second one replaces the first.
  virtual void show_progress(const QString& message) = 0;
  virtual void close_progress() = 0;
};

}  // namespace sonvale
