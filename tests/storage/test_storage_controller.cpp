// The storage controller without a window: a plain session, a list standing in for the table,
// scripted dialogs and the real job queue. What it changes on disk is read again through the
// reload it is given, before the person is told the result.
#include <QSignalSpy>
#include <QtTest>

#include "controller_parts.h"
#include "core/catalog/catalog_store.h"
#include "core/foundation/paths.h"
#include "test_support.h"
#include "ui/search/generator_controller.h"
#include "ui/storage/storage_controller.h"

using namespace sonvale;

namespace {

struct Fixture : test::ControllerParts {
  test::WorkingFolder folder;
  int reloads = 0;
  qsizetype infos_before_reload = -1;  // what the person had been told when the reload began
  std::unique_ptr<GeneratorController> generator;
  std::unique_ptr<StorageController> storage;

  Fixture() {
    folder.write_catalog(
        R"({"tracks": 1, "records": [{"track_id": "a", "title": "A", "local_path": "assets/music_cache/tracks/a.mp3"}]})");
    configure_paths(folder.root());
    CatalogLoad load = load_catalog(paths()->JSON_PATH);
    session.adopt_catalog(std::move(load.catalog), CurationStore{});
    view.visible = session.records();
    generator = std::make_unique<GeneratorController>(context(), [](std::function<void()> then) {
      if (then) then();
    });
    storage = std::make_unique<StorageController>(
        context(), *generator, [this](std::function<void()> then) {
          ++reloads;
          infos_before_reload = qsizetype(dialogs.texts(DialogKind::info).size());
          then();
        });
  }
};

}  // namespace

class TestStorageController : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void its_commands_are_built() {
    Fixture f;
    for (CommandId id :
         {CommandId::choose_compression_profile, CommandId::show_gpu_compression_info,
          CommandId::show_database_size, CommandId::compress_selected_records,
          CommandId::recompress_selected_from_original, CommandId::compress_over_mb,
          CommandId::compress_largest, CommandId::compress_until_size, CommandId::repair_catalog,
          CommandId::clean_music_cache})
      QVERIFY2(f.commands.action(id)->isEnabled(), command_name(id).data());
  }

  void nothing_selected_to_compress_is_told() {
    Fixture f;
    f.storage->compress_selected_records();
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs.texts(DialogKind::info),
                              QStringList{f.session.t("compress_no_candidates")}, 20000);
    QCOMPARE(f.reloads, 0);
  }

  // The clean-up deletes the audio folders, reads the catalog again, and only then says what
  // it removed.
  void cache_cleanup_reads_the_catalog_again_before_it_tells() {
    Fixture f;
    test::write_file(f.folder.cache() + "/tracks/a.mp3", QByteArray(1000, 'a'));
    f.dialogs.answer_yes();
    QSignalSpy finished(f.storage.get(), &StorageController::cache_cleanup_finished);
    f.storage->clean_music_cache();
    QVERIFY(finished.wait(20000));
    QVERIFY(!QFileInfo::exists(f.folder.cache() + "/tracks"));
    QCOMPARE(f.reloads, 1);
    QCOMPARE(f.infos_before_reload, 0);
    QCOMPARE(f.dialogs.texts(DialogKind::info),
             QStringList{"Music cache cleaned: 1 files, 0.00 MB removed."});
    QVERIFY(f.storage->folder_change_blocker().isEmpty());
  }
};

QTEST_MAIN(TestStorageController)
#include "test_storage_controller.moc"
