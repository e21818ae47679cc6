// Curation end to end: a real window on a temporary working folder, the toolbar buttons and
// the Edit menu's commands, the curation and catalog files, the table and the generator run
// each change ends with (the stand-in generator of the test fixtures).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app_fixture.h"
#include "core/foundation/paths.h"
#include "test_generator.h"
#include "ui/playback/playback_controller.h"
#include "ui/search/generator_controller.h"

using namespace sonvale;
using test::AppFixture;

namespace {

// The tests compare status texts word for word, so the window has to run in a fixed language.
const QByteArray kEnglish = R"({"ui_schema_version": 4, "language": "en"})";

// A window with the stand-in generator in its working folder.
struct CurationFixture : AppFixture {
  // The base is built first, so `folder` exists by the time the generator is installed into it.
  CurationFixture() : AppFixture(test::sample_catalog(), kEnglish) {
    test::install_test_generator(folder);
  }
  // Looks the record up anew on each call, so no test helper holds a Record pointer across
  // load_records(). The result is null for an id that has left the catalog.
  Record* record(const char* id) { return app->record_by_identity(id); }
  // Judges by the curation in memory, not by the files, which file_statuses() and stored_tracks()
  // read. An id without a record gives "gone", so a comparison fails with a readable value instead
  // of a null access.
  QString status(const char* id) {
    Record* r = record(id);
    return r ? QString::fromUtf8(curation_status(app->session().curation(), *r,
                                                 app->session().record_keys().aliases(r))
                                     .data())
             : "gone";
  }
  QStringList statuses() {
    return {status("t1"), status("t2"), status("t3"), status("t4"), status("t5")};
  }
  void select(const std::vector<std::string>& ids) {
    // The second argument is the first id, or an empty text for an empty list, where front() would
    // be undefined.
    app->table().select_records_by_keys(ids, ids.empty() ? "" : ids.front());
  }
  QStringList selected_ids() {
    QStringList out;
    for (Record* r : app->table().selected_records())
      out << QString::fromStdString(app->session().record_keys().identity(r));
    return out;
  }
  // Counts generator starts over the whole life of the folder. Tests that expect a run call
  // settle() before they count.
  int runs() { return int(test::generator_starts(folder).size()); }
  // The status line's last texts: a change says what it saved, then its generator run starts.
  QStringList last_statuses(int n) {
    // Takes the end of the list: with 7 texts and n = 2 it returns those at index 5 and 6.
    return dialogs->texts(DialogKind::status).mid(dialogs->texts(DialogKind::status).size() - n);
  }
  // Call it after saved(): the run is requested only once the save has worked, so waiting for runs
  // first could find none to wait for.
  bool settle() { return test::wait_for_runs(*app); }
  // The save of a change runs as a job: waits for it (not for the generator run it starts).
  bool saved() { return app->jobs().wait_idle(60000); }
};

// Text that is no JSON object gives an empty object, so lookups in it yield empty values and the
// comparison fails without a crash.
QJsonObject json_file(const QString& path) {
  return QJsonDocument::fromJson(test::read_file(path)).object();
}

// The `curation_status` of each catalog record in the file ("-" when the key is absent).
QStringList file_statuses() {
  QStringList out;
  for (const QJsonValue& v : json_file(paths()->JSON_PATH)["records"].toArray()) {
    const QJsonObject r = v.toObject();
    // A key that is present but null gives an empty text rather than "-", so a null written to the
    // file would not pass for an absent key.
    out << (r.contains("curation_status") ? r["curation_status"].toString() : "-");
  }
  return out;
}

// The entries are keyed by alias, so one record can stand here several times; its track id, such
// as "t1", is one of the keys.
QJsonObject stored_tracks() { return json_file(paths()->CURATION_PATH)["tracks"].toObject(); }

}  // namespace

// Each test builds its own CurationFixture, so marks, history and run counts start afresh. The
// usual order is to select, run a command, wait with saved(), check files and status texts, then
// settle() and count the runs.
class TestCurationActions : public QObject {
  Q_OBJECT
 private slots:
  void toolbar_targets_data();
  void toolbar_targets();
  void marks_undo_and_redo();
  void unchanged_marks_still_write_and_run();
  void undo_with_empty_history();
  void undo_after_the_record_is_gone();
  void new_mark_after_undo_empties_redo();
  void filtered_row_leaves_the_table();
  void failure_stops_the_change_data();
  void failure_stops_the_change();
  void missing_catalog_changes_only_the_curation_file();
  void damaged_curation_file_is_kept_and_told();
};

void TestCurationActions::toolbar_targets_data() {
  QTest::addColumn<QStringList>("selected");
  QTest::addColumn<QString>("playing");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>(
      "expected");  // statuses of t1..t5 afterwards (t3 starts as favourite)
  // One selected row is not taken as a deliberate choice: t4 plays and is visible, so t4 becomes
  // favourite and the selected t2 stays neutral.
  QTest::newRow("the visible playing track wins over one selected row")
      << QStringList{"t2"} << "t4"
      << "" << QStringList{"neutral", "neutral", "favorite", "favorite", "neutral"};
  QTest::newRow("two selected rows win over the playing track")
      << QStringList{"t1", "t2"} << "t4"
      << "" << QStringList{"favorite", "favorite", "favorite", "neutral", "neutral"};
  // The filter "beta" hides t4, so the playing track no longer counts and the single selected row
  // t2 gets the mark.
  QTest::newRow("a playing track filtered out of the table")
      << QStringList{"t2"} << "t4"
      << "beta" << QStringList{"neutral", "favorite", "favorite", "neutral", "neutral"};
  // The expected list equals the starting statuses, which the test reads as "the button did
  // nothing".
  QTest::newRow("nothing selected, nothing playing")
      << QStringList{} << ""
      << "" << QStringList{"neutral", "neutral", "favorite", "neutral", "neutral"};
}

void TestCurationActions::toolbar_targets() {
  QFETCH(QStringList, selected);
  QFETCH(QString, playing);
  QFETCH(QString, filter);
  QFETCH(QStringList, expected);
  CurationFixture f;
  // The filter comes before the selection, so the rows are picked in the table as filtered.
  // apply_filter() is called directly, so the test does not depend on when a text change takes
  // effect.
  if (!filter.isEmpty()) {
    f.app->widgets().filter_entry->setText(filter);
    f.app->table().apply_filter();
  }
  std::vector<std::string> ids;
  for (const QString& s : selected) ids.push_back(s.toStdString());
  f.select(ids);
  // Null stands for no playing track; otherwise the controller only pretends, and no sound file is
  // needed.
  f.app->playback().pretend_playing(playing.isEmpty() ? nullptr : f.record(qPrintable(playing)));
  // A marker text: if it is still there afterwards, the click has said nothing.
  f.app->set_status("before");
  f.app->widgets().favorite_button->click();
  QVERIFY(f.saved());
  QVERIFY(f.settle());
  f.app->playback().pretend_playing(nullptr);
  QCOMPARE(f.statuses(), expected);
  // Derived from the expected statuses, so it holds only while no row expects a mark that changes
  // nothing. Such a mark would still start a run, as unchanged_marks_still_write_and_run() shows.
  const bool acted =
      expected != QStringList{"neutral", "neutral", "favorite", "neutral", "neutral"};
  QCOMPARE(f.runs(), acted ? 1 : 0);
  if (!acted) QCOMPARE(f.app->status_text(), QString("before"));
}

void TestCurationActions::marks_undo_and_redo() {
  CurationFixture f;
  // Kept to prove at the end that favourite, undo and redo leave the rest of the catalog as it
  // was.
  const QByteArray untouched = test::read_file(paths()->JSON_PATH);
  // t3 is a favourite from the start, so this batch mixes two real changes with one mark that
  // changes nothing.
  f.select({"t1", "t2", "t3"});
  f.app->run_command(CommandId::curate_favorite);
  QVERIFY(f.saved());
  // The status line names every record passed in, changed or not; the history only the changed.
  QCOMPARE(f.last_statuses(2),
           (QStringList{"Curation saved: 3 tracks.", "Internet search/generator running..."}));
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(1));
  // Each item holds identity, status before and status after. t3 would go from favourite to
  // favourite and is left out, so an undo cannot turn it neutral.
  QCOMPARE(f.app->session().undo_stack().back(),
           (CurationAction{{"t1", "neutral", "favorite"}, {"t2", "neutral", "favorite"}}));
  QCOMPARE(f.selected_ids(), (QStringList{"t1", "t2", "t3"}));
  QCOMPARE(file_statuses(), (QStringList{"favorite", "favorite", "favorite", "-", "-"}));
  const QJsonObject tracks = stored_tracks();
  // The mark must stand under every alias of t1, not just its id. A missing alias gives an empty
  // text here and fails.
  for (const std::string& alias : f.app->session().record_keys().aliases(f.record("t1")))
    QCOMPARE(tracks[QString::fromStdString(alias)].toObject()["status"].toString(),
             QString("favorite"));
  QCOMPARE(tracks["t1"].toObject()["title"].toString(), QString("Alpha STRASSE"));
  QVERIFY(f.settle());
  QCOMPARE(f.runs(), 1);
  QCOMPARE(test::generator_starts(f.folder)[0]["args"].toArray().toVariantList(),
           (QVariantList{"--reuse-json", "--verbose"}));

  f.app->run_command(CommandId::undo_curation);

  QVERIFY(f.saved());
  // After an undo or redo this text stays the last one, although a generator run follows. After a
  // plain mark the generator's text comes last, which is why last_statuses(2) is used there.
  QCOMPARE(f.app->status_text(), QString("Curation undone: 2 tracks."));
  QCOMPARE(f.statuses(), (QStringList{"neutral", "neutral", "favorite", "neutral", "neutral"}));
  // Neutral is stored as an absent key, not as the word "neutral". t3 keeps its mark because the
  // undone action does not contain it.
  QCOMPARE(file_statuses(), (QStringList{"-", "-", "favorite", "-", "-"}));
  QVERIFY(!stored_tracks().contains("t1"));
  QVERIFY(stored_tracks().contains("t3"));
  // The selection is now the records of the action, t1 and t2, not the three rows selected before.
  QCOMPARE(f.selected_ids(), (QStringList{"t1", "t2"}));
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(0));
  QCOMPARE(f.app->session().redo_stack().size(), std::size_t(1));
  QVERIFY(f.settle());

  f.app->run_command(CommandId::redo_curation);

  QVERIFY(f.saved());
  QCOMPARE(f.app->status_text(), QString("Curation redone: 2 tracks."));
  QCOMPARE(file_statuses(), (QStringList{"favorite", "favorite", "favorite", "-", "-"}));
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(1));
  QCOMPARE(f.app->session().redo_stack().size(), std::size_t(0));
  QVERIFY(f.settle());
  // One run each for mark, undo and redo. The count is exact only because settle() stands between
  // the changes; otherwise waiting runs could be merged.
  QCOMPARE(f.runs(), 3);
  // Nothing but the marks and the edit time changed in the file.
  QJsonObject before = QJsonDocument::fromJson(untouched).object(),
              after = json_file(paths()->JSON_PATH);
  QVERIFY(after.contains("last_gui_edit"));
  after.remove("last_gui_edit");
  QJsonArray records = after["records"].toArray();
  // Records 0 and 1 are t1 and t2, the only ones that gained the key. t3 had it from the start, so
  // removing it there would make the comparison fail.
  for (int i = 0; i < 2; ++i) {
    QJsonObject r = records[i].toObject();
    r.remove("curation_status");
    records[i] = r;
  }
  after["records"] = records;
  // Compares parsed objects, so white space and key order in the file do not matter.
  QCOMPARE(after, before);
}

void TestCurationActions::unchanged_marks_still_write_and_run() {
  CurationFixture f;
  // Marking and undoing t5 leaves one redo entry, which the ineffective mark further down must not
  // remove.
  f.select({"t5"});
  f.app->run_command(CommandId::curate_reject);
  QVERIFY(f.saved());
  QVERIFY(f.settle());
  f.app->run_command(CommandId::undo_curation);
  QVERIFY(f.saved());
  QVERIFY(f.settle());
  QCOMPARE(f.app->session().redo_stack().size(), std::size_t(1));
  // Both files as if never written.
  test::write_file(paths()->JSON_PATH, test::sample_catalog());
  // With the file gone, its existence after the next mark proves that it was written.
  QFile::remove(paths()->CURATION_PATH);
  const int runs = f.runs();
  f.select({"t1"});
  f.app->run_command(CommandId::curate_neutral);
  QVERIFY(f.saved());
  QCOMPARE(f.last_statuses(2),
           (QStringList{"Curation saved: 1 tracks.", "Internet search/generator running..."}));
  // t1 was neutral already, so no history entry is made and the redo entry stays. A mark that
  // changes something empties redo, see new_mark_after_undo_empties_redo().
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(0));
  QCOMPARE(f.app->session().redo_stack().size(), std::size_t(1));
  QVERIFY(QFile::exists(paths()->CURATION_PATH));
  // The statuses look the same as before, so the edit time is the sign that the catalog was
  // written.
  QVERIFY(json_file(paths()->JSON_PATH).contains("last_gui_edit"));
  QCOMPARE(file_statuses(), (QStringList{"-", "-", "favorite", "-", "-"}));
  QVERIFY(f.settle());
  QCOMPARE(f.runs(), runs + 1);
}

void TestCurationActions::undo_with_empty_history() {
  CurationFixture f;
  const QByteArray catalog = test::read_file(paths()->JSON_PATH);
  const QByteArray store = test::read_file(paths()->CURATION_PATH);
  // Both stacks are empty. The answer comes at once, without a save job, so the text is checked
  // with no saved() in between.
  for (const CommandId command : {CommandId::undo_curation, CommandId::redo_curation}) {
    f.app->run_command(command);
    QCOMPARE(f.app->status_text(), QString("No curation action available."));
  }
  QVERIFY(!f.app->generator().builder_busy());
  QCOMPARE(test::read_file(paths()->JSON_PATH), catalog);
  QCOMPARE(test::read_file(paths()->CURATION_PATH), store);
  QCOMPARE(f.runs(), 0);
}

void TestCurationActions::undo_after_the_record_is_gone() {
  CurationFixture f;
  f.select({"t5"});
  f.app->run_command(CommandId::curate_favorite);
  QVERIFY(f.saved());
  QVERIFY(f.settle());
  // t5 leaves the catalog; its mark stays in the curation file under its aliases.
  QJsonObject catalog = json_file(paths()->JSON_PATH);
  QJsonArray records = catalog["records"].toArray();
  // t5 is the last record of the sample catalog.
  records.removeLast();
  catalog["records"] = records;
  test::write_file(paths()->JSON_PATH, QJsonDocument(catalog).toJson());
  f.app->load_records();
  QCOMPARE(f.app->session().records().size(), std::size_t(4));
  // Read after load_records(), so anything the load itself writes is not mistaken for a write of
  // the undo.
  const QByteArray written = test::read_file(paths()->JSON_PATH);
  const QByteArray store = test::read_file(paths()->CURATION_PATH);
  const int runs = f.runs();
  f.app->run_command(CommandId::undo_curation);
  QVERIFY(f.saved());
  // The action names only t5, which has no record any more, so nothing is changed, written or run.
  // The action still moves from the undo to the redo stack.
  QCOMPARE(f.app->status_text(), QString("Curation undone: 0 tracks."));
  QCOMPARE(test::read_file(paths()->JSON_PATH), written);
  QCOMPARE(test::read_file(paths()->CURATION_PATH), store);
  QVERIFY(!f.app->generator().builder_busy());
  QCOMPARE(f.runs(), runs);
  QCOMPARE(f.app->session().redo_stack().size(), std::size_t(1));
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(0));
}

void TestCurationActions::new_mark_after_undo_empties_redo() {
  CurationFixture f;
  f.select({"t1"});
  f.app->run_command(CommandId::curate_reject);
  QVERIFY(f.saved());
  f.app->run_command(CommandId::undo_curation);
  // Only the save is waited for, not the run, so the next change can arrive while the generator is
  // still working.
  QVERIFY(f.saved());
  QCOMPARE(f.app->session().redo_stack().size(), std::size_t(1));
  f.select({"t2"});
  f.app->run_command(CommandId::curate_reject);
  QVERIFY(f.saved());
  QCOMPARE(f.app->session().redo_stack().size(), std::size_t(0));
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(1));
  QCOMPARE(f.app->session().undo_stack().back(), (CurationAction{{"t2", "neutral", "reject"}}));
  QVERIFY(f.settle());
  // Three quick changes: one run in progress, the waiting regenerate runs merged into one.
  QVERIFY(f.runs() >= 2 && f.runs() <= 3);
}

void TestCurationActions::filtered_row_leaves_the_table() {
  CurationFixture f;
  f.app->table().on_curation_filter_changed(1);  // favourites
  // Only t3 starts as a favourite, so it is the single visible row.
  QCOMPARE(f.app->table().state().visible_records.size(), std::size_t(1));
  f.select({"t3"});
  f.app->run_command(CommandId::curate_reject);
  QVERIFY(f.saved());
  // The table is filtered again after the mark: t3 is no longer a favourite, so its row and its
  // selection both go.
  QVERIFY(f.app->table().state().visible_records.empty());
  QVERIFY(f.app->table().selected_records().empty());
  // Found by identity and not through the table, so it works for a hidden record.
  QCOMPARE(f.status("t3"), QString("reject"));
  QCOMPARE(f.last_statuses(2),
           (QStringList{"Curation saved: 1 tracks.", "Internet search/generator running..."}));
  QVERIFY(f.settle());
}

void TestCurationActions::failure_stops_the_change_data() {
  // The text picks the branch that damages the files in the test; the last branch takes whatever
  // the first two do not name.
  QTest::addColumn<QString>("broken");
  QTest::newRow("catalog replaced by a folder") << "catalog folder";
  QTest::newRow("catalog read-only") << "catalog read-only";
  QTest::newRow("curation file replaced by a folder") << "curation folder";
}

void TestCurationActions::failure_stops_the_change() {
  QFETCH(QString, broken);
  CurationFixture f;
  // A first change that works gives both files known contents, one history entry and one run to
  // compare with.
  f.select({"t1"});
  f.app->run_command(CommandId::curate_favorite);
  QVERIFY(f.saved());
  QVERIFY(f.settle());
  QCOMPARE(f.runs(), 1);
  const QString catalog = paths()->JSON_PATH;
  const QString store = paths()->CURATION_PATH;
  const QByteArray catalog_bytes = test::read_file(catalog);
  const QByteArray store_bytes = test::read_file(store);
  if (broken == "catalog folder") {
    QVERIFY(QFile::remove(catalog));
    // A folder at the file's path keeps the catalog from being read or replaced as a file.
    QVERIFY(QDir().mkpath(catalog));
  } else if (broken == "catalog read-only") {
    QVERIFY(QFile::setPermissions(catalog, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  } else {
    QVERIFY(QFile::remove(store));
    QVERIFY(QDir().mkpath(store));
  }
  f.app->set_status("before");
  f.select({"t2"});
  f.app->run_command(CommandId::curate_reject);
  QVERIFY(f.saved());
  // The change stays in memory and the person is told why it was not saved; no generator run
  // follows it.
  QCOMPARE(f.status("t2"), QString("reject"));
  // One entry from the change that worked and one from the unsaved one, which can therefore still
  // be undone.
  QCOMPARE(f.app->session().undo_stack().size(), std::size_t(2));
  QVERIFY2(f.app->status_text().startsWith("Curation not saved: "),
           qPrintable(f.app->status_text()));
  QVERIFY(f.app->status_text().size() > QString("Curation not saved: ").size());
  // The log entry is in German although the window runs in English.
  QVERIFY(test::read_file(paths()->APP_LOG_PATH).contains("Kuratierung nicht gespeichert: "));
  QCOMPARE(f.selected_ids(), QStringList{"t2"});
  QVERIFY(!f.app->generator().builder_busy());
  QCOMPARE(f.runs(), 1);
  // The failure is told in the status line only; no error dialog interrupts the work.
  QVERIFY(f.dialogs->asked(DialogKind::error).empty());
  // The curation file is written before the catalog. A broken catalog therefore still leaves the
  // reject mark of t2 in the curation file, while a broken curation file leaves the catalog bytes
  // unchanged.
  if (broken == "catalog folder") {
    QVERIFY(QFileInfo(catalog).isDir());
    QCOMPARE(stored_tracks()["t2"].toObject()["status"].toString(), QString("reject"));
  } else {
    QCOMPARE(test::read_file(catalog), catalog_bytes);
  }
  if (broken == "curation folder")
    QVERIFY(QFileInfo(store).isDir());
  else if (broken == "catalog read-only")
    QCOMPARE(stored_tracks()["t2"].toObject()["status"].toString(), QString("reject"));
  // A failed save must not leave its temporary file beside the catalog.
  QVERIFY(!QFile::exists(catalog + ".tmp"));
  QVERIFY(store_bytes.size() > 0);
  // Makes the catalog writable again, because Windows does not delete read-only files and the
  // folder is temporary.
  QFile::setPermissions(catalog, QFile::ReadOwner | QFile::WriteOwner);
}

void TestCurationActions::missing_catalog_changes_only_the_curation_file() {
  CurationFixture f;
  // The file goes after the window has loaded it, so the records are still in memory and can be
  // marked.
  QVERIFY(QFile::remove(paths()->JSON_PATH));
  f.select({"t4"});
  f.app->run_command(CommandId::curate_favorite);
  QVERIFY(f.saved());
  QCOMPARE(f.last_statuses(2),
           (QStringList{"Curation saved: 1 tracks.", "Internet search/generator running..."}));
  // A missing catalog is no failure, unlike an unwritable one: the save counts as done and the run
  // starts, but no catalog is created from memory.
  QVERIFY(!QFile::exists(paths()->JSON_PATH));
  QCOMPARE(stored_tracks()["t4"].toObject()["status"].toString(), QString("favorite"));
  QCOMPARE(f.selected_ids(), QStringList{"t4"});
  QVERIFY(f.settle());
  QCOMPARE(f.runs(), 1);
}

// One stray comma must not cost the person their marks: the file is kept and the status line
// says where, once.
void TestCurationActions::damaged_curation_file_is_kept_and_told() {
  CurationFixture f;
  // The comma after the entry of t2 makes the whole text invalid JSON.
  const QByteArray damaged = R"({"version": 1, "tracks": {"t2": {"status": "reject"},}})";
  test::write_file(paths()->CURATION_PATH, damaged);
  // The file was changed under a window already built, so the window is built again to read it.
  f.rebuild();
  // The pattern leaves the end of the name open, as only its beginning is fixed.
  const QStringList kept =
      QDir(f.folder.cache()).entryList({"music_library_curation.json.unreadable-*"});
  QCOMPARE(kept.size(), 1);
  QCOMPARE(test::read_file(QDir(f.folder.cache()).filePath(kept.first())), damaged);
  QVERIFY2(f.app->status_text().contains(kept.first()), qPrintable(f.app->status_text()));
  f.app->load_records();  // the next load finds no damaged file and says nothing more
  QCOMPARE(QDir(f.folder.cache()).entryList({"music_library_curation.json.unreadable-*"}).size(),
           1);
  // Counts over all status texts so far, so a second message from the reload would show.
  QCOMPARE(f.dialogs->texts(DialogKind::status).filter("unreadable-").size(), 1);
}

QTEST_MAIN(TestCurationActions)
#include "test_curation_actions.moc"
