// The pointer on the main table: the link columns, the hover cursor and texts, the curation
// cell as a click target and the row menu.
#include "ui/table/tree_links.h"

#include <QEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>

#include "core/catalog/local_file_resolution.h"
#include "core/foundation/paths.h"
#include "core/scoring/license_risk.h"
#include "core/table/columns.h"
#include "platform/platform.h"
#include "ui/catalog/curation_controller.h"
#include "ui/table/catalog_table_model.h"
#include "ui/ui_shell/music_library_app.h"
#include "ui/ui_shell/tooltip.h"

namespace sonvale {

namespace {

// Turns pointer events on the main table into tooltips, opened links, curation steps and the row
// menu. TreePointer filters the events of the viewport and passes positions to CatalogTable, which
// finds the column key and the record under each and acts on the pair. Work started by a click or
// a menu entry runs later and finds its records again by identity, because a reload can invalidate
// the pointers. Local links go through resolve_local, which can change the record's path and the
// catalog, even when the pointer merely rests on the cell.
constexpr int kClickDelayMs = 10;  // lets the table's own click handling (selection) finish first

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Watches the table's viewport: motion, clicks and leaving. The window's handler runs first;
// the table's own handling follows for everything but the right button.
class TreePointer : public QObject {
 public:
  // The viewport is the parent and deletes this object. The tooltip is a member, so the pointer
  // published in widgets() is valid only as long as this object lives.
  TreePointer(MusicLibraryApp& app, QWidget* viewport)
      : QObject(viewport), app_(app), tooltip_(viewport) {
    app.widgets().tree_tooltip = &tooltip_;
  }
  ~TreePointer() override {
    // Cleared only if it still points at this tooltip, so that one published later by another
    // object is kept.
    if (app_.widgets().tree_tooltip == &tooltip_) app_.widgets().tree_tooltip = nullptr;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        app_.table().on_tree_motion(e->position().toPoint(), e->globalPosition().toPoint());
        return false;
      }
      case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        // The event still travels on to the table afterwards, so the selection has not changed yet
        // when on_tree_left_click runs. This is why that function delays its work.
        if (e->button() == Qt::LeftButton) app_.table().on_tree_left_click(e->position().toPoint());
        if (e->button() != Qt::RightButton) return false;
        app_.table().on_tree_right_click(e->position().toPoint(), e->globalPosition().toPoint());
        return true;  // the selection is the row menu's business
      }
      case QEvent::MouseButtonDblClick: {
        // The second of two quick presses comes as a double click: on the curation cell it
        // is one more step, and it plays nothing.
        const auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        // A position outside the columns gives an empty optional, which is unequal to the key, so
        // such a double click goes on to the table as well.
        if (e->button() != Qt::LeftButton ||
            app_.table().tree_display_column(pos) != "curation_status")
          return false;
        app_.table().on_tree_left_click(pos);
        return true;
      }
      // No further motion arrives once the pointer has left or the table is hidden, so the tooltip
      // and the hand cursor have to be removed here.
      case QEvent::Leave:
      case QEvent::Hide:
        tooltip_.hide();
        if (auto* viewport = qobject_cast<QWidget*>(parent())) viewport->unsetCursor();
        return false;
      default:
        return false;
    }
  }

 private:
  MusicLibraryApp& app_;
  ToolTip tooltip_;
};

// A path of nothing but spaces counts as none.
bool has_local_path(const Record& r) {
  return !QString::fromStdString(record_value(r, "local_path")).trimmed().isEmpty();
}

QString trimmed_page_url(const Record& r) { return qs(record_value(r, "page_url")).trimmed(); }

// Resolves the record's file on the event loop; a variant found is adopted and written to the
// catalog, and the table takes the record's new path.
QString resolve_local(MusicLibraryApp& app, Record& r) {
  // Adopting a path needs the document's allocator. Without a document the path is only looked up,
  // and the record stays as it is.
  if (!app.session().catalog().document) return local_track_path(r);
  const std::string before = record_value(r, "local_path");
  CatalogStore store;
  const QString path = resolve_and_adopt_local_path(
      r, paths()->ROOT, app.session().catalog().document->GetAllocator(), store);
  // Reported only if the stored path really changed, so moving the pointer over a file already in
  // place does not refresh the row.
  if (record_value(r, "local_path") != before) app.table().record_changed(&r);
  return path;
}

void show_missing_audio(MusicLibraryApp& app, const QString& path) {
  app.dialogs().show_error(app.t("audio"), app.t("missing_audio") + QStringLiteral(":\n") + path);
}

}  // namespace

// Takes a position in the viewport. columnAt gives the logical column, which is also the index
// into COLUMNS, or -1 beyond the last column.
std::optional<std::string> CatalogTable::tree_display_column(const QPoint& pos) const {
  if (!ui_.tree) return std::nullopt;
  const int column = ui_.tree->columnAt(pos.x());
  if (column < 0 || column >= int(COLUMNS.size()) || ui_.tree->isColumnHidden(column))
    return std::nullopt;
  return std::string(COLUMNS[std::size_t(column)].key);
}

Record* CatalogTable::tree_record_at(const QPoint& pos) const {
  if (!ui_.tree) return nullptr;
  const int row = ui_.tree->rowAt(pos.y());
  // The item name of a record is its row number as text: row 7 is looked up as "7". Below the last
  // row rowAt gives -1, and there is no record.
  return row < 0 ? nullptr : record_for_item(QString::number(row));
}

// Gives a link only for a filled local_path or page_url cell. The local address is made from the
// resolved path without checking that the file exists; open_tree_link does that.
std::optional<TreeLink> CatalogTable::tree_link_info(const QPoint& pos) {
  const auto column = tree_display_column(pos);
  Record* r = tree_record_at(pos);
  if (!column || !r) return std::nullopt;
  if (*column == "local_path" && has_local_path(*r))
    return TreeLink{*column, r, file_url(resolve_local(app_, *r))};
  if (*column == "page_url") {
    const QString url = trimmed_page_url(*r);
    if (!url.isEmpty()) return TreeLink{*column, r, url};
  }
  return std::nullopt;
}

void CatalogTable::on_tree_motion(const QPoint& pos, const QPoint& global_pos) {
  const auto column = tree_display_column(pos);
  Record* r = tree_record_at(pos);
  bool hand = false;
  QString tip;
  if (column && r) {
    if (*column == "local_path" || *column == "page_url") {
      // The hand cursor appears only where there is an address to open, so an empty link cell
      // looks like ordinary text. The curation cell is a click target for every record and gets
      // the hand without such a test.
      if (const auto link = tree_link_info(pos)) {
        hand = true;
        tip = text_filled(session_->lang(),
                          *column == "local_path" ? "link_tooltip_local" : "link_tooltip_url",
                          {{"url", link->address}});
      }
    } else if (*column == "license_risk") {
      tip = license_risk_info(*r, session_->lang()).reason;
    } else if (*column == "added_at") {
      tip = qs(normalize_timestamp(json::member(*r, "added_at")));
    } else if (*column == "curation_status") {
      hand = true;
      tip = t("curation_hover_favorite") + QLatin1Char('\n') + t("curation_hover_reject") +
            QLatin1Char('\n') + t("curation_hover_neutral");
    }
  }
  if (hand)
    ui_.tree->viewport()->setCursor(Qt::PointingHandCursor);
  else
    ui_.tree->viewport()->unsetCursor();
  if (ui_.tree_tooltip) ui_.tree_tooltip->show(tip, global_pos.x(), global_pos.y());
}

void CatalogTable::on_tree_left_click(const QPoint& pos) {
  const auto column = tree_display_column(pos);
  Record* r = tree_record_at(pos);
  if (!column || !r) return;
  // The record is found again by identity when the call runs: a reload may come in between.
  if (*column == "curation_status") {
    // The timer keeps the identity as a string of its own, and nothing happens if no record has it
    // any more. With this as the context object, the call is dropped if the table is destroyed
    // first.
    const std::string identity = session_->record_keys().identity(r);
    QTimer::singleShot(kClickDelayMs, this, [this, identity] {
      if (Record* live = session_->record_by_identity(identity))
        app_.curation_controller().cycle_curation_record(live);
    });
    return;
  }
  if (const auto link = tree_link_info(pos)) {
    const std::string identity = session_->record_keys().identity(link->record);
    // The link is copied into the timer because the local one is gone by then, and mutable allows
    // its record to be replaced. If the record has vanished the pointer becomes null: a local link
    // then does nothing, while a page address still opens.
    QTimer::singleShot(kClickDelayMs, this, [this, identity, link = *link]() mutable {
      link.record = session_->record_by_identity(identity);
      open_tree_link(link);
    });
  }
}

void CatalogTable::open_tree_link(const TreeLink& link) {
  QString address = link.address;
  if (link.column == "local_path") {
    if (!link.record) return;
    // Resolved once more at the moment of opening, so the address from the click is not used for
    // local files. If there is no file at the path, an error is shown and nothing is opened.
    const QString path = resolve_local(app_, *link.record);
    if (!QFileInfo(path).isFile()) {
      show_missing_audio(app_, path);
      return;
    }
    address = file_url(path);
  }
  platform::open_url(address);
  set_status(address);
}

void CatalogTable::on_tree_right_click(const QPoint& pos, const QPoint& global_pos) {
  const int row = ui_.tree->rowAt(pos.y());
  if (row >= 0) {
    const QModelIndex index = ui_.table_model->index(row, 0);
    // A right click inside the selection keeps it, so with five rows selected the menu acts on all
    // five. On a row outside, that row alone becomes the selection. Below the last row the
    // selection stays, and the menu opens for it.
    if (!ui_.tree->selectionModel()->isRowSelected(row, QModelIndex()))
      ui_.tree->selectionModel()->select(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current cell without touching the selection settled above.
    ui_.tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    ui_.tree->setFocus();
  }
  const std::vector<Record*> selected = selected_records();
  if (selected.empty()) return;
  QMenu* menu = build_row_menu(selected);
  // popup returns at once, unlike exec, so the menu has to live on the heap and delete itself when
  // closed.
  menu->popup(global_pos);
}

QMenu* CatalogTable::build_row_menu(const std::vector<Record*>& list) {
  // Deleted through the event loop, so a menu that is still handling an event is not destroyed
  // under it.
  if (ui_.row_menu) ui_.row_menu->deleteLater();
  auto* menu = new QMenu(ui_.tree);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  ui_.row_menu = menu;
  std::vector<std::string> identities;
  for (Record* r : list) identities.push_back(session_->record_keys().identity(r));
  // The entries act on the records as they are when chosen.
  const auto live = [this, identities] {
    std::vector<Record*> out;
    for (const std::string& id : identities)
      if (Record* r = session_->record_by_identity(id)) out.push_back(r);
    return out;
  };
  QAction* heading = menu->addAction(t("row_actions") + QStringLiteral(" (%1)").arg(list.size()));
  heading->setEnabled(false);
  menu->addSeparator();
  const std::pair<std::string_view, std::string_view> marks[] = {
      {kFavorite, text_key("curate_favorite")},
      {kReject, text_key("curate_reject")},
      {kNeutral, text_key("curate_neutral")}};
  for (const auto& [status, label] : marks)
    menu->addAction(
        curation_symbol(status) + QLatin1Char(' ') + t(label), this,
        [this, live, status] { app_.curation_controller().set_curation_records(live(), status); });
  menu->addSeparator();
  // Opening a link makes sense for one record at a time, so these entries are missing when several
  // are selected.
  if (list.size() == 1) {
    menu->addAction(t("open_local_link"), this, [this, live] {
      const auto found = live();
      if (!found.empty()) open_record_local(found.front());
    });
    menu->addAction(t("open_url_link"), this, [this, live] {
      const auto found = live();
      if (!found.empty()) open_record_url(found.front());
    });
  }
  menu->addSeparator();
  // The shared actions of the commands: enabled exactly when their command is built.
  const auto command_entry = [&](std::string_view label, CommandId command) {
    QAction* a = app_.command_registry().action(command);
    a->setText(t(label));
    menu->addAction(a);
  };
  command_entry(text_key("delete_entries"), CommandId::delete_selected_records_prompt);
  menu->addSeparator();
  command_entry(text_key("compress_selected"), CommandId::compress_selected_records);
  command_entry(text_key("recompress_original"), CommandId::recompress_selected_from_original);
  return menu;
}

void CatalogTable::open_record_local(Record* record) {
  if (!record) return;
  const QString path = resolve_local(app_, *record);
  // An empty path is reported like a missing file, with nothing after the heading in the message.
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    show_missing_audio(app_, path);
    return;
  }
  platform::open_url(file_url(path));
}

// A record without a page address, or with a blank one, does nothing and shows no message.
void CatalogTable::open_record_url(const Record* record) {
  if (!record) return;
  const QString url = trimmed_page_url(*record);
  if (!url.isEmpty()) platform::open_url(url);
}

void install_tree_links(MusicLibraryApp& app) {
  if (!app.widgets().tree) return;
  // Without mouse tracking, moves arrive only while a button is held, and there would be no hover
  // cursor or tooltip.
  app.widgets().tree->setMouseTracking(true);
  // The filter sits on the viewport because a scrolling view receives its mouse events there,
  // which also makes the positions fit rowAt and columnAt.
  app.widgets().tree->viewport()->installEventFilter(
      new TreePointer(app, app.widgets().tree->viewport()));
}

}  // namespace sonvale
