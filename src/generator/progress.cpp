/*
 * Every message goes through one function that attaches the newline, then writes and flushes under
 * a mutex shared by both streams.
 */
#include "generator/progress.h"

#include <cstdio>
#include <mutex>

namespace sonvale::generator {

namespace {

std::mutex output_mutex;

void write_line(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::lock_guard lock(output_mutex);
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

void Progress::line(const QString& text) const {
  if (verbose_) write_line(stdout, text);
}

void Progress::always(const QString& text) const { write_line(stdout, text); }

void Progress::error(const QString& text) const {
  // Lines still buffered for standard output come out before the problem that followed them.
  std::fflush(stdout);
  write_line(stderr, text);
}

}  // namespace sonvale::generator
