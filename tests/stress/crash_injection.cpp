// Crash injection: a child process saves the catalog, the curation file, the settings and the
// search queue in a loop and acknowledges each completed save on standard output; the parent kills
// it with SIGKILL at a random moment, then checks that every file parses and holds the state last
// acknowledged or the one being written when the kill came. Repeated `--kills N` times.
//
//   stress_crash_injection [--kills N] [--seed S] [--max-delay-ms D]
#include <signal.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "core/catalog/catalog_store.h"
#include "core/catalog/curation_store.h"
#include "core/foundation/json_io.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/search/search_queue.h"

using namespace sonvale;

namespace {

// A save that failed in the child: its loop ends with the message.
struct SaveFailed : std::runtime_error {
  explicit SaveFailed(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Each of the four files carries this member, and its value tells which save the file holds. In
// the queue it sits in the single item, in the curation file in the entry under kCurationAlias,
// and in the other two at the top level.
constexpr std::string_view kCounter = "stress_counter";
constexpr std::string_view kCurationAlias = "stress:counter";
constexpr int kCatalogRecords = 2000;  // a few hundred kilobytes: a write takes a while

// The values index the arrays below, and kKinds, kept last, gives their size.
enum Kind { Catalog, Curation, Settings, Queue, kKinds };
// These names are also the second word of the ack lines that run_child() prints, so both must be
// changed together.
constexpr std::array<const char*, kKinds> kKindNames = {"catalog", "curation", "settings", "queue"};

// ---- the child: saves in a loop --------------------------------------------------------------

void save_catalog(long long value) {
  const Result<void> written =
      CatalogStore(paths()->JSON_PATH).rewrite([value](json::Document& doc, QString&) {
        auto& a = doc.GetAllocator();
        json::set_member(doc, kCounter, json::Value(int64_t(value)), a);
        std::vector<Record*> records = catalog_records(doc);
        // Walks through the records: value 1000000000001 with 2000 records changes record 1, the
        // next value record 2. The title and the counter change in one rewrite.
        Record& r = *records[std::size_t(value) % records.size()];
        json::set_member(r, "title", json::make_string("title " + std::to_string(value), a), a);
        return true;
      });
  if (!written) throw SaveFailed(written.error());
}

void save_curation(long long value) {
  CurationStore store = load_curation_data(paths()->CURATION_PATH);
  json::Document entry(rapidjson::kObjectType);
  entry.AddMember("status", "favorite", entry.GetAllocator());
  entry.AddMember(json::make_string(kCounter, entry.GetAllocator()), json::Value(int64_t(value)),
                  entry.GetAllocator());
  store.set_entry(kCurationAlias, entry);
  if (const Result<void> saved = save_curation_data(store, paths()->CURATION_PATH); !saved)
    throw SaveFailed(saved.error());
}

void save_settings(long long value) {
  SettingsStore settings;
  settings.load(paths()->SETTINGS_PATH);
  settings.set_int(kCounter, value);
  // flush() writes at once. The function must not return before the save is complete, because
  // run_child() acknowledges it right afterwards.
  if (const Result<void> saved = settings.flush(); !saved) throw SaveFailed(saved.error());
}

// The queue window's change of an item's status, which saves the whole queue.
void save_queue(long long value) {
  json::Document items = load_search_queue(paths()->SEARCH_QUEUE_PATH);
  // Checked before item 0 is used. An empty queue ends the child with an error, which the parent
  // counts as a failure.
  if (items.Empty()) throw SaveFailed(QStringLiteral("the queue lost its item"));
  set_item_status(items, 0, QStringLiteral("pending"),
                  queue_time_text(QDateTime::currentDateTime()));
  json::set_member(items[0], kCounter, json::Value(int64_t(value)), items.GetAllocator());
  if (const Result<void> saved = save_search_queue(paths()->SEARCH_QUEUE_PATH, items); !saved)
    throw SaveFailed(saved.error());
}

// Does not return as long as saves succeed; the parent's kill ends it. All four files get the same
// value in a round, beginning with base + 1.
int run_child(long long base) {
  for (long long value = base + 1;; ++value) {
    try {
      save_catalog(value);
      std::printf("ack catalog %lld\n", value);
      // Standard output is a pipe here and therefore buffered. An acknowledgement left in the
      // buffer would die with the process, and the parent would take a correct file for one that
      // is too new.
      std::fflush(stdout);
      save_curation(value);
      std::printf("ack curation %lld\n", value);
      std::fflush(stdout);
      save_settings(value);
      std::printf("ack settings %lld\n", value);
      std::fflush(stdout);
      save_queue(value);
      std::printf("ack queue %lld\n", value);
      std::fflush(stdout);
    } catch (const SaveFailed& e) {
      std::fprintf(stderr, "save failed: %s\n", e.what());
      // Leaving normally is how the parent tells a failed save from its own kill.
      return 1;
    }
  }
}

// ---- the parent: kills and checks ----------------------------------------------------------

// The counter a file holds; nothing when the file does not parse or lacks it.
std::optional<long long> counter_in(Kind kind, QString& problem) {
  // Every path that returns nothing puts its reason into problem; a found counter leaves it
  // untouched.
  const PathGlobals& at = *paths();
  if (kind == Catalog) {
    const CatalogLoad load = load_catalog(at.JSON_PATH);
    if (!load.ok()) {
      problem = QStringLiteral("catalog does not load: ") + load.detail;
      return std::nullopt;
    }
    // Saves change only a title and the counter, so a catalog that parses but has fewer or more
    // records is also a failure.
    if (load.catalog.records.size() != std::size_t(kCatalogRecords)) {
      problem = QStringLiteral("catalog holds %1 records").arg(load.catalog.records.size());
      return std::nullopt;
    }
    const json::Value* v = json::member(*load.catalog.document, kCounter);
    if (v && v->IsInt64()) return v->GetInt64();
    problem = QStringLiteral("catalog without its counter");
    return std::nullopt;
  }
  json::Document doc;
  if (kind == Queue) {
    const json::ReadResult read = json::read_file(at.SEARCH_QUEUE_PATH, doc);
    // The queue starts with one item and save_queue() only changes that one, so any other size
    // means damage.
    if (read.status != json::ReadStatus::Ok || !doc.IsArray() || doc.Size() != 1) {
      problem = QStringLiteral("queue does not parse as one item: ") + read.detail;
      return std::nullopt;
    }
    const json::Value* v = json::member(doc[0], kCounter);
    if (v && v->IsInt64()) return v->GetInt64();
    problem = QStringLiteral("queue without its counter");
    return std::nullopt;
  }
  const json::ReadResult read =
      json::read_object_file(kind == Curation ? at.CURATION_PATH : at.SETTINGS_PATH, doc);
  if (read.status != json::ReadStatus::Ok) {
    problem = QStringLiteral("%1 does not parse: %2")
                  .arg(QString::fromLatin1(kKindNames[kind]), read.detail);
    return std::nullopt;
  }
  // Settings hold the counter at the top level, curation under "tracks" and the alias. A missing
  // step leaves a null holder and ends in the "without its counter" message.
  const json::Value* holder = &doc;
  if (kind == Curation) {
    const json::Value* tracks = json::member(doc, "tracks");
    holder = tracks ? json::member(*tracks, kCurationAlias) : nullptr;
  }
  const json::Value* v = holder ? json::member(*holder, kCounter) : nullptr;
  if (v && v->IsInt64()) return v->GetInt64();
  problem = QStringLiteral("%1 without its counter").arg(QString::fromLatin1(kKindNames[kind]));
  return std::nullopt;
}

// Needs configure_paths() first. Every counter starts at 0, matching the zeros in run_parent()'s
// known array, so a kill before the first save finds a state that is accepted.
void write_initial_files() {
  const PathGlobals& at = *paths();
  json::Document catalog(rapidjson::kObjectType);
  auto& a = catalog.GetAllocator();
  json::Value records(rapidjson::kArrayType);
  for (int i = 0; i < kCatalogRecords; ++i) {
    json::Value r(rapidjson::kObjectType);
    r.AddMember("track_id", json::make_string("stress:" + std::to_string(i), a), a);
    r.AddMember("title", json::make_string("title", a), a);
    // Letters outside ASCII take the text through UTF-8 writing and reading as well.
    r.AddMember("creator", json::make_string("Stress Ensemble \u00e4\u00f6\u00fc", a), a);
    r.AddMember("duration", 123.25, a);
    r.AddMember("page_url", json::make_string("https://example.org/track/" + std::to_string(i), a),
                a);
    records.PushBack(r, a);
  }
  catalog.AddMember("records", records, a);
  catalog.AddMember("tracks", kCatalogRecords, a);
  catalog.AddMember(json::make_string(kCounter, a), json::Value(0), a);
  if (const Result<void> saved = write_json_atomic(at.JSON_PATH, catalog); !saved)
    throw SaveFailed(saved.error());
  CurationStore curation;
  json::Document entry(rapidjson::kObjectType);
  entry.AddMember(json::make_string(kCounter, entry.GetAllocator()), json::Value(0),
                  entry.GetAllocator());
  curation.set_entry(kCurationAlias, entry);
  if (const Result<void> saved = save_curation_data(curation, at.CURATION_PATH); !saved)
    throw SaveFailed(saved.error());
  json::Document settings(rapidjson::kObjectType);
  settings.AddMember(json::make_string(kCounter, settings.GetAllocator()), json::Value(0),
                     settings.GetAllocator());
  if (const Result<void> saved = write_json_atomic(at.SETTINGS_PATH, settings); !saved)
    throw SaveFailed(saved.error());
  json::Document queue(rapidjson::kArrayType);
  append_queue_item(queue,
                    QueuedSearch{QStringLiteral("piano"), QStringLiteral("ambient"), 5, 25, 10},
                    QStringLiteral("en"), queue_time_text(QDateTime::currentDateTime()));
  json::set_member(queue[0], kCounter, json::Value(0), queue.GetAllocator());
  if (const Result<void> saved = save_search_queue(at.SEARCH_QUEUE_PATH, queue); !saved)
    throw SaveFailed(saved.error());
}

// For each kill and file exactly one of held_acknowledged, held_newer and failures grows. failures
// also counts children that ended by themselves and files kept aside as unreadable.
struct Figures {
  int kills = 0;
  int failures = 0;
  int runs_without_ack = 0;
  long long acks = 0;
  // Per file: held the last acknowledged state, or the newer one written but not acknowledged.
  std::array<int, kKinds> held_acknowledged{};
  std::array<int, kKinds> held_newer{};
  int leftover_temporaries = 0;
};

// Gives nothing when the name is absent or is the last word, so that the caller's default applies.
// A value that is not a number becomes 0.
std::optional<int> argument(const QStringList& args, const QString& name) {
  const qsizetype i = args.indexOf(name);
  if (i < 0 || i + 1 >= args.size()) return std::nullopt;
  return args[i + 1].toInt();
}

int run_parent(const QStringList& args) {
  const int kills = argument(args, QStringLiteral("--kills")).value_or(50);
  // The random seed is cut to 31 bits so that it fits an int, and the number printed below can be
  // passed back through --seed.
  const auto seed = unsigned(
      argument(args, QStringLiteral("--seed")).value_or(int(std::random_device{}() & 0x7fffffff)));
  const int max_delay_ms = argument(args, QStringLiteral("--max-delay-ms")).value_or(400);
  QTemporaryDir dir;
  configure_paths(dir.path());
  write_initial_files();
  std::printf("crash injection: %d kills, seed %u, kill within %d ms of the start\n", kills, seed,
              max_delay_ms);
  std::mt19937 random(seed);
  // Both ends are included: by default 0 to 400 ms. A seed repeats the delays, but not the exact
  // point at which a child is hit.
  std::uniform_int_distribution<int> delay(0, max_delay_ms);
  std::array<long long, kKinds> known{};  // the state each file is known to hold
  Figures f;
  for (int k = 1; k <= kills; ++k) {
    // Gives each child its own range of values: kill 3 starts at 3000000000001. A state left by an
    // earlier child can then not pass for one of this child's saves.
    const long long base = k * 1'000'000'000LL;
    QProcess child;
    // The child is this same program; --child sends main() to run_child().
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--child"), dir.path(), QString::number(base)});
    // Error messages go straight to the parent's own error stream, while standard output stays a
    // pipe that carries the acknowledgements.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted(30000)) {
      std::fprintf(stderr, "child did not start: %s\n", qPrintable(child.errorString()));
      return 2;
    }
    // The time runs from the start of the process, so a short delay can hit the child before its
    // first save.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    ::kill(pid_t(child.processId()), SIGKILL);
    // Waits until the child is really gone, so that nothing is still writing when the files are
    // read.
    child.waitForFinished(30000);
    ++f.kills;
    // Qt reports a death by signal as CrashExit. Anything else means the child had ended before
    // the kill, for instance after a failed save.
    if (child.exitStatus() != QProcess::CrashExit) {
      std::fprintf(stderr, "kill %d: the child ended by itself (exit code %d)\n", k,
                   child.exitCode());
      ++f.failures;
    }
    std::array<std::optional<long long>, kKinds> acked;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> words = line.split(' ');
      if (words.size() != 3 || words[0] != "ack") continue;  // a line cut off by the kill
      // Lines come in the order of the saves, so the last one for a file replaces the earlier
      // ones.
      for (int kind = 0; kind < kKinds; ++kind)
        if (words[1] == kKindNames[kind]) acked[kind] = words[2].toLongLong();
      ++f.acks;
    }
    // The catalog is the first file saved in each round, so without its acknowledgement no other
    // file can have one either.
    if (!acked[Catalog]) ++f.runs_without_ack;
    for (int kind = 0; kind < kKinds; ++kind) {
      // If the last acknowledgement was 3000000000007, the file may hold that value or
      // 3000000000008. Without one, it may hold what it held before this child or the child's
      // first value, 3000000000001.
      const long long last = acked[kind].value_or(known[kind]);
      const long long in_flight = acked[kind] ? last + 1 : base + 1;
      QString problem;
      const std::optional<long long> held = counter_in(Kind(kind), problem);
      if (held && *held == last) {
        ++f.held_acknowledged[kind];
      } else if (held && *held == in_flight) {
        // A save completes before it is acknowledged, so a kill between the two leaves a newer
        // value that is still correct. An older one, or one further ahead, is a failure.
        ++f.held_newer[kind];
      } else {
        ++f.failures;
        std::fprintf(stderr, "kill %d: %s holds %s, acknowledged %lld\n", k, kKindNames[kind],
                     held ? qPrintable(QString::number(*held)) : qPrintable(problem), last);
      }
      // Taken over even when the value was wrong, so that one failure is not counted again at the
      // next kill. An unreadable file keeps its last known value.
      if (held) known[kind] = *held;
    }
  }
  const QStringList kept =
      QDir(paths()->CACHE_DIR).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
  // Each file kept aside counts as a failure, even if the checks after the kills found nothing
  // wrong.
  f.failures += int(kept.size());
  // Only reported, not counted as failures, because a process killed in the middle of a write
  // cannot remove its temporary file. Hidden files are listed too, in case a name starts with a
  // dot.
  f.leftover_temporaries = int(QDir(paths()->CACHE_DIR)
                                   .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                                   .size());
  std::printf("kills %d, acknowledged saves %lld, kills before the first catalog save %d\n",
              f.kills, f.acks, f.runs_without_ack);
  for (int kind = 0; kind < kKinds; ++kind)
    std::printf(
        "  %-9s held the acknowledged state %4d times, the newer unacknowledged one %4d times\n",
        kKindNames[kind], f.held_acknowledged[kind], f.held_newer[kind]);
  std::printf("files kept aside as unreadable %lld, temporary files left by killed writes %d\n",
              static_cast<long long>(kept.size()), f.leftover_temporaries);
  std::printf("failures %d\n", f.failures);
  return f.failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The size includes the program name: program, --child, folder and base. Any other command line
  // runs the parent.
  if (args.size() == 4 && args[1] == QStringLiteral("--child")) {
    configure_paths(args[2]);
    return run_child(args[3].toLongLong());
  }
  return run_parent(args);
}
