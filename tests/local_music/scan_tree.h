#pragma once
// Real folder trees for the scan and import tests.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace sonvale::test {

// Creates every relative path below `root`: names ending in "/" are folders, others files
// holding `bytes`.
inline void make_tree(const QString& root, const QStringList& entries,
                      const QByteArray& bytes = "audio") {
  for (const QString& entry : entries) {
    const QString path = QDir(root).filePath(entry);
    if (entry.endsWith(QLatin1Char('/'))) {
      QDir().mkpath(path);
      continue;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
  }
}

// Lifts the file-access override of a privileged process for the calling thread while it
// lives, so that folder permissions really deny access even to root. `active()` is false when
// the process has no such override to drop or the system refuses.
class AccessChecksEnforced {
 public:
  AccessChecksEnforced();
  ~AccessChecksEnforced();
  bool active() const { return active_; }

 private:
  bool active_ = false;
  unsigned saved_effective_ = 0;
};

}  // namespace sonvale::test
