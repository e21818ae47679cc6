/*
 * Writes the catalog into a new SQLite file with a table of facts about the export and a table
 * with one row per track. sqlite_export runs a chain of steps inside one transaction: settings,
 * schema, facts, tracks, indexes, commit. The first step that fails ends the chain, leaves its
 * message in the shared error string and causes the file to be removed. The column order of the
 * schema, the number of placeholders and the order of the bindings must agree, because values are
 * matched by position alone.
 */
#include <sqlite3.h>

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <memory>
#include <numeric>

#include "generator/exports/exports.h"

namespace sonvale::generator {

namespace {

// sqlite3_close refuses to close while a prepared statement is still open. The insert functions
// therefore keep their statements local, so these are finalized before the connection goes.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Flags share INTEGER because bind_value stores them as 0 or 1.
const char* column_type(FieldType type) {
  switch (type) {
    case FieldType::Real:
      return "REAL";
    case FieldType::Integer:
    case FieldType::Flag:
      return "INTEGER";
    default:
      return "TEXT";
  }
}

// The schema comes from the fixed field list only; record content reaches the database solely
// through bound parameters.
std::string create_statements() {
  std::string sql =
      "CREATE TABLE catalog (key TEXT PRIMARY KEY, value TEXT);\n"
      "CREATE TABLE tracks (position INTEGER PRIMARY KEY, identity TEXT NOT NULL";
  // Field names go into the SQL unquoted, so each must be a plain identifier that differs from the
  // fixed columns. The index statements also need track_id and fingerprint_group among them.
  for (const KnownField& f : known_fields()) {
    sql += ", ";
    sql += f.name;
    sql += ' ';
    sql += column_type(f.type);
  }
  sql +=
      ", curation TEXT, license_severity INTEGER, attribution TEXT, record_json TEXT NOT NULL);\n";
  return sql;
}

// Indexes are built once the rows are in: much faster than keeping them up to date per row.
const char* const kIndexes =
    "CREATE INDEX tracks_track_id ON tracks (track_id);\n"
    "CREATE INDEX tracks_fingerprint_group ON tracks (fingerprint_group);\n"
    "CREATE INDEX tracks_identity ON tracks (identity);\n";

// The record's JSON without the indentation: the same values and number forms, a third smaller.
std::string compact_json(const json::Value& value) {
  const std::string pretty = json::dump(value);
  std::string out;
  out.reserve(pretty.size());
  // Spaces and line breaks are dropped only outside strings. Inside one, a backslash takes the
  // next character along unseen, so the quote in "a \" b" does not end the string and its spaces
  // survive.
  bool in_string = false;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    const char c = pretty[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < pretty.size())
        out += pretty[++i];
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n') {
      out += c;
    }
  }
  return out;
}

// Two columns stand before the known fields and four after them, so 30 fields would give 36
// placeholders. No column names are listed, so the count must equal that of the table.
std::string insert_statement() {
  std::string sql = "INSERT INTO tracks VALUES (?, ?";
  for (std::size_t i = 0; i < known_fields().size() + 4; ++i) sql += ", ?";
  return sql + ")";
}

// SQLITE_TRANSIENT makes SQLite copy the text at once, which temporaries such as a fresh
// json::dump result need.
void bind_text(sqlite3_stmt* s, int at, std::string_view text) {
  sqlite3_bind_text(s, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// Numbers and flags keep their type; lists and objects are stored as JSON text.
void bind_value(sqlite3_stmt* s, int at, const json::Value* v) {
  // The order of the tests matters: integers are also numbers, so IsInt64 has to come before
  // IsNumber or large integers would lose digits as doubles. A missing field is stored as NULL.
  if (!v || v->IsNull())
    sqlite3_bind_null(s, at);
  else if (v->IsBool())
    sqlite3_bind_int(s, at, v->GetBool() ? 1 : 0);
  else if (v->IsInt64())
    sqlite3_bind_int64(s, at, v->GetInt64());
  else if (v->IsNumber())
    sqlite3_bind_double(s, at, v->GetDouble());
  else if (v->IsArray() || v->IsObject())
    bind_text(s, at, json::dump(*v));
  else
    bind_text(s, at, export_text(v));
}

// SQLite keeps only the message of the latest call on a connection, so this has to run before any
// other call, including the one that finalizes the statement.
QString db_error(sqlite3* db, const char* step) {
  return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromUtf8(sqlite3_errmsg(db)));
}

bool exec(sqlite3* db, const std::string& sql, QString& error, const char* step) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = db_error(db, step);
  return false;
}

bool insert_catalog_facts(sqlite3* db, const ExportContext& context, QString& error) {
  Statement s;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO catalog VALUES (?, ?)", -1, &raw, nullptr) != SQLITE_OK) {
    error = db_error(db, "prepare");
    return false;
  }
  s.reset(raw);
  const std::pair<std::string, std::string> facts[] = {
      {"tracks", std::to_string(context.records.size())},
      {"written", context.generated_at},
      {"last_output_refresh", context.last_output_refresh}};
  for (const auto& [key, value] : facts) {
    bind_text(raw, 1, key);
    bind_text(raw, 2, value);
    if (sqlite3_step(raw) != SQLITE_DONE) {
      error = db_error(db, "insert");
      return false;
    }
    // A finished statement must be reset before it can take new values and run again.
    sqlite3_reset(raw);
  }
  return true;
}

// The records' JSON is made on every core first; the one thread that writes the database then
// only binds and steps.
std::vector<std::string> records_json(const ExportContext& context) {
  // The list has its full size before the work starts and each task writes only its own element,
  // so no lock is needed. blockingMap returns when all rows are done.
  std::vector<std::string> out(context.records.size());
  std::vector<std::size_t> rows(context.records.size());
  std::iota(rows.begin(), rows.end(), std::size_t(0));
  QThreadPool pool;
  QtConcurrent::blockingMap(
      &pool, rows, [&](std::size_t i) { out[i] = compact_json(*context.records[i].record); });
  return out;
}

bool insert_tracks(sqlite3* db, const ExportContext& context, QString& error) {
  const std::vector<std::string> json_rows = records_json(context);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, insert_statement().c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    error = db_error(db, "prepare");
    return false;
  }
  Statement s(raw);
  for (std::size_t row = 0; row < context.records.size(); ++row) {
    const ExportRecord& e = context.records[row];
    // Placeholders count from 1. The bindings below follow the column order of create_statements;
    // a new column needs a change there, here and in the count of insert_statement.
    int at = 1;
    sqlite3_bind_int(raw, at++, e.position);
    bind_text(raw, at++, e.identity);
    for (const KnownField& f : known_fields()) bind_value(raw, at++, e.value(f.name));
    bind_text(raw, at++, e.curation);
    sqlite3_bind_int(raw, at++, e.license_severity);
    bind_text(raw, at++, e.attribution);
    // SQLITE_STATIC avoids copying the largest value of the row. This holds because json_rows is
    // declared before the statement and so outlives it.
    sqlite3_bind_text(raw, at++, json_rows[row].data(), int(json_rows[row].size()), SQLITE_STATIC);
    if (sqlite3_step(raw) != SQLITE_DONE) {
      error = db_error(db, "insert");
      return false;
    }
    sqlite3_reset(raw);
  }
  return true;
}

}  // namespace

Result<void> sqlite_export(const ExportContext& context, const QString& path) {
  // An old file would make CREATE TABLE fail, and SQLite could play a leftover journal of the same
  // name back into the new database.
  QFile::remove(path);
  QFile::remove(path + QStringLiteral("-journal"));
  sqlite3* raw = nullptr;
  const QByteArray name = QFile::encodeName(path);
  if (sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    // A failed open can still hand back a connection, which carries the message and must be
    // closed, so the text is read first.
    const QString error =
        QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(raw)));
    sqlite3_close(raw);
    return failure(error);
  }
  Db db(raw);
  // Filled by the first failing step of the chain. The page size has to be set before the first
  // table exists, and the negative cache size is in KiB, which makes 256 MiB.
  QString error;
  // The file is built under a temporary name and renamed when complete, so no journal is needed.
  const bool ok =
      exec(raw,
           "PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA "
           "locking_mode=EXCLUSIVE; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-262144; BEGIN;",
           error, "begin") &&
      exec(raw, create_statements(), error, "schema") &&
      insert_catalog_facts(raw, context, error) && insert_tracks(raw, context, error) &&
      exec(raw, kIndexes, error, "index") && exec(raw, "COMMIT;", error, "commit");
  // The connection is closed before the file is removed, since some platforms cannot delete an
  // open file. With the journal off there is no rollback, so removing the file is the cleanup.
  db.reset();
  if (!ok) {
    QFile::remove(path);
    return failure(QStringLiteral("%1: %2").arg(path, error));
  }
  return {};
}

}  // namespace sonvale::generator
