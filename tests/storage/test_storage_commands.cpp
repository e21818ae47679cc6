// The storage commands through the real main window, its real windows and scripted dialogs:
// compression with preview and progress, the repair with downloads, and the size tools.
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "storage_fixture.h"
#include "ui/storage/storage_controller.h"
#include "ui/storage/storage_windows.h"
#include "ui/ui_shell/popups.h"

using namespace sonvale;
using namespace sonvale::test;

namespace {

// Runs the storage commands of a complete application and checks what they show and what they
// leave on disk. Each test builds a CommandFixture from JSON record texts, puts files at the paths
// those records name, calls a StorageController command and, where work goes on in the background,
// waits for its signal. Dialog answers are queued and signal spies created before the step that
// needs them, because a spy misses what was emitted earlier. LONG_WAIT_MS is only a ceiling of two
// minutes: a wait ends as soon as the signal arrives.
constexpr int LONG_WAIT_MS = 120000;

// Joins the strings as they are, so each must already be a complete JSON object. The count comes
// from the same list and cannot disagree with it: two records give "tracks": 2.
QByteArray catalog_of(const QStringList& records) {
  return "{\n  \"records\": [" + records.join(',').toUtf8() +
         "],\n  \"tracks\": " + QByteArray::number(records.size()) + "\n}";
}

// An empty file name passes an empty path on instead of the bare folder prefix. "tone.wav" becomes
// "assets/music_cache/tracks/tone.wav", and extra carries further JSON members such as "duration":
// 4.
QString track_record(const QString& id, const QString& file, const QString& extra = {}) {
  return StorageFixture::record_json(
      id, file.isEmpty() ? QString() : "assets/music_cache/tracks/" + file, extra);
}

struct CommandFixture {
  AppFixture f;
  explicit CommandFixture(const QStringList& records) : f(catalog_of(records)) {}
  // Must stay in step with the prefix in track_record(), or the files a test creates are not the
  // ones its records point at.
  QString track(const QString& name) const { return f.folder.cache() + "/tracks/" + name; }
  StorageController& storage() { return f.app->storage(); }
  // Tests call this after creating audio files, so that the window's records are loaded with the
  // files in place.
  void reload() { f.app->load_records(); }
  // Reads the file on disk rather than the window's records, so a test sees what was really saved.
  CatalogLoad load() const { return load_catalog(f.folder.catalog()); }
  // A folder that does not exist lists nothing and counts as 0, so tests can expect "no snapshot"
  // without creating it.
  int snapshots() const { return QDir(paths()->snapshot_dir()).entryList(QDir::Files).size(); }
};

// Serves "/song.mp3" with a body and anything else as 404, on loopback.
class OriginalServer : public QObject {
 public:
  // Public because the repair test compares the downloaded file with it byte for byte.
  QByteArray body = QByteArray(40000, 'm');
  OriginalServer() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal may stand for several waiting clients, so the loop takes them
      // until none is left.
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          const QByteArray request = s->readAll();
          // Only the start of the request is compared; any other path falls through to the 404
          // that a dead download address needs.
          if (request.startsWith("GET /song.mp3"))
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
          else
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          // Closes only after the pending bytes are written, so the body is not cut short.
          s->disconnectFromHost();
        });
        // Sockets are children of the server and would otherwise stay until it is destroyed. The
        // deletion is deferred because the signal comes from the socket itself.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    // Without a port argument the system picks a free one, so parallel runs do not collide. No
    // later check would mean anything without a server, hence the abort.
    if (!server_.listen(QHostAddress::LocalHost)) qFatal("no loopback port");
  }
  // The port is known only after listen(), which the constructor guarantees. The path must bring
  // its own leading slash.
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

 private:
  QTcpServer server_;
};

}  // namespace

class TestStorageCommands : public QObject {
  Q_OBJECT
 private slots:
  // Has to come before the first fixture: from here on QStandardPaths answers with test locations
  // instead of the person's own folders.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
  void compress_selected_runs_through_preview_and_progress();
  void a_second_compression_is_refused_while_one_runs();
  void nothing_to_compress_says_so();
  void closing_the_preview_starts_nothing();
  void prompts_keep_their_limits();
  void target_already_reached_shows_the_sizes();
  void profile_chooser_saves_the_choice();
  void hardware_report_is_shown();
  void repair_relinks_downloads_and_keeps_work_of_others();
  void repair_without_missing_files_cannot_run();
  void working_folder_stays_while_a_repair_is_open();
  void cache_cleanup_deletes_only_the_audio_folders();
};

void TestStorageCommands::compress_selected_runs_through_preview_and_progress() {
  // Two source formats take the two different targets: the WAV is planned as FLAC, the MP3 as Opus
  // 192k.
  CommandFixture c({track_record("w", "tone.wav", "\"duration\": 4"),
                    track_record("m", "tone.mp3", "\"duration\": 4")});
  QVERIFY(StorageFixture::make_audio(c.track("tone.wav"), AudioKind::wav, 4.0));
  QVERIFY(StorageFixture::make_audio(c.track("tone.mp3"), AudioKind::mp3, 4.0));
  c.reload();
  c.f.app->table().select_all_visible();
  QSignalSpy preview(&c.storage(), &StorageController::preview_opened);
  c.storage().compress_selected_records();
  QVERIFY(preview.wait(LONG_WAIT_MS));
  StorageTableWindow* window = c.storage().preview_window;
  QVERIFY(window && window->isVisible());
  QCOMPARE(window->windowTitle(), QString("Compression preview"));
  QCOMPARE(window->table()->topLevelItemCount(), 2);
  // The middle column is compared with itself, which leaves its text open and pins only the title
  // and the target format.
  QCOMPARE(window->row(0).mid(0, 3), QStringList({"Title w", window->row(0)[1], "FLAC"}));
  QCOMPARE(window->row(1)[2], QString("Opus 192k"));
  QCOMPARE(window->table()->headerItem()->text(3), QString("Expected saving"));

  // The confirmation is asked inside click(), so the answer must be queued first. The checks right
  // after the click rely on the run having started by the time it returns.
  c.f.dialogs->answer_yes();
  QSignalSpy finished(&c.storage(), &StorageController::compression_finished);
  window->action_button()->click();
  QVERIFY(c.storage().compression_running());
  QVERIFY(c.storage().progress_popup);
  QCOMPARE(c.storage().progress_popup->message(), QString("Compression running..."));
  QVERIFY(finished.wait(LONG_WAIT_MS));
  QVERIFY(!c.storage().progress_popup);
  QVERIFY(c.f.dialogs->texts(DialogKind::yes_no)[0].startsWith(
      "Compress 2 tracks?\n\nProfile: Recommended"));
  const QStringList infos = c.f.dialogs->texts(DialogKind::info);
  // The empty test comes first because last() needs an element. Only the beginning is compared,
  // which leaves the text after the counts open.
  QVERIFY2(!infos.isEmpty() &&
               infos.last().startsWith("Compression done: 2 smaller, 0 skipped, 0 errors, "),
           qPrintable(infos.join('|')));
  // One snapshot covers the whole run, not one for each of the two tracks.
  QCOMPARE(c.snapshots(), 1);
  // The stem gains "_sonvale" and the extension follows the target, so both files named "tone" get
  // results that do not collide.
  QVERIFY(QFileInfo::exists(c.track("tone_sonvale.flac")));
  QVERIFY(QFileInfo::exists(c.track("tone_sonvale.opus")));
  // The window's records were reloaded: they point at the new files.
  QCOMPARE(field(*c.f.app->record_by_identity("m"), "local_path"),
           QString("assets/music_cache/tracks/tone_sonvale.opus"));
  // The log line is expected in German although the dialogs in this test are in English.
  QVERIFY(read_file(paths()->APP_LOG_PATH).contains("Komprimierung startet: 2 Tracks, Profil="));
}

void TestStorageCommands::a_second_compression_is_refused_while_one_runs() {
  CommandFixture c({track_record("w", "tone.wav")});
  QVERIFY(StorageFixture::make_audio(c.track("tone.wav"), AudioKind::wav, 4.0));
  c.reload();
  c.f.dialogs->answer_yes();
  QSignalSpy finished(&c.storage(), &StorageController::compression_finished);
  c.storage().start_compression_confirmed({"w"}, {}, false);
  // The run must already count as running when the call returns. The two commands below follow
  // without a wait, so that they meet it while it is going.
  QVERIFY(c.storage().compression_running());
  c.f.app->table().select_all_visible();
  c.storage().compress_selected_records();
  c.storage().recompress_selected_from_original();
  // Comparing the whole list shows that each refused command tells its message once and that
  // nothing else has been told yet.
  QCOMPARE(c.f.dialogs->texts(DialogKind::info),
           QStringList({"Compression running...", "Compression running..."}));
  // The refused commands must not disturb the first run, which still has to finish.
  QVERIFY(finished.wait(LONG_WAIT_MS));
  QVERIFY(!c.storage().compression_running());
}

void TestStorageCommands::nothing_to_compress_says_so() {
  CommandFixture c({track_record("w", "tone.wav")});
  c.storage().compress_selected_records();  // nothing selected
  // Polls while events are processed, since the message may come after the command has returned.
  QTRY_VERIFY_WITH_TIMEOUT(!c.f.dialogs->texts(DialogKind::info).isEmpty(), LONG_WAIT_MS);
  QCOMPARE(c.f.dialogs->texts(DialogKind::info),
           QStringList{"No matching tracks without a remembered compression attempt found."});
}

void TestStorageCommands::closing_the_preview_starts_nothing() {
  CommandFixture c({track_record("w", "tone.wav")});
  QVERIFY(StorageFixture::make_audio(c.track("tone.wav"), AudioKind::wav));
  c.reload();
  c.f.app->table().select_all_visible();
  QSignalSpy preview(&c.storage(), &StorageController::preview_opened);
  c.storage().compress_selected_records();
  QVERIFY(preview.wait(LONG_WAIT_MS));
  c.storage().preview_window->close_button()->click();
  QVERIFY(!c.storage().compression_running());
  // No snapshot and no question: both belong to the step behind the action button, so a look at
  // the preview leaves the catalog alone.
  QCOMPARE(c.snapshots(), 0);
  QVERIFY(c.f.dialogs->texts(DialogKind::yes_no).isEmpty());
}

void TestStorageCommands::prompts_keep_their_limits() {
  CommandFixture c({track_record("a", ""), track_record("b", ""), track_record("c", "")});
  // One cancel for each of the two prompts, used up in the order they are asked.
  c.f.dialogs->answer_cancel().answer_cancel();
  c.storage().compress_largest();
  c.storage().compress_over_mb();
  const auto integer = c.f.dialogs->asked(DialogKind::integer);
  QCOMPARE(integer.size(), 1u);
  QCOMPARE(integer[0].title, QString("Compress x largest..."));
  // The three records bound the prompt: it accepts 1 to 3 and offers 3. Limits are held as doubles
  // for whole-number prompts too.
  QCOMPARE(integer[0].initial, QString("3"));
  QCOMPARE(integer[0].min, std::optional(1.0));
  QCOMPARE(integer[0].max, std::optional(3.0));
  const auto real = c.f.dialogs->asked(DialogKind::real);
  QCOMPARE(real.size(), 1u);
  QCOMPARE(real[0].text, QString("Compress tracks larger than how many MB?"));
  QCOMPARE(real[0].min, std::optional(0.01));
}

void TestStorageCommands::target_already_reached_shows_the_sizes() {
  CommandFixture c({track_record("w", "tone.wav")});
  // Plain bytes are enough because only the size matters here. The file takes 2 MB, already below
  // the 5 MB answered next, so sizes are shown and no compression starts.
  write_file(c.track("tone.wav"), QByteArray(2 * 1048576, 'x'));
  c.f.dialogs->answer_real(5.0);
  QSignalSpy sizes(&c.storage(), &StorageController::database_size_shown);
  c.storage().compress_until_size();
  QVERIFY(sizes.wait(LONG_WAIT_MS));
  // The offered target lies below the present size: 1.7 is 85 percent of the 2 MB written above.
  QCOMPARE(c.f.dialogs->asked(DialogKind::real)[0].initial.toDouble(), 1.7);
  DatabaseSizeWindow* window = c.storage().size_window;
  QVERIFY(window);
  // Rows are addressed by position, so a row added above them in the size window shifts these
  // indexes.
  QCOMPARE(window->table()->topLevelItem(3)->text(0), QString("Tracks"));
  QCOMPARE(window->table()->topLevelItem(6)->text(0), QString("Total"));
  QVERIFY(!c.storage().compression_running());
  QVERIFY(!c.storage().preview_window);
}

void TestStorageCommands::profile_chooser_saves_the_choice() {
  CommandFixture c({track_record("w", "")});
  c.storage().choose_compression_profile();
  CompressionProfileDialog* dialog = c.storage().profile_dialog;
  QVERIFY(dialog && dialog->isVisible());
  QCOMPARE(dialog->chosen_key(), std::string("balanced"));
  const auto radios = dialog->findChildren<QRadioButton*>();
  QCOMPARE(radios.size(), 3);
  QCOMPARE(radios[1]->accessibleName(),
           QString("Stronger: Opus 128k, smaller files, usually still good"));
  // Picking a radio button is not enough: the key is checked only after OK has been pressed.
  radios[1]->click();
  dialog->ok_button()->click();
  QCOMPARE(c.storage().compression_profile_key(), std::string("strong"));
  QCOMPARE(
      c.f.dialogs->status(),
      QString("Compression profile set: Stronger: Opus 128k, smaller files, usually still good"));
  // Forces the write now, so that the settings file can be read on the next line.
  QVERIFY(c.f.app->session().settings().flush().has_value());
  QVERIFY(read_file(paths()->SETTINGS_PATH).contains("\"compression_profile\": \"strong\""));
}

void TestStorageCommands::hardware_report_is_shown() {
  CommandFixture c({track_record("w", "")});
  QSignalSpy shown(&c.storage(), &StorageController::hardware_report_shown);
  c.storage().show_gpu_compression_info();
  QVERIFY(shown.wait(LONG_WAIT_MS));
  const auto info = c.f.dialogs->asked(DialogKind::info);
  QCOMPARE(info.size(), 1u);
  QCOMPARE(info[0].title, QString("Check GPU for compression"));
  // What follows this opening depends on the FFmpeg and the hardware of the machine, so it is left
  // open.
  QVERIFY(info[0].text.startsWith("FFmpeg reports hardware acceleration: "));
}

void TestStorageCommands::repair_relinks_downloads_and_keeps_work_of_others() {
  OriginalServer server;
  // One record for each outcome: "relink" has a compressed sibling on disk, "download" an address
  // that answers, "broken" one that gives 404, and "lost" has no address at all.
  CommandFixture c({track_record("relink", "one.mp3"),
                    track_record("download", "two.mp3",
                                 QString("\"download_url\": \"%1\"").arg(server.url("/song.mp3"))),
                    track_record("broken", "three.mp3",
                                 QString("\"download_url\": \"%1\"").arg(server.url("/gone.mp3"))),
                    track_record("lost", "four.mp3")});
  // The only audio file present. It is matched to "one.mp3" through the stem and the "_sonvale"
  // ending; its content need not be audio.
  write_file(c.track("one_sonvale.opus"), "compressed one");
  QSignalSpy opened(&c.storage(), &StorageController::repair_window_opened);
  c.storage().repair_catalog();
  QVERIFY(opened.wait(LONG_WAIT_MS));
  StorageTableWindow* window = c.storage().repair_window;
  QVERIFY(window);
  QCOMPARE(window->table()->topLevelItemCount(), 4);
  QCOMPARE(window->row(0), QStringList({"relink", "Title relink", c.track("one.mp3"),
                                        c.track("one_sonvale.opus")}));
  QCOMPARE(window->row(1)[0], QString("download"));
  QCOMPARE(window->row(3)[0], QString("missing"));
  // Opening the window is a dry run and must not touch the catalog.
  QCOMPARE(c.snapshots(), 0);

  // A search adds a track while the dry run is open.
  QVERIFY(append_record(c.f.folder.catalog(), "found_meanwhile"));
  c.f.dialogs->answer_yes();
  QSignalSpy finished(&c.storage(), &StorageController::repair_finished);
  window->action_button()->click();
  QVERIFY(finished.wait(LONG_WAIT_MS));
  // Of four records one can be relinked, which leaves three missing; "download" and "broken" have
  // an address, "lost" does not.
  QCOMPARE(c.f.dialogs->asked(DialogKind::yes_no)[0].text,
           QString("3 files are still missing, 2 of them have a download URL.\n\nDownload missing "
                   "original files?"));
  const QString done = "Catalog repair: 1 relinked, 1 downloaded, 2 still missing.";
  // value(0) yields an empty string when nothing was told, so the comparison fails instead of the
  // list access. The two still missing are "broken" and "lost".
  QCOMPARE(c.f.dialogs->texts(DialogKind::info).value(0), done);
  QCOMPARE(c.snapshots(), 1);
  const CatalogLoad after = c.load();
  // The repair has to apply its changes to the catalog as it is now; writing back the records read
  // for the dry run would drop this one.
  QVERIFY(find_record(after, "found_meanwhile"));
  QCOMPARE(field(*find_record(after, "relink"), "local_path"),
           QString("assets/music_cache/tracks/one_sonvale.opus"));
  const QString downloaded = field(*find_record(after, "download"), "local_path");
  // A download gets a new name instead of "two.mp3". The rest of that name is open, so the file is
  // found through the saved path and compared by content.
  QVERIFY(downloaded.startsWith("assets/music_cache/tracks/redownload_"));
  QCOMPARE(read_file(c.f.folder.root() + "/" + downloaded), server.body);
  QVERIFY(read_file(paths()->APP_LOG_PATH).contains(done.toUtf8()));
}

void TestStorageCommands::repair_without_missing_files_cannot_run() {
  CommandFixture c({track_record("here", "here.mp3")});
  write_file(c.track("here.mp3"), "audio");
  QSignalSpy opened(&c.storage(), &StorageController::repair_window_opened);
  c.storage().repair_catalog();
  QVERIFY(opened.wait(LONG_WAIT_MS));
  StorageTableWindow* window = c.storage().repair_window;
  QVERIFY(!window->action_button()->isEnabled());
  QCOMPARE(window->note(),
           QString("The repair catalog is empty: all reachable local files are linked correctly."));
  // The same sentence must reach both the window and the status line.
  QCOMPARE(c.f.dialogs->status(), window->note());
  window->close_button()->click();
  QCOMPARE(c.snapshots(), 0);
}

void TestStorageCommands::working_folder_stays_while_a_repair_is_open() {
  CommandFixture c({track_record("gone", "gone.mp3")});
  QSignalSpy opened(&c.storage(), &StorageController::repair_window_opened);
  c.storage().repair_catalog();
  QVERIFY(opened.wait(LONG_WAIT_MS));
  // A copy, because paths() would already answer with the new folder if the change had gone
  // through.
  const QString root = paths()->ROOT;
  c.f.app->choose_working_folder();
  // The open dry run alone is enough to refuse the change, even though nothing has been repaired
  // yet.
  QCOMPARE(c.f.dialogs->texts(DialogKind::warning),
           QStringList{"A compression or catalog repair is still open. The working folder can be "
                       "changed once it has finished."});
  QCOMPARE(paths()->ROOT, root);
}

void TestStorageCommands::cache_cleanup_deletes_only_the_audio_folders() {
  CommandFixture c({track_record("a", "a.mp3")});
  write_file(c.track("a.mp3"), QByteArray(1000, 'a'));
  write_file(c.f.folder.cache() + "/previews/p.ogg", QByteArray(500, 'p'));
  c.f.dialogs->answer_yes();
  QSignalSpy finished(&c.storage(), &StorageController::cache_cleanup_finished);
  c.storage().clean_music_cache();
  QVERIFY(finished.wait(LONG_WAIT_MS));
  const auto asked = c.f.dialogs->asked(DialogKind::yes_no);
  QCOMPARE(asked.size(), 1u);
  // Both files count, 1000 and 500 bytes, and 1500 bytes round to 0.00 MB.
  QVERIFY(asked[0].text.contains("Files to delete: 2\nSize: 0.00 MB"));
  QVERIFY(!QFileInfo::exists(c.f.folder.cache() + "/tracks"));
  QVERIFY(!QFileInfo::exists(c.f.folder.cache() + "/previews"));
  QVERIFY(QFileInfo::exists(c.f.folder.catalog()));
  QCOMPARE(c.f.dialogs->texts(DialogKind::info),
           QStringList{"Music cache cleaned: 2 files, 0.00 MB removed."});
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestStorageCommands)
#include "test_storage_commands.moc"
