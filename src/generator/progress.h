#pragma once
// Progress lines for the person watching: the application streams them into its search window,
// so every line is written whole and flushed at once, also from worker threads.

#include <QString>

namespace sonvale::generator {

class Progress {
 public:
  explicit Progress(bool verbose) : verbose_(verbose) {}
  bool verbose() const { return verbose_; }
  // A line shown only with --verbose.
  void line(const QString& text) const;
  // A line shown always (summaries).
  void always(const QString& text) const;
  // A problem, on standard error.
  void error(const QString& text) const;

 private:
  bool verbose_;
};

}  // namespace sonvale::generator
