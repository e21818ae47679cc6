// Commands are declared once: every menu entry names a declared command through its shared
// action, and menus, buttons and the row menu are enabled exactly when the command is built.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>
#include <optional>
#include <set>

#include "app_fixture.h"
#include "ui/table/menu_bar.h"

using namespace sonvale;
using test::AppFixture;

namespace {

QMenu* cascade(MusicLibraryApp& app, std::string_view key) {
  for (QAction* a : app.menuBar()->actions())
    if (a->menu() &&
        a->menu()->objectName() == QString::fromUtf8(key.data(), qsizetype(key.size())))
      return a->menu();
  return nullptr;
}

}  // namespace

class TestCommands : public QObject {
  Q_OBJECT
 private slots:
  void names_are_declared_once();
  void every_menu_entry_is_its_commands_action();
  void defining_a_command_enables_its_entries_and_button();
};

void TestCommands::names_are_declared_once() {
  std::set<std::string_view> names(kCommandNames.begin(), kCommandNames.end());
  QCOMPARE(names.size(), kCommandCount);
  for (std::size_t i = 0; i < kCommandCount; ++i)
    QCOMPARE(command_by_name(kCommandNames[i]), std::optional(CommandId(i)));
  QCOMPARE(command_by_name("no_such_command"), std::nullopt);
}

void TestCommands::every_menu_entry_is_its_commands_action() {
  for (const char* language : {"de", "en"}) {
    AppFixture f(test::sample_catalog(),
                 QByteArray("{\"ui_schema_version\": 4, \"language\": \"") + language + "\"}");
    MusicLibraryApp& app = *f.app;
    int checked = 0;
    for (const MenuCascade& c : menu_table()) {
      QMenu* menu = cascade(app, c.key);
      QVERIFY(menu);
      const QList<QAction*> actions = menu->actions();
      QCOMPARE(qsizetype(c.entries.size()), actions.size());
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const MenuEntry& e = c.entries[i];
        QAction* shown = actions[qsizetype(i)];
        if (!e.command) {
          QVERIFY(shown->isSeparator());
          continue;
        }
        QCOMPARE(shown, app.command_registry().action(*e.command));
        QCOMPARE(shown->text().section('\t', 0, 0), app.t(e.key));
        QVERIFY2(shown->isEnabled() == app.command_registry().is_built(*e.command),
                 command_name(*e.command).data());
        ++checked;
      }
    }
    QVERIFY(checked > 60);
  }
}

void TestCommands::defining_a_command_enables_its_entries_and_button() {
  AppFixture f(test::sample_catalog(), "{\"ui_schema_version\": 4, \"language\": \"en\"}");
  MusicLibraryApp& app = *f.app;
  // The search button shows its command's action; the test defines the command anew.
  auto* search = app.findChildren<QPushButton*>().value(0);
  for (QPushButton* b : app.findChildren<QPushButton*>())
    if (b->text() == app.t("search_more")) search = b;
  QVERIFY(search && search->text() == app.t("search_more"));
  // Another menu entry, wherever it is; both commands are taken back to "not built" first.
  std::string_view menu_key;
  std::optional<MenuEntry> unbuilt;
  for (const MenuCascade& c : menu_table())
    for (const MenuEntry& e : c.entries)
      if (!unbuilt && e.command && *e.command != CommandId::search_more_music) {
        menu_key = c.key;
        unbuilt = e;
      }
  QVERIFY(unbuilt);
  app.command_registry().define(*unbuilt->command, {});
  app.command_registry().define(CommandId::search_more_music, {});
  QAction* entry = app.command_registry().action(*unbuilt->command);
  QVERIFY(!entry->isEnabled());
  QVERIFY(!search->isEnabled());
  entry->trigger();  // an unbuilt command does nothing

  int entry_runs = 0;
  int search_runs = 0;
  app.register_command(*unbuilt->command, [&] { ++entry_runs; });
  app.register_command(CommandId::search_more_music, [&] { ++search_runs; });
  QVERIFY(entry->isEnabled());
  QVERIFY(search->isEnabled());
  // The menu shows the same action, so its entry is enabled too and runs the command.
  QVERIFY(cascade(app, menu_key)->actions().contains(entry));
  entry->trigger();
  search->click();
  QCOMPARE(entry_runs, 1);
  QCOMPARE(search_runs, 1);
  // The menu is rebuilt in the other language and keeps the command's state.
  app.set_language("de");
  QVERIFY(cascade(app, menu_key)->actions().contains(entry));
  QVERIFY(entry->isEnabled());
  QCOMPARE(entry->text().section('\t', 0, 0), text("de", unbuilt->key));
}

QTEST_MAIN(TestCommands)
#include "test_commands.moc"
