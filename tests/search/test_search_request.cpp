// What a search asks for and what its end reports: the form's checks, the profile defaults, the
// argument list, the count of new tracks by identity aliases, and goal mode's stop checks.
#include <QtTest>

#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/search/search_goal.h"
#include "core/search/search_request.h"
#include "core/table/table_view.h"
#include "test_support.h"

using namespace sonvale;

// Lets QVariant carry the enum, which the GoalReason column and its QFETCH need. It must stand
// outside any namespace, with the full name, and before that first use.
Q_DECLARE_METATYPE(sonvale::GoalReason)

class TestSearchRequest : public QObject {
  Q_OBJECT
 private slots:
  void builder_args_data();
  void builder_args();
  void refuses_a_target_that_does_not_grow();
  void values_data();
  void values();
  void draft_and_settings_round_trip();
  void profile_defaults_data();
  void profile_defaults();
  void new_tracks_are_counted_by_aliases();
  void summary_and_start_line();
  void goal_stop_checks_data();
  void goal_stop_checks();
  void goal_runs_and_texts();
  void goal_values_have_lower_limits();
};

// The form's fields are strings, just as a user types them; `loaded` is the size of the catalog
// before the search. The whole argument list is compared, so its order counts too.
void TestSearchRequest::builder_args_data() {
  QTest::addColumn<int>("loaded");
  QTest::addColumn<QString>("new_tracks");
  QTest::addColumn<QString>("max_mb");
  QTest::addColumn<QString>("min_duration");
  QTest::addColumn<QString>("profile");
  QTest::addColumn<QString>("query");
  QTest::addColumn<QStringList>("args");
  // Both flags are in every expected list, between the size limit and the durations.
  const QStringList tail{"--append-existing", "--verbose"};
  // --max-tracks is a total, not the number of new tracks: 100 loaded + 25 wanted = 125.
  QTest::newRow("25 new of 100") << 100 << "25"
                                 << "25"
                                 << "10"
                                 << "custom"
                                 << ""
                                 << (QStringList{"--max-tracks", "125", "--max-mb", "25.0"} + tail +
                                     QStringList{"--min-duration", "10", "--loopable-min-duration",
                                                 "10"});
  // Values that are too low are raised instead of refused: 0 MB becomes 1.0 and 5 s becomes 10.
  // The total is 3 + 1 = 4.
  QTest::newRow("max MB 0 and min duration 5 are raised")
      << 3 << "1"
      << "0"
      << "5"
      << "custom"
      << ""
      << (QStringList{"--max-tracks", "4", "--max-mb", "1.0"} + tail +
          QStringList{"--min-duration", "10", "--loopable-min-duration", "10"});
  // A comma works as the decimal sign and the query loses its outer blanks. Max MB is written with
  // a decimal even when whole, while a whole duration has none: "25.0" but "10" in the other rows.
  QTest::newRow("comma decimals") << 0 << "2"
                                  << "12,5"
                                  << "12,5"
                                  << "piano"
                                  << "  calm piano  "
                                  << (QStringList{"--max-tracks", "2", "--max-mb", "12.5"} + tail +
                                      QStringList{"--min-duration", "12.5",
                                                  "--loopable-min-duration", "12.5",
                                                  "--search-profile", "piano", "--extra-query",
                                                  "calm piano"});
  // Since "jazz" turns into custom, --search-profile is left out, just as it is for custom itself.
  QTest::newRow("unknown profile counts as custom, blank query is left out")
      << 1 << "3"
      << "25"
      << "10"
      << "jazz"
      << "   "
      << (QStringList{"--max-tracks", "4", "--max-mb", "25.0"} + tail +
          QStringList{"--min-duration", "10", "--loopable-min-duration", "10"});
}

void TestSearchRequest::builder_args() {
  QFETCH(int, loaded);
  QFETCH(QString, new_tracks);
  QFETCH(QString, max_mb);
  QFETCH(QString, min_duration);
  QFETCH(QString, profile);
  QFETCH(QString, query);
  QFETCH(QStringList, args);
  // The three steps depend on each other: the texts become checked numbers, the new tracks become
  // a total, and only then can the arguments be built.
  const auto v = search_values({query, new_tracks, max_mb, min_duration, profile});
  QVERIFY(v.has_value());
  const long long target = search_target_total(std::size_t(loaded), v->new_tracks);
  const Result<QStringList> built = search_builder_args(
      std::size_t(loaded), target, v->max_mb, v->query, v->min_duration, v->profile, "en");
  QVERIFY(built.has_value());
  QCOMPARE(*built, args);
}

void TestSearchRequest::refuses_a_target_that_does_not_grow() {
  // A total equal to the 10 loaded tracks leaves nothing to fetch. The error is the finished
  // message in the language passed in, not a key.
  const Result<QStringList> same = search_builder_args(10, 10, 25, {}, 10, "custom", "de");
  QVERIFY(!same);
  QCOMPARE(same.error(), text("de", "search_refuse_shrink"));
  QVERIFY(!search_builder_args(10, 3, 25, {}, 10, "custom", "en"));
  // 11 is the smallest total accepted with 10 loaded.
  QVERIFY(search_builder_args(10, 11, 25, {}, 10, "custom", "en"));
  // A wanted count below 1 still asks for one more record.
  QCOMPARE(search_target_total(7, 0), 8LL);
  // Negative counts are treated like 0: 7 + 1 = 8. The total is thus above the loaded count here,
  // which the builder insists on.
  QCOMPARE(search_target_total(7, -4), 8LL);
}

void TestSearchRequest::values_data() {
  QTest::addColumn<QString>("new_tracks");
  QTest::addColumn<QString>("max_mb");
  QTest::addColumn<QString>("min_duration");
  // The key of the message expected; an empty one means that the values are accepted.
  QTest::addColumn<QString>("problem");
  QTest::newRow("fine") << "5"
                        << "25"
                        << "10"
                        << "";
  QTest::newRow("new songs not whole") << "2.5"
                                       << "25"
                                       << "10"
                                       << "invalid_number";
  QTest::newRow("max MB text") << "5"
                               << "viel"
                               << "10"
                               << "invalid_number";
  QTest::newRow("min duration empty") << "5"
                                      << "25"
                                      << ""
                                      << "invalid_number";
  // Qt reads "inf" as a number, so a successful conversion alone is not enough and finiteness
  // needs its own check.
  QTest::newRow("not a finite number") << "5"
                                       << "inf"
                                       << "10"
                                       << "invalid_number";
  // A whole number below 1 is readable but asks for nothing, so it gets the message about a target
  // that does not grow instead of the one for an invalid number.
  QTest::newRow("zero new songs") << "0"
                                  << "25"
                                  << "10"
                                  << "search_refuse_shrink";
  QTest::newRow("negative new songs") << "-3"
                                      << "25"
                                      << "10"
                                      << "search_refuse_shrink";
}

void TestSearchRequest::values() {
  QFETCH(QString, new_tracks);
  QFETCH(QString, max_mb);
  QFETCH(QString, min_duration);
  QFETCH(QString, problem);
  const auto v = search_values({"q", new_tracks, max_mb, min_duration, "custom"});
  QCOMPARE(v.has_value(), problem.isEmpty());
  // Read only on failure, since a valid result holds no error. Pointer and length are passed
  // together, so the key needs no terminating zero.
  if (!v) QCOMPARE(QString::fromUtf8(v.error().data(), qsizetype(v.error().size())), problem);
}

void TestSearchRequest::draft_and_settings_round_trip() {
  SettingsStore settings;
  // The draft keeps at least one new song and the lower limits of the numbers.
  const auto draft = search_draft({"  jazz ", "0", "0,5", "3", "ambient"});
  QVERIFY(draft);
  store_search_values(settings, *draft);
  QCOMPARE(settings.text(settings_keys::search_query), QString("jazz"));
  QCOMPARE(settings.number(settings_keys::search_new_tracks), std::optional<double>(1));
  QCOMPARE(settings.number(settings_keys::search_max_mb), std::optional<double>(1));
  QCOMPARE(settings.number(settings_keys::search_min_duration), std::optional<double>(10));
  // The numbers return as form texts, so a stored 1 has to read "1" and not "1.0".
  const SearchForm back = search_form_from_settings(settings);
  QCOMPARE(back.query, QString("jazz"));
  QCOMPARE(back.new_tracks, QString("1"));
  QCOMPARE(back.profile, QString("ambient"));
  // Raising low values does not extend to text: a word in a number field still gives no draft.
  QVERIFY(!search_draft({"x", "drei", "25", "10", "custom"}));
  // Missing keys give the defaults; an unknown profile key reads as custom.
  SettingsStore fresh;
  // The unknown key is written straight to the store, past the checks of the draft, to show that
  // reading has to cope with it as well.
  fresh.set_text(settings_keys::search_profile, "nonsense");
  const SearchForm defaults = search_form_from_settings(fresh);
  QCOMPARE(defaults.new_tracks, QString("25"));
  QCOMPARE(defaults.max_mb, QString("25"));
  QCOMPARE(defaults.min_duration, QString("10"));
  QCOMPARE(defaults.profile, QString("custom"));
}

void TestSearchRequest::profile_defaults_data() {
  QTest::addColumn<QString>("query");
  QTest::addColumn<QString>("key");
  // True stands for opening with a profile, false for picking one in a form that may already hold
  // typed values.
  QTest::addColumn<bool>("force");
  QTest::addColumn<QStringList>("after");  // query, max MB, min duration
  QTest::newRow("opening with piano replaces everything")
      << "jazz"
      << "piano" << true << QStringList{"calm piano", "35", "20"};
  // Even when forced, custom has no query of its own to put in, so the typed one stays while the
  // numbers go back to 25 and 10.
  QTest::newRow("opening with custom keeps the query")
      << "jazz"
      << "custom" << true << QStringList{"jazz", "25", "10"};
  // Without force a typed query is kept, but the limits still follow the profile: 7 and 99 become
  // 35 and 20.
  QTest::newRow("picking ambient keeps a query")
      << "jazz"
      << "ambient" << false << QStringList{"jazz", "35", "20"};
  QTest::newRow("picking ambient fills a blank query")
      << "  "
      << "ambient" << false << QStringList{"ambient space", "35", "20"};
  // Picking custom leaves the form alone, so the odd starting values 7 and 99 must come through.
  QTest::newRow("picking custom changes nothing")
      << "jazz"
      << "custom" << false << QStringList{"jazz", "7", "99"};
}

void TestSearchRequest::profile_defaults() {
  QFETCH(QString, query);
  QFETCH(QString, key);
  QFETCH(bool, force);
  QFETCH(QStringList, after);
  // 7 and 99 match no profile's defaults in the table, so a field that was left untouched can be
  // told from one that was set.
  SearchForm form{query, "5", "7", "99", key};
  apply_profile_defaults_to(form, key, force);
  QCOMPARE((QStringList{form.query, form.max_mb, form.min_duration}), after);
}

void TestSearchRequest::new_tracks_are_counted_by_aliases() {
  const json::Document before = test::parse_json(R"({"records": [
      {"track_id": "a", "title": "A", "creator": "X", "page_url": "https://example.org/a"},
      {"track_id": "b", "title": "B", "creator": "Y"}]})");
  // After the run: "a" under a new id but the same page, "b" as it was, one new track.
  const json::Document after = test::parse_json(R"json({"records": [
      {"track_id": "a2", "title": "A (remaster)", "creator": "Z", "page_url": "https://example.org/a"},
      {"track_id": "b", "title": "B", "creator": "Y"},
      {"track_id": "c", "title": "C", "creator": "W", "page_url": "https://example.org/c"}]})json");
  // The functions under test take pointers to mutable records, hence the cast. The pointers lead
  // into the document, which must outlive every use of the list.
  const auto records_of = [](const json::Document& d) {
    std::vector<Record*> out;
    for (auto& r : const_cast<json::Value&>(d["records"]).GetArray()) out.push_back(&r);
    return out;
  };
  RecordKeys keys;
  // The known identities are collected from the state before the run; taken afterwards, they would
  // include the new track and nothing would count as fresh.
  const AliasSet known = catalog_identity_set(records_of(before), keys);
  // "a2" is known through its page address alone, as its id, title and creator all changed. "b" is
  // unchanged and only "c" is new: 1 fresh + 2 known = 3.
  const SearchCounts c = search_result_counts(known, records_of(after), keys);
  QCOMPARE(c.fresh, 1LL);
  QCOMPARE(c.known, 2LL);
  QCOMPARE(c.total, 3LL);
  // With no known identities, every record counts as fresh.
  const SearchCounts none = search_result_counts({}, records_of(after), keys);
  QCOMPARE(none.fresh, 3LL);
  QCOMPARE(none.known, 0LL);
}

void TestSearchRequest::summary_and_start_line() {
  // The counts are given as new, known and total. The minimum duration of 12.5 appears as 12,
  // without decimals.
  const QString summary = search_summary_text("en", {2, 5, 7}, 10, 12.5);
  QCOMPARE(summary, QString("Search completed.\n\nTarget: 10 new tracks from 12 s\nNew tracks: "
                            "2\nKnown in catalog: 5\n"
                            "Total in catalog: 7\n\nPlease confirm."));
  // Here 12.5 MB keeps its decimal and a whole 20 has none. An empty query shows as "-", so the
  // field is never blank.
  const SearchValues v{5, 12.5, "", 20, "piano"};
  QCOMPARE(search_start_line(v, "de"), QString("Neue Songs: 5    Max. MB pro Track: 12.5    Min. "
                                               "Dauer s: 20    Suchprofil: Piano/ruhig    "
                                               "Suchbegriff: -"));
}

// Every row is checked against a goal of 10 new tracks, 25 percent growth and 20 minutes. Several
// rows meet more than one condition at once to pin which reason wins: new tracks, growth, time,
// then exhausted.
void TestSearchRequest::goal_stop_checks_data() {
  QTest::addColumn<long long>("fresh");
  QTest::addColumn<double>("growth");
  QTest::addColumn<double>("remaining");
  QTest::addColumn<bool>("added_nothing");
  QTest::addColumn<GoalReason>("reason");
  QTest::newRow("first pass runs") << 0LL << 0.0 << 1.0 << false << GoalReason::none;
  // 10 tracks and 30 percent both reach the goal, and the tracks are reported.
  QTest::newRow("new tracks before growth")
      << 10LL << 30.0 << 5.0 << false << GoalReason::new_tracks;
  // Reaching a limit exactly is enough: growth of 25.0 counts, and it wins although no time
  // remains.
  QTest::newRow("growth before time") << 3LL << 25.0 << 0.0 << false << GoalReason::growth;
  // Time is up and the last run added nothing; the time is reported. The next row has time left,
  // so there the empty run is the reason.
  QTest::newRow("time") << 3LL << 1.0 << 0.0 << true << GoalReason::time;
  QTest::newRow("a run that added nothing") << 3LL << 1.0 << 4.0 << true << GoalReason::exhausted;
}

void TestSearchRequest::goal_stop_checks() {
  QFETCH(long long, fresh);
  QFETCH(double, growth);
  QFETCH(double, remaining);
  QFETCH(bool, added_nothing);
  QFETCH(GoalReason, reason);
  const GoalSettings goal{10, 25, 20};
  QCOMPARE(goal_stop_reason(goal, {fresh, growth, remaining, added_nothing}), reason);
}

void TestSearchRequest::goal_runs_and_texts() {
  // A run asks for what is still missing, but for at least 10: 10 - 3 = 7 is raised to 10, while
  // 30 - 3 = 27 stays.
  QCOMPARE(goal_batch(1, 0), 10LL);   // a goal of 1 still asks for 10 per run
  QCOMPARE(goal_batch(10, 3), 10LL);  // not 7
  QCOMPARE(goal_batch(30, 3), 27LL);
  // Minutes become seconds: 0.01 min is 0.6 s and is raised to 5, while 2 min gives 120.
  QCOMPARE(goal_run_timeout(0.01), 5.0);
  QCOMPARE(goal_run_timeout(2.0), 120.0);
  // 1.5 minutes used of 1.0 would leave -0.5; the result stops at 0, the value that ends the goal
  // search.
  QCOMPARE(goal_remaining_minutes(1.0, 1.5), 0.0);
  // A start size of 0 counts as 1, which avoids dividing by zero: (10 - 1) / 1 is 900 percent.
  QCOMPARE(goal_growth(0, 10), 900.0);  // the start size is at least one byte
  // A catalog that shrank reports no growth instead of -50 percent.
  QCOMPARE(goal_growth(1000, 500), 0.0);
  QCOMPARE(goal_growth(1000, 1250), 25.0);
  // 1.25 lies exactly between two one-decimal values, and the text expected below shows 1.2.
  const QString done = goal_done_text("de", GoalReason::exhausted, 2, {3, 4, 7}, 1.25);
  QVERIFY2(
      done.startsWith("Zielsuche beendet (" + text("de", "search_goal_reason_exhausted") + ")."),
      qPrintable(done));
  QVERIFY(
      done.contains("Suchlaeufe: 2\nNeue Titel: 3\nBekannte im Katalog: 4\nGesamt im Katalog: "
                    "7\nDatenzuwachs: 1.2%"));
  // Growth and time are rounded to one decimal: 2.26 gives 2.3 and 4.04 gives 4.0.
  QCOMPARE(goal_running_text("en", 3, 10, 2.26, 4.04),
           QString("Goal search running: 3/10 new, +2.3%, 4.0 min left."));
  const SearchValues v{5, 25, "calm piano", 20, "piano"};
  // The log functions take no language, so their wording is the same whatever language the window
  // uses.
  QCOMPARE(goal_start_log(v, {10, 25, 20}),
           QString("Zielsuche startet: profile=piano query=calm piano desired_new=10 growth=25.0 "
                   "max_minutes=20.0"));
  // The timeout is cut to whole seconds: 299.7 is logged as 299, not 300.
  QCOMPARE(goal_run_log(2, v, 120, 299.7),
           QString("Zielsuche Lauf 2: profile=piano query=calm piano target=120 max_mb=25.0 "
                   "min_duration=20.0 timeout=299s"));
}

void TestSearchRequest::goal_values_have_lower_limits() {
  // Like the search form, this one raises low values instead of refusing them: 0 tracks to 1, 0,05
  // percent to 0.1 and half a minute to 1. Comma and point both work.
  const auto goal = goal_values({"0", "0,05", "0.5"});
  QVERIFY(goal);
  QCOMPARE(goal->new_tracks, 1LL);
  QCOMPARE(goal->growth_percent, 0.1);
  QCOMPARE(goal->max_minutes, 1.0);
  // A fraction of a track or an empty field has no sensible limit to be raised to, so the whole
  // form is refused.
  QVERIFY(!goal_values({"1.5", "25", "20"}));
  QVERIFY(!goal_values({"1", "", "20"}));
  SettingsStore settings;
  // An empty store gives the default texts, so the form is filled before anything was ever saved.
  const GoalForm defaults = goal_form_from_settings(settings);
  QCOMPARE((QStringList{defaults.new_tracks, defaults.growth_percent, defaults.max_minutes}),
           (QStringList{"10", "25", "20"}));
  // Stored as numbers and read back as texts: 7 comes back as "7" without a decimal, and 12.5
  // keeps its own.
  store_goal_values(settings, {3, 12.5, 7});
  const GoalForm back = goal_form_from_settings(settings);
  QCOMPARE((QStringList{back.new_tracks, back.growth_percent, back.max_minutes}),
           (QStringList{"3", "12.5", "7"}));
}

QTEST_GUILESS_MAIN(TestSearchRequest)
#include "test_search_request.moc"
