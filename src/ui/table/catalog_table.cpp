// The main table in the window: filter, sort, refresh, selection, details.
#include "ui/table/catalog_table.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <unordered_set>

#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/paths.h"
#include "core/scoring/quality_profiles.h"
#include "core/scoring/track_hints.h"
#include "core/table/columns.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/music_library_app.h"

namespace sonvale {

namespace {

// The length is passed along, so a null byte inside the text does not cut it short.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The position is the combo box index: these keys must stay in the order in which
// `configure_curation_filter_combo` adds its items. Index 2, for example, is "reject".
const char* const kCurationFilterKeys[] = {"all", "favorite", "reject", "neutral"};
// The one column whose cells show a record's curation mark.
constexpr std::string_view kCurationColumn = "curation_status";

// Qt's arrow on the heading of the sort column, pointing the way it sorts.
void show_sort_indicator(QTableView& view, const std::string& sort_key, bool reverse) {
  // A key without a column leaves the arrow where it was.
  const auto column = column_index(sort_key);
  if (!column) return;
  view.horizontalHeader()->setSortIndicatorShown(true);
  view.horizontalHeader()->setSortIndicator(*column,
                                            reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

}  // namespace

// The window is the QObject parent and so deletes this object. The session and the window are
// borrowed and must outlive it.
CatalogTable::CatalogTable(MusicLibraryApp& window, Session& session, MainWindowWidgets& widgets)
    : QObject(&window), app_(window), session_(&session), ui_(widgets) {}

QString CatalogTable::t(std::string_view key) const { return session_->t(key); }
void CatalogTable::set_status(const QString& text) { app_.set_status(text); }
Dialogs& CatalogTable::dialogs() { return app_.dialogs(); }

// Loads the table's state before the first filter run. It changes state only; the rows appear once
// `apply_filter` runs.
void CatalogTable::init_state_from_settings() {
  table_.quality_profile_key = std::string(
      sonvale::quality_profile_key(session_->settings().map()));  // unknown keys: "general"
  table_.sort_key =
      setting_text(session_->settings().map(), settings_keys::sort_key, QStringLiteral("title"))
          .toStdString();
  // A saved key that is not a column falls back to the title, so the sort and the heading arrow
  // have a real column to work with.
  if (!is_column_key(table_.sort_key)) table_.sort_key = "title";
  table_.sort_reverse =
      setting_bool(session_->settings().map(), settings_keys::sort_reverse, false);
  table_.curation_filter_key = setting_text(session_->settings().map(),
                                            settings_keys::curation_filter, QStringLiteral("all"))
                                   .toStdString();
  table_.column_widths.clear();
  if (const json::Value* widths =
          json::member(session_->settings().map(), settings_keys::column_widths);
      widths && widths->IsObject()) {
    for (const auto& m : widths->GetObject()) {
      const std::string key(m.name.GetString(), m.name.GetStringLength());
      // The value is tested as text, so one check covers the different JSON types: "-5" and "12.5"
      // each hold a character that is not a digit and are passed over, as is an empty text.
      const std::string value = python_str(&m.value);
      const bool digits =
          !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
      // Cutting to six digits keeps std::stoi from throwing on a huge number: the largest result
      // is 999999, and "12345678" becomes 123456. Entries for unknown columns are dropped.
      if (is_column_key(key) && digits && !m.value.IsBool())
        table_.column_widths[key] = std::stoi(value.substr(0, 6));
    }
  }
}

// Made afresh for each pass, so the next one sees a changed language, profile or threshold. The
// curation marks, record keys and file cache go in as pointers and must outlive the context, so
// use it within the call that makes it. `files` lets the cells of one pass share their file
// checks.
TableContext CatalogTable::table_context(FileExistenceCache* files) const {
  return TableContext::make(session_->lang(), table_.quality_profile_key,
                            QualityThresholds::from_settings(session_->settings().map()),
                            paths()->ROOT, &session_->curation(), &session_->record_keys(), files);
}

// Builds a whole context for a single cell. A loop over many cells should make one context and
// call the free function instead.
QString CatalogTable::table_value(const Record& record, std::string_view key) const {
  return sonvale::table_value(record, key, table_context());
}

void CatalogTable::build_search_index() {
  // The old texts go first: nothing filters while the new ones are made, and both at once
  // would raise the program's peak by a whole index.
  table_.search_index = SearchIndex();
  table_.search_index = sonvale::build_search_index(session_->records(), table_context());
}

void CatalogTable::rebuild_search_index_action() {
  // The records are enriched before the index is built, so its texts come from the records as they
  // stand afterwards.
  app_.enrich_runtime_fields();
  build_search_index();
  const QString message = text_filled(session_->lang(), "search_index_message",
                                      {{"count", qint64(table_.search_index.size()), 0}});
  set_status(message);
  append_app_log(message);
  dialogs().show_info(t("rebuild_search_index"), message);
}

// The one path from a changed filter or sort to the screen: sort if needed, filter into
// `visible_records`, then refresh the model, the details and the status. A missing filter entry
// counts as an empty search.
void CatalogTable::apply_filter() {
  sort_records();
  // The sort is stable and the filter keeps order, so filtering the sorted catalog gives the
  // filtered rows in sorted order without a sort per keystroke.
  FileExistenceCache files;
  table_.visible_records = filter_records(table_.sorted_records, table_.search_index,
                                          ui_.filter_entry ? ui_.filter_entry->text() : QString(),
                                          table_.curation_filter_key, table_context(&files));
  refresh_tree();
}

// The text is saved at each change, then the rows are filtered again.
void CatalogTable::on_search_filter_changed() {
  session().settings().set_text(settings_keys::search_filter, ui_.filter_entry->text());
  apply_filter();
}

// Clearing first lets this run again, for new labels, without doubling the items.
void CatalogTable::configure_curation_filter_combo() {
  if (!ui_.curation_filter_combo) return;
  ui_.curation_filter_combo->clear();
  ui_.curation_filter_combo->addItem(t("curation_all"));
  ui_.curation_filter_combo->addItem(QStringLiteral("\u2605 ") + t("curation_favorite_filter"));
  ui_.curation_filter_combo->addItem(QStringLiteral("\u2715 ") + t("curation_reject_filter"));
  ui_.curation_filter_combo->addItem(QStringLiteral("\u25cb ") + t("curation_neutral_filter"));
  int current = 0;
  // Turns the saved key into its index: "favorite" gives 1, and a key not in the list leaves the
  // first item chosen.
  for (int i = 0; i < 4; ++i)
    if (table_.curation_filter_key == kCurationFilterKeys[i]) current = i;
  ui_.curation_filter_combo->setCurrentIndex(current);
}

// Qt reports -1 when a combo box has no current item; that becomes "all" and index 0. Setting the
// index it already has sends no further signal, so this does not call itself in a loop.
void CatalogTable::on_curation_filter_changed(int index) {
  table_.curation_filter_key = index >= 0 && index < 4 ? kCurationFilterKeys[index] : "all";
  ui_.curation_filter_combo->setCurrentIndex(std::max(0, std::min(index, 3)));
  session().settings().set_text(settings_keys::curation_filter,
                                QString::fromStdString(table_.curation_filter_key));
  apply_filter();
}

// Keeps all records in the order of the sort column; sorted again only when that order may
// have changed. An order that depends on which files exist is made again at every refresh.
void CatalogTable::sort_records() {
  if (table_.sorted_records_valid && !sort_key_depends_on_files(table_.sort_key)) return;
  // The cache lives for one sort, so a file that appears or goes away is noticed by the next one.
  FileExistenceCache files;
  // Starts from the catalog's own order and not from the last sorted list, so records with equal
  // keys do not inherit their places from an earlier sort column.
  table_.sorted_records = session_->records();
  // The keys worked out here are kept in `sort_keys` for later sorts. Whoever changes a cell must
  // therefore forget its key, as `records_changed` does, or the old value would still decide the
  // row's place.
  sort_table_records(table_.sorted_records, table_.sort_key, table_.sort_reverse,
                     table_context(&files), &table_.sort_keys);
  table_.sorted_records_valid = true;
}

// A change of marks moves rows only when the table is sorted by the curation column; the other
// columns' keys and the sorted order stay, so the refilter that follows needs no sort.
void CatalogTable::records_changed(const std::vector<Record*>& affected, ChangedFields what) {
  if (what == ChangedFields::Curation) {
    // One question to the store spares the loop when no curation keys are held.
    if (table_.sort_keys.holds(kCurationColumn))
      for (Record* r : affected) table_.sort_keys.forget(r, kCurationColumn);
    if (table_.sort_key == kCurationColumn) table_.sorted_records_valid = false;
  } else {
    // With another kind of change, many of a record's columns may differ, so its keys all go and
    // the order has to be made again.
    for (Record* r : affected) table_.sort_keys.forget(r);
    table_.sorted_records_valid = false;
  }
  // The model hears of the change after the stale keys are gone. Nothing is sorted or filtered
  // here; a caller that needs the rows moved runs the filter afterwards.
  if (ui_.table_model) ui_.table_model->records_changed(affected);
}

// Tells whether the rows shown would stay the same after a change to `affected`, so that a full
// refilter can be spared. The affected records now shown must be exactly those that pass the
// filter. If A and B are shown and A, B and C pass, two is not three and the answer is false; if B
// is shown but no longer passes, it is false at once.
bool CatalogTable::rows_still_match(const std::vector<Record*>& affected) const {
  // With the order out of date the rows may have to move, whatever the filter says.
  if (!table_.sorted_records_valid) return false;
  FileExistenceCache files;
  const std::vector<Record*> passing = filter_records(
      affected, table_.search_index, ui_.filter_entry ? ui_.filter_entry->text() : QString(),
      table_.curation_filter_key, table_context(&files));
  // Sets keep this to one pass over the rows shown, and count a record listed twice in `affected`
  // once.
  const std::unordered_set<const Record*> passes(passing.begin(), passing.end());
  const std::unordered_set<const Record*> changed(affected.begin(), affected.end());
  std::size_t shown = 0;
  for (const Record* r : table_.visible_records) {
    if (!changed.count(r)) continue;
    if (!passes.count(r)) return false;
    ++shown;
  }
  return shown == passes.size();
}

// The identity is updated before the alias lookup, so the lookup runs on the session's updated
// state. Records sharing an alias with this one are treated as changed too.
void CatalogTable::record_changed(Record* record) {
  session_->identity_changed(record);
  records_changed(session_->records_sharing_aliases({record}));
}

// For changes that may touch the cells of the whole catalog: all kept keys go, and the next
// `apply_filter` sorts from scratch.
void CatalogTable::cells_changed() {
  table_.sort_keys.clear();
  table_.sorted_records_valid = false;
}

// With a valid order, no curation filter and no search text, all records are shown whatever their
// marks, so there is nothing to redo. A search of blanks alone counts as no text.
void CatalogTable::refilter_after_marks() {
  const bool text = ui_.filter_entry && !ui_.filter_entry->text().trimmed().isEmpty();
  if (table_.sorted_records_valid && table_.curation_filter_key == "all" && !text) return;
  apply_filter();
}

// Drops the keys of columns whose text follows the language and keeps the others. The order is
// given up only if the table is sorted by such a column; the new sort waits for the next
// `apply_filter`.
void CatalogTable::labels_changed() {
  table_.sort_keys.forget_language_columns();
  if (column_follows_language(table_.sort_key)) table_.sorted_records_valid = false;
}

// Choosing the present sort column flips its direction, and another column starts ascending. Title
// ascending, then title again, gives descending; going to another column and back to title gives
// ascending.
void CatalogTable::sort_by(const std::string& key) {
  if (key == table_.sort_key) {
    table_.sort_reverse = !table_.sort_reverse;
  } else {
    table_.sort_key = key;
    table_.sort_reverse = false;
  }
  // The sorted list is kept in its final direction, so a mere flip needs a new sort as well.
  table_.sorted_records_valid = false;
  set_setting_text(session_->settings().map(), settings_keys::sort_key,
                   QString::fromStdString(table_.sort_key));
  session().settings().set_flag(settings_keys::sort_reverse, table_.sort_reverse);
  apply_filter();
  // Comes after `apply_filter`, whose refresh writes the count of visible rows to the status and
  // would otherwise replace this message.
  set_status(text_filled(session_->lang(), "sorted",
                         {{"key", column_label(session_->lang(), table_.sort_key)},
                          {"direction", table_.sort_reverse ? t("descending") : t("ascending")}}));
}

// Expects `visible_records` to be up to date: it shows them and does not filter. Without a model
// it does nothing, so the state may change before the table is built.
void CatalogTable::refresh_tree() {
  if (!ui_.table_model) return;
  ui_.table_model->refresh();
  show_sort_indicator(*ui_.tree, table_.sort_key, table_.sort_reverse);
  // New rows drop the selection without a signal: the details follow it here.
  update_details();
  apply_column_visibility();
  set_status(text_filled(session_->lang(), "visible",
                         {{"visible", qint64(table_.visible_records.size()), 0},
                          {"total", qint64(session_->records().size()), 0}}));
}

// The id is a row number written as text, an index into `visible_records`, so it holds until the
// next filter or sort. "abc", "-1" or a number past the last row gives null.
Record* CatalogTable::record_for_item(const QString& row_id) const {
  bool ok = false;
  const int row = row_id.toInt(&ok);
  if (!ok || row < 0 || row >= int(table_.visible_records.size())) return nullptr;
  return table_.visible_records[std::size_t(row)];
}

// The rows the selection's ranges cover, read in one pass: the selection model's own list of
// selected rows tests every row against every range, which takes seconds for 10 000 rows
// selected apart. The table selects whole rows only.
std::vector<Record*> CatalogTable::selected_records() const {
  std::vector<Record*> out;
  if (!ui_.tree || !ui_.tree->selectionModel()) return out;
  // One flag for each visible row, so overlapping ranges count a row once and the result comes in
  // table order, not in the order of selection. Ranges 5 to 6 and 2 to 3 give rows 2, 3, 5 and 6.
  std::vector<char> selected(table_.visible_records.size(), 0);
  for (const QItemSelectionRange& range : ui_.tree->selectionModel()->selection())
    for (int row = std::max(0, range.top()); row <= range.bottom() && row < int(selected.size());
         ++row)
      selected[std::size_t(row)] = 1;
  for (std::size_t row = 0; row < selected.size(); ++row)
    if (selected[row]) out.push_back(table_.visible_records[row]);
  return out;
}

// The first selected row's record, without listing thousands of selected rows.
Record* CatalogTable::selected_record() const {
  if (!ui_.tree || !ui_.tree->selectionModel()) return nullptr;
  // The smallest top among the ranges is the first selected row, since the ranges come in no fixed
  // order: tops 8 and 3 give row 3. A range starting past the visible rows is skipped.
  int first = -1;
  for (const QItemSelectionRange& range : ui_.tree->selectionModel()->selection()) {
    const int top = std::max(0, range.top());
    if (top <= range.bottom() && top < int(table_.visible_records.size()) &&
        (first < 0 || top < first))
      first = top;
  }
  return first < 0 ? nullptr : table_.visible_records[std::size_t(first)];
}

// What a command works on: the selection, else the rows shown, else the whole catalog. A caller
// must expect the last case also when the filter matches nothing, and the list is empty only if
// the catalog is.
std::vector<Record*> CatalogTable::action_records() const {
  auto selected = selected_records();
  if (!selected.empty()) return selected;
  if (!table_.visible_records.empty()) return table_.visible_records;
  return session_->records();
}

// Compares identities and not addresses, so a copy of a record finds its row too. It walks the
// rows shown and returns the first match, or -1 if the filter hides the record.
int CatalogTable::visible_index_for_record(const Record& record) const {
  const std::string& id = session_->record_keys().identity(&record);
  for (std::size_t i = 0; i < table_.visible_records.size(); ++i)
    if (session_->record_keys().identity(table_.visible_records[i]) == id) return int(i);
  return -1;
}

void CatalogTable::select_record_in_tree(const Record& record) {
  const int row = visible_index_for_record(record);
  if (row < 0) return;
  ui_.tree->selectionModel()->select(
      ui_.table_model->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ui_.tree->setCurrentIndex(ui_.table_model->index(row, 0));
  ui_.tree->scrollTo(ui_.table_model->index(row, 0));
  ui_.tree->setFocus();
  // Called directly because selecting a row that is already selected sends no change signal.
  update_details();
}

namespace {

// Sorting must come first, since std::unique drops only neighbours that are equal: 4, 2, 4 becomes
// 2, 4. The binary searches below rely on the order as well.
void sort_unique(std::vector<int>& rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

}  // namespace

// The rows come from the identity index (each key's records, then their rows), so the cost
// follows the number of keys, not the number of rows shown.
void CatalogTable::select_records_by_keys(const std::vector<std::string>& keys,
                                          const std::string& focus_key) {
  CatalogTableModel* model = ui_.table_model;
  if (!model || !ui_.tree) return;
  std::vector<int> rows;
  rows.reserve(keys.size());
  // One key may lead to several records and two keys to the same one, so rows can repeat until
  // `sort_unique`. A negative row means the record is not shown now.
  for (const std::string& key : keys)
    for (const Record* r : session_->records_with_alias(key))
      if (const int row = model->row_of(r); row >= 0) rows.push_back(row);
  // With none of the records shown, the present selection is left as it is.
  if (rows.empty()) return;
  sort_unique(rows);
  // The cursor goes to the first selected row holding `focus_key`, else the first selected.
  int focus_row = -1;
  if (!focus_key.empty())
    for (const Record* r : session_->records_with_alias(focus_key))
      if (const int row = model->row_of(r); row >= 0 &&
                                            std::binary_search(rows.begin(), rows.end(), row) &&
                                            (focus_row < 0 || row < focus_row))
        focus_row = row;
  select_rows(rows, focus_row >= 0 ? focus_row : rows.front());
}

// The same as selecting by keys, but for records already at hand; those hidden by the filter are
// skipped.
void CatalogTable::select_records(const std::vector<Record*>& records, const Record* focus) {
  CatalogTableModel* model = ui_.table_model;
  if (!model || !ui_.tree) return;
  std::vector<int> rows;
  rows.reserve(records.size());
  for (const Record* r : records)
    if (const int row = model->row_of(r); row >= 0) rows.push_back(row);
  if (rows.empty()) return;
  sort_unique(rows);
  // No focus, or one that is not shown, gives -1, which cannot be among the rows, so the cursor
  // falls back to the first selected row. The same happens to a shown focus that is not in the
  // selection.
  const int focus_row = focus ? model->row_of(focus) : -1;
  select_rows(rows,
              std::binary_search(rows.begin(), rows.end(), focus_row) ? focus_row : rows.front());
}

// Cleared first, then one plain Select of whole-width ranges: Qt compares a selection with
// the one it replaces range by range, and expands row ranges one by one against the others.
// After a mark the rows selected are mostly those selected already; seeing that costs a pass
// over the ranges, making them again thousands of Qt's indexes.
void CatalogTable::select_rows(const std::vector<int>& rows, int focus_row) {
  // Needs an existing tree and model, and `rows` not empty, sorted and without repeats, as both
  // callers ensure.
  CatalogTableModel& model = *ui_.table_model;
  QItemSelectionModel& selection = *ui_.tree->selectionModel();
  const bool same = model.is_rows_selection(selection.selection(), rows);
  if (!same) {
    selection.clearSelection();
    selection.select(model.rows_selection(rows), QItemSelectionModel::Select);
  }
  const QModelIndex focus = model.index(focus_row, 0);
  // NoUpdate moves the cursor and leaves the selection alone; the other flags could reduce it to
  // the focus row.
  selection.setCurrentIndex(focus, QItemSelectionModel::NoUpdate);
  ui_.tree->scrollTo(focus);
  // A new selection updated the details already (selectionChanged); the same one shows what
  // changed in its records here.
  if (same) update_details();
}

void CatalogTable::select_all_visible() {
  if (!ui_.tree || ui_.table_model->rowCount() == 0) return;
  ui_.tree->selectAll();
  set_status(text_filled(session_->lang(), "select_all", {{"count", ui_.table_model->rowCount()}}));
}

// Shows the first selected record when several are selected. The old rows go first, so without a
// selection the panel ends up empty.
void CatalogTable::update_details() {
  if (!ui_.details) return;
  ui_.details->clear();
  const Record* r = selected_record();
  if (!r) return;
  const TableContext ctx = table_context();
  QualityContext q;
  q.lang = session_->lang();
  q.profile_key = table_.quality_profile_key;
  q.thresholds = ctx.thresholds;
  q.root = paths()->ROOT;
  // Each of these results feeds two rows, a label and its reason, so they are worked out once here
  // and `value` picks from them.
  const QualitySignal quality = quality_info(*r, q);
  const LicenseRisk risk = license_risk_info(*r, session_->lang(), ctx.license_labels);
  const TrackHint structure = track_structure_info(*r, session_->lang());
  const TrackHint loudness = loudness_info(*r, session_->lang());
  const auto value = [&](std::string_view field) -> QString {
    if (field == "quality_signal") return quality.label;
    if (field == "quality_reason") return quality.reason;
    if (field == "license_risk") return risk.label;
    if (field == "license_risk_reason") return risk.reason;
    if (field == "track_structure") return structure.label;
    if (field == "track_structure_reason") return structure.reason;
    if (field == "loudness_hint") return loudness.label;
    if (field == "loudness_reason") return loudness.reason;
    // Fields not named above are read straight from the record.
    return qs(record_value(*r, field));
  };
  // The order here is the order on screen, and the names are shown as they stand in the left
  // column. A new computed field needs a line in `value` too, else it is looked up in the record.
  static const char* const rows[] = {"title",
                                     "added_at",
                                     "creator",
                                     "music_direction",
                                     "music_direction_reason",
                                     "quality_signal",
                                     "quality_score",
                                     "quality_reason",
                                     "quality_explanation",
                                     "audio_fingerprint",
                                     "fingerprint_method",
                                     "fingerprint_group",
                                     "duration",
                                     "source",
                                     "license",
                                     "license_risk",
                                     "license_risk_reason",
                                     "license_notice",
                                     "track_structure",
                                     "track_structure_reason",
                                     "loudness_hint",
                                     "loudness_reason",
                                     "keywords",
                                     "playback_fit_reason",
                                     "local_path",
                                     "page_url",
                                     "video_cli"};
  QList<QTreeWidgetItem*> items;
  for (const char* field : rows)
    items << new QTreeWidgetItem({QString::fromLatin1(field), value(field)});
  ui_.details->addTopLevelItems(items);
}

// The title falls back step by step: the record's own, then the file name, then "-". With no title
// and the path "/music/a.mp3" the label and the window heading show "a.mp3". A null record puts
// both back to their idle text, and `path` is then not used.
void MusicLibraryApp::update_current_file(const Record* record, const QString& path) {
  if (!record) {
    ui_.current_file_label->setText(t("current_file_none"));
    setWindowTitle(APP_NAME);
    return;
  }
  QString title = qs(record_value(*record, "title"));
  if (title.isEmpty()) title = QFileInfo(path).fileName();
  if (title.isEmpty()) title = QStringLiteral("-");
  ui_.current_file_label->setText(
      text_filled(session_->lang(), "current_file", {{"title", title}}));
  setWindowTitle(APP_NAME + QStringLiteral(" - ") + title);
}

void CatalogTable::show_row_color_legend() {
  dialogs().show_info(t("row_color_legend"), t("row_color_legend_text"));
}

}  // namespace sonvale
