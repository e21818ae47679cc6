#include "core/safety/zip_archive.h"

#include <zip.h>

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

namespace sonvale {

namespace {

// libzip takes UTF-8 file names on every platform.
QByteArray zip_path(const QString& path) { return path.toUtf8(); }

QString error_text(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

QString open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = error_text(&error);
  zip_error_fini(&error);
  return text;
}

QString archive_error(zip_t* archive) { return error_text(zip_get_error(archive)); }

// libzip removes an archive that ends up with no members, but an empty archive must still
// exist: one without members is just the 22-byte end-of-central-directory record.
Result<> write_empty_zip(const QString& target) {
  static const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) || file.write(kEmptyZip) != kEmptyZip.size() ||
      !file.commit())
    return failure(target + QStringLiteral(": ") + file.errorString());
  return {};
}

Result<> add_member(zip_t* archive, const ZipInput& input, int level) {
  zip_source_t* src = zip_source_file(archive, zip_path(input.source).constData(), 0, -1);
  if (!src) return failure(input.source + QStringLiteral(": ") + archive_error(archive));
  const zip_int64_t index = zip_file_add(archive, input.name.toUtf8().constData(), src,
                                         ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return failure(archive_error(archive));
  }
  if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(level)) !=
      0)
    return failure(archive_error(archive));
  return {};
}

}  // namespace

Result<> write_zip_archive(const QString& target, const std::vector<ZipInput>& inputs, int level) {
  if (inputs.empty()) return write_empty_zip(target);
  int code = 0;
  // libzip writes the whole archive to a temporary file beside the target when it is closed
  // and renames it into place; until then an older target stays as it was.
  zip_t* archive = zip_open(zip_path(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) return failure(target + QStringLiteral(": ") + open_error_text(code));
  for (const ZipInput& input : inputs) {
    const Result<> added = add_member(archive, input, level);
    if (!added) {
      zip_discard(archive);
      return added;
    }
  }
  // The members are read and compressed here; a file that cannot be read fails the close,
  // and libzip then removes its temporary file.
  if (zip_close(archive) != 0) {
    const QString text = archive_error(archive);
    zip_discard(archive);
    return failure(text);
  }
  return {};
}

QString zip_member_base_name(const QString& member_path) {
  const qsizetype cut = std::max(member_path.lastIndexOf(QLatin1Char('/')),
                                 member_path.lastIndexOf(QLatin1Char('\\')));
  return member_path.mid(cut + 1);
}

void ZipReader::Closer::operator()(zip* archive) const {
  if (archive) zip_discard(archive);
}

ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const QString& path) {
  int code = 0;
  zip_t* archive = zip_open(zip_path(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) return failure(path + QStringLiteral(": ") + open_error_text(code));
  ZipReader reader;
  reader.archive_.reset(archive);
  reader.path_ = path;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
      return failure(path + QStringLiteral(": ") + archive_error(archive));
    if (!(st.valid & ZIP_STAT_NAME) || !st.name) continue;
    reader.entries_.push_back(
        {zip_uint64_t(i), QString::fromUtf8(st.name), (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }
  return reader;
}

Result<> ZipReader::read_chunks(const ZipEntry& entry, qint64 max_bytes, const Sink& sink) const {
  const QString where = path_ + QStringLiteral(" / ") + entry.name + QStringLiteral(": ");
  const auto too_large = [&] {
    return failure(where + QStringLiteral("larger than %1 bytes").arg(max_bytes));
  };
  // A claimed size above the limit is refused before anything is inflated.
  if (entry.size > quint64(max_bytes)) return too_large();
  zip_file_t* file = zip_fopen_index(archive_.get(), entry.index, 0);
  if (!file) return failure(where + archive_error(archive_.get()));
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  qint64 total = 0;
  Result<> result;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer.data(), zip_uint64_t(buffer.size()));
    if (n < 0) {
      result = failure(where + error_text(zip_file_get_error(file)));
      break;
    }
    if (n == 0) break;
    total += n;
    // The inflated data may be larger than the archive claims: the limit holds either way.
    if (total > max_bytes) {
      result = too_large();
      break;
    }
    if (!sink(buffer.constData(), n)) {
      result = failure(where + QStringLiteral("cannot be written"));
      break;
    }
  }
  zip_fclose(file);
  if (result && quint64(total) != entry.size)
    result = failure(
        where + QStringLiteral("holds %1 bytes, not the %2 it claims").arg(total).arg(entry.size));
  return result;
}

Result<QByteArray> ZipReader::read(const ZipEntry& entry, qint64 max_bytes) const {
  QByteArray out;
  out.reserve(qsizetype(std::min<quint64>(entry.size, quint64(max_bytes))));
  const Result<> done = read_chunks(entry, max_bytes, [&](const char* data, qint64 size) {
    out.append(data, qsizetype(size));
    return true;
  });
  if (!done) return failure(done.error());
  return out;
}

Result<> ZipReader::extract_to(const ZipEntry& entry, qint64 max_bytes, QIODevice& out) const {
  const Result<> done = read_chunks(entry, max_bytes, [&](const char* data, qint64 size) {
    return out.write(data, size) == size;
  });
  if (!done) return done;
  return {};
}

}  // namespace sonvale
