/*
 * Runs the long storage jobs behind the menu commands: compressing tracks, downloading originals
 * again, repairing the catalog and emptying the cache. Each job alternates between a work function
 * on a worker and a result function that shows dialogs and starts the next step. Workers use
 * copied records or a catalog they loaded themselves, and report progress through post.
 * Compression goes from start_compression through the preview and the confirmation to
 * finish_compression; repair goes from a dry run through relinks and optional downloads to
 * finish_catalog_repair. The running flags keep jobs from overlapping and must be cleared on every
 * way out.
 */
#include "ui/storage/storage_controller.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPushButton>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/foundation/app_log.h"
#include "core/foundation/build_constants.h"
#include "core/foundation/settings_store.h"
#include "core/safety/snapshots.h"
#include "core/search/generator_command.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "core/storage/compression_profiles.h"
#include "core/storage/compression_run.h"
#include "core/storage/original_download.h"
#include "core/storage/record_merge.h"
#include "core/storage/tool_process.h"
#include "ui/search/generator_controller.h"
#include "ui/storage/storage_windows.h"
#include "ui/ui_shell/dialogs.h"
#include "ui/ui_shell/on_worker.h"
#include "ui/ui_shell/popups.h"

namespace sonvale {

namespace {

// A call from a worker to the controller on the event loop; dropped once it has gone.
void post(const QPointer<StorageController>& target, std::function<void(StorageController&)> call) {
  // The context is qApp, which outlives the controller. The pointer is tested when the call runs,
  // not when it is posted, so a controller destroyed in between is simply skipped.
  QMetaObject::invokeMethod(
      qApp,
      [target, call] {
        if (target) call(*target);
      },
      Qt::QueuedConnection);
}

// Owning copies of records for a worker, which must not read the window's catalog (a reload
// frees it).
struct RecordCopies {
  // Owns the memory of all copies. Whoever keeps pointers from the list below must also keep this
  // document alive, which is why it is shared.
  std::shared_ptr<json::Document> doc = std::make_shared<json::Document>();
  std::vector<const Record*> records;
  explicit RecordCopies(const std::vector<const Record*>& source) {
    doc->SetArray();
    auto& a = doc->GetAllocator();
    doc->Reserve(rapidjson::SizeType(source.size()), a);
    // Copied deeply into this document's allocator, so no string or array still points into the
    // session's catalog.
    for (const Record* r : source) doc->PushBack(json::deep_copy(*r, a), a);
    // Pointers are taken only after the last PushBack, because a growing array would move its
    // elements.
    for (const auto& r : doc->GetArray()) records.push_back(&r);
  }
};

std::vector<const Record*> const_list(const std::vector<Record*>& list) {
  return {list.begin(), list.end()};
}

// The title as text, or the given field if the title is empty. The result is empty if both are.
QString record_title(const Record& record, std::string_view fallback_field) {
  QString title = QString::fromStdString(python_str(json::member(record, "title")));
  if (title.isEmpty())
    title = QString::fromStdString(python_str(json::member(record, fallback_field)));
  return title;
}

// "n/total: title" of the download now starting, in the progress popup.
void post_download_detail(const QPointer<StorageController>& target, std::size_t n,
                          std::size_t total, const Record& record) {
  // n counts from 0, so the first of 12 downloads reads "1/12: ...". The title is filled in last;
  // a "%1" inside a title is therefore left as it is.
  const QString detail =
      QStringLiteral("%1/%2: %3").arg(n + 1).arg(total).arg(record_title(record, "download_url"));
  post(target, [detail](StorageController& c) {
    // The popup can be gone by the time the call arrives.
    if (c.progress_popup) c.progress_popup->set_detail(detail);
  });
}

// Bytes in one MB as used for all sizes and limits here: 5242880 bytes are shown as 5.
constexpr double MIB = 1048576.0;

}  // namespace

// What a repair holds from its dry run to its report: the records it read, the changes made.
struct StorageController::RepairState {
  // The paths the repair started with; all its steps use them instead of asking for the current
  // ones again.
  std::shared_ptr<const PathGlobals> at;
  CatalogLoad load;
  std::vector<RepairRow> rows;
  std::vector<RecordChange> changes;      // relinks and downloads, merged at the finish
  std::vector<std::size_t> downloadable;  // indexes into load.catalog.records
  // Also the boundary inside changes: the relinks come first, so the downloads start at this
  // index.
  int relinked = 0;
  int downloaded = 0;
  // Files that were neither found nor relinked, counted before any download. still_missing is
  // counted again at the end and is the number reported.
  int missing = 0;
  int still_missing = 0;
  QString error;
};

// Binds each command to its method. The functions capture this, and reload_ is kept for the jobs
// that change the catalog or the files.
StorageController::StorageController(const ControllerContext& context,
                                     GeneratorController& generator, Reload reload)
    : c_(context), generator_(generator), reload_(std::move(reload)) {
  const std::pair<CommandId, std::function<void()>> commands[] = {
      {CommandId::choose_compression_profile, [this] { choose_compression_profile(); }},
      {CommandId::show_gpu_compression_info, [this] { show_gpu_compression_info(); }},
      {CommandId::show_database_size, [this] { show_database_size(); }},
      {CommandId::compress_selected_records, [this] { compress_selected_records(); }},
      {CommandId::recompress_selected_from_original,
       [this] { recompress_selected_from_original(); }},
      {CommandId::compress_over_mb, [this] { compress_over_mb(); }},
      {CommandId::compress_largest, [this] { compress_largest(); }},
      {CommandId::compress_until_size, [this] { compress_until_size(); }},
      {CommandId::repair_catalog, [this] { repair_catalog(); }},
      {CommandId::clean_music_cache, [this] { clean_music_cache(); }},
  };
  for (const auto& [id, command] : commands) c_.commands.define(id, command);
}

// Tells running workers to stop. They hold their own share of the flag, so it stays valid after
// the controller has gone.
StorageController::~StorageController() { cancel_->store(true); }

void StorageController::adopt_window_icon(QWidget* window) const {
  if (c_.window) window->setWindowIcon(c_.window->windowIcon());
}

ProgressPopup* StorageController::show_progress_popup(const QString& message) {
  auto* popup = new ProgressPopup(c_.window, APP_NAME, message);
  present_popup(popup);
  return popup;
}

QString StorageController::t(std::string_view key) const { return c_.session.t(key); }

QString StorageController::compression_profile_label(std::optional<std::string> key) const {
  // The namespace is needed: without it the name would find this member function instead of the
  // free one. With no key given, the profile from the settings is used.
  return sonvale::compression_profile_label(key.value_or(compression_profile_key()),
                                            c_.session.lang());
}

// The chosen profile lives in the settings only, so a change of working folder brings that
// folder's choice.
std::string StorageController::compression_profile_key() const {
  return c_.session.settings()
      .text(settings_keys::compression_profile, QStringLiteral("balanced"))
      .toStdString();
}

QString StorageController::folder_change_blocker() const {
  // An open repair window counts as work too, because it holds a catalog and paths of the present
  // folder that its button would still write to. An empty result means the folder may be changed.
  if (compression_running_ || repair_running_ || cleanup_running_ || repair_open())
    return t("storage_work_open");
  return {};
}

bool StorageController::repair_open() const { return repair_window && repair_window->isVisible(); }

void StorageController::close_popup() {
  if (progress_popup) progress_popup->close();
  // Tested again because closing may already have cleared the pointer. Calling this without a
  // popup does nothing.
  if (progress_popup) progress_popup->deleteLater();
  progress_popup = nullptr;
}

void StorageController::rerun_generator() { generator_.run_builder(regenerate_builder_args()); }

// ---- profile and hardware report ----

void StorageController::choose_compression_profile() {
  // One profile dialog at a time; a second request brings the open one to the front.
  if (profile_dialog) {
    profile_dialog->raise();
    return;
  }
  auto* dialog =
      new CompressionProfileDialog(c_.window, c_.session.lang(), compression_profile_key());
  profile_dialog = dialog;
  connect(dialog, &CompressionProfileDialog::hardware_report_requested, this,
          &StorageController::show_gpu_compression_info);
  // The key is stored first, because the status text reads the label back from the settings.
  connect(dialog, &CompressionProfileDialog::accepted_profile, this, [this](const QString& key) {
    c_.session.settings().set_text(settings_keys::compression_profile, key);
    c_.session.set_status(text_filled(c_.session.lang(), "compression_profile_saved",
                                      {{"profile", compression_profile_label()}}));
  });
  adopt_window_icon(dialog);
  dialog->show();
}

void StorageController::show_gpu_compression_info() {
  // Copied here so that the worker needs nothing from the controller.
  const QString root = paths()->ROOT;
  on_worker<QStringList>(
      this, [root] { return ffmpeg_hwaccels(root); },
      [this](QStringList methods) {
        const QString accel =
            methods.isEmpty() ? t("gpu_compression_none") : methods.join(QStringLiteral(", "));
        c_.dialogs.show_info(
            t("gpu_compression"),
            text_filled(c_.session.lang(), "gpu_compression_info", {{"accel", accel}}));
        emit hardware_report_shown();
      });
}

// ---- the five commands ----

bool StorageController::refuse_if_compressing() {
  // Returns true when the caller must stop; the user has then been told already.
  if (!compression_running_) return false;
  c_.dialogs.show_info(APP_NAME, t("compress_running"));
  return true;
}

void StorageController::compress_selected_records() {
  start_compression(const_list(c_.view.selected_records()));
}

void StorageController::compress_over_mb() {
  // No value means the question was cancelled. The other two arguments are the suggested value and
  // the smallest one allowed.
  const auto mb =
      c_.dialogs.ask_real(t("compress_over_mb"), t("compress_threshold_prompt"), 10.0, 0.01);
  if (!mb) return;
  // Rounded down to whole bytes: 10 MB gives 10485760. A file of exactly that size is left out and
  // one of 10485761 bytes stays, as the command asks for files over the limit.
  const auto threshold = qint64(std::floor(*mb * MIB));
  start_compression(const_list(c_.session.records()), {}, false, [threshold](auto& candidates) {
    std::erase_if(candidates,
                  [threshold](const CompressionCandidate& c) { return c.bytes <= threshold; });
  });
}

void StorageController::compress_largest() {
  // At least 1, so that an empty catalog still gives a valid range. The suggestion is 10 or the
  // number of records if that is smaller: with 4 records it is 4.
  const long long most = std::max<long long>(1, (long long)c_.session.records().size());
  const auto count = c_.dialogs.ask_integer(t("compress_largest"), t("compress_largest_prompt"),
                                            std::min<long long>(10, most), 1, most);
  if (!count) return;
  const auto keep = std::size_t(*count);
  start_compression(const_list(c_.session.records()), {}, false, [keep](auto& candidates) {
    // Keeps the front of the list in the order compression_candidates returned it. The cut comes
    // after candidates were picked, so records that are no candidates do not use up places.
    if (candidates.size() > keep) candidates.resize(keep);
  });
}

void StorageController::compress_until_size() {
  auto at = paths();
  // The folder is measured on a worker first, because the suggested target depends on its size.
  on_worker<qint64>(
      this, [at] { return folder_size(at->tracks_dir()); },
      [this, at](qint64 bytes) {
        const double tracks_mb = double(bytes) / MIB;
        // Suggests 85 percent of the present size, but no less than 1: for 1000 MB the dialog
        // offers 850.
        const auto target = c_.dialogs.ask_real(t("compress_until_mb"), t("compress_until_prompt"),
                                                std::max(1.0, tracks_mb * 0.85), 0.01);
        if (!target) return;
        // Nothing has to shrink: with 400 MB of tracks and a target of 500 the size window is
        // shown instead of a preview.
        if (tracks_mb <= *target) {
          show_database_size();
          return;
        }
        start_compression(const_list(c_.session.records()), *target);
      });
}

// ---- start, preview, confirmation, run ----

void StorageController::start_compression(const std::vector<const Record*>& records,
                                          std::optional<double> target_tracks_mb, bool force,
                                          Narrow narrow) {
  // The way in for all compression commands. It only looks for candidates and opens a preview;
  // nothing is changed before the user confirms.
  if (refuse_if_compressing()) return;
  struct Found {
    std::vector<CompressionCandidate> candidates;
    bool ffmpeg = false;
  };
  // Copied on the event loop before the worker starts, while the session's records are certain to
  // exist.
  auto copies = std::make_shared<RecordCopies>(records);
  auto at = paths();
  on_worker<Found>(
      this,
      [copies, at, force, narrow] {
        Found found{compression_candidates(copies->records, force, *at), false};
        // The narrowing function runs on the worker, so it may use only what it captured by value.
        if (narrow) narrow(found.candidates);
        // The tool is looked for only if there is something to compress. The result function tests
        // for an empty list first, so a false value left from that case is not reported as a
        // missing tool.
        if (!found.candidates.empty()) found.ffmpeg = !find_ffmpeg(at->ROOT).isEmpty();
        return found;
      },
      [this, copies, target_tracks_mb, force](Found found) {
        if (found.candidates.empty()) {
          c_.dialogs.show_info(APP_NAME, t("compress_no_candidates"));
          return;
        }
        if (!found.ffmpeg) {
          c_.dialogs.show_error(APP_NAME, t("installer_missing"));
          return;
        }
        // The candidates point into the copies, so the document travels with them. The target size
        // does not shorten the preview; it is passed on to the run.
        show_compression_preview(std::move(found.candidates), copies->doc, target_tracks_mb, force);
      });
}

void StorageController::show_compression_preview(std::vector<CompressionCandidate> candidates,
                                                 std::shared_ptr<json::Document> copies,
                                                 std::optional<double> target_tracks_mb,
                                                 bool force) {
  const CompressionProfile& profile = compression_profile(compression_profile_key());
  std::vector<QStringList> rows;
  std::vector<std::string> keys;
  for (const CompressionCandidate& c : candidates) {
    const CompressionPreview p =
        compression_preview_for_record(*c.record, c.file, c.bytes, profile, c_.session.lang());
    rows.push_back({QString::fromStdString(python_str(json::member(*c.record, "title"))),
                    QString::number(double(c.bytes) / MIB, 'f', 2), p.codec, p.saving, p.risk});
    // The run is given identities instead of pointers, since the catalog can be reloaded while the
    // preview is open. Rows and keys are filled together and have the same order.
    keys.push_back(record_identity(*c.record));
  }
  const std::vector<StorageTableWindow::Column> columns{{t("storage_column_title"), 320},
                                                        {QStringLiteral("MB"), 80, true},
                                                        {t("target_codec"), 140},
                                                        {t("expected_saving"), 130},
                                                        {t("quality_risk"), 180}};
  auto* window =
      new StorageTableWindow(c_.window, t("compression_preview"), {}, columns, rows,
                             t("compression_preview_start"), t("close"), QSize(980, 560));
  preview_window = window;
  connect(window, &StorageTableWindow::action_chosen, this,
          [this, keys = std::move(keys), target_tracks_mb, force, copies]() mutable {
            start_compression_confirmed(std::move(keys), target_tracks_mb, force);
          });
  adopt_window_icon(window);
  window->show();
  emit preview_opened();
}

void StorageController::start_compression_confirmed(std::vector<std::string> keys,
                                                    std::optional<double> target_tracks_mb,
                                                    bool force) {
  // Checked again, because another compression can have started while this preview was open.
  if (refuse_if_compressing()) return;
  const QString profile_label = compression_profile_label();
  if (!c_.dialogs.ask_yes_no(
          APP_NAME, text_filled(c_.session.lang(), "compress_confirm",
                                {{"count", qsizetype(keys.size())}, {"profile", profile_label}})))
    return;
  // Set once the user has agreed; from here finish_compression has to be reached to clear it.
  compression_running_ = true;
  auto at = paths();
  progress_popup = show_progress_popup(t("compress_running"));
  c_.session.set_status(t("compress_running"));
  append_app_log(at->APP_LOG_PATH, QStringLiteral("Komprimierung startet: %1 Tracks, Profil=%2")
                                       .arg(keys.size())
                                       .arg(profile_label));
  CompressionRunRequest request;
  request.keys = std::move(keys);
  request.target_tracks_mb = target_tracks_mb;
  request.force = force;
  request.profile_key = compression_profile_key();
  request.lang = c_.session.lang();
  request.at = at;
  // The progress function runs on the worker and so holds a guarded pointer and a copy of the
  // language, not the controller itself.
  const QPointer<StorageController> self(this);
  const QString lang = c_.session.lang();
  request.progress = [self, lang](const CompressionProgress& p) {
    // The record is read here, during the callback, and only finished text goes to the event loop.
    // The title falls back to the local path and then to "-".
    QString title = record_title(*p.record, "local_path");
    if (title.isEmpty()) title = QStringLiteral("-");
    const QString message = text_filled(lang, "compress_progress",
                                        {{"index", p.place},
                                         {"total", p.total},
                                         {"title", title},
                                         {"method", p.method},
                                         {"mb", double(p.source_bytes) / MIB},
                                         {"eta", p.eta}});
    post(self, [message](StorageController& c) {
      // Without a popup the message is dropped, status line included.
      if (!c.progress_popup) return;
      c.progress_popup->set_message(c.t("compress_running"));
      c.progress_popup->set_detail(message);
      // The text can have several lines for the popup, while the status line gets it as one.
      c.c_.session.set_status(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    });
  };
  auto cancel = cancel_;
  on_worker<Result<CompressionRunResult>>(
      this,
      [request, at, cancel]() mutable {
        // Taken before the run, so the snapshot shows the catalog as it was before any record
        // changed.
        take_catalog_snapshot(QStringLiteral("compression"), *at, QDateTime::currentDateTime());
        // The request holds a plain pointer; the shared flag captured beside it keeps that pointer
        // valid during the run.
        request.cancel = cancel.get();
        // Returns after the whole run, so its log lines reach the log together at the end and not
        // track by track.
        Result<CompressionRunResult> result = compress_records_by_keys(request);
        if (result)
          for (const QString& line : result->log_lines) append_app_log(at->APP_LOG_PATH, line);
        return result;
      },
      [this](Result<CompressionRunResult> result) {
        // Only a run that failed as a whole arrives here. Single failed tracks are counted in the
        // result and shown in the closing message.
        if (!result) return finish_compression(result.error(), 0, 0, 0, 0);
        finish_compression({}, result->changed, result->skipped, result->failed, result->saved);
      });
}

void StorageController::finish_compression(const QString& error, int changed, int skipped,
                                           int failed, double saved) {
  // Cleared before any dialog or reload, so that a new compression can be started from then on.
  compression_running_ = false;
  close_popup();
  // The error path neither reloads nor reruns the generator, but still emits the signal so that
  // listeners do not wait forever.
  if (!error.isEmpty()) {
    c_.session.set_status(error);
    c_.dialogs.show_error(APP_NAME, error);
    emit compression_finished();
    return;
  }
  const QString done = text_filled(
      c_.session.lang(), "compress_done",
      {{"changed", changed}, {"skipped", skipped}, {"failed", failed}, {"saved", saved}});
  // The table shows the compressed files once the catalog is read again, off the event loop.
  reload_([self = QPointer<StorageController>(this), done] {
    // The controller can be destroyed before the reload is done, hence the guarded pointer.
    if (!self) return;
    self->c_.session.set_status(done);
    append_app_log(done);
    self->c_.dialogs.show_info(APP_NAME, done);
    // Comes after the reload, so the generator works with the records as they are now.
    self->rerun_generator();
    emit self->compression_finished();
  });
}

// ---- recompress from the original ----

void StorageController::recompress_selected_from_original() {
  const std::vector<Record*> selected = c_.view.selected_records();
  if (selected.empty()) {
    c_.dialogs.show_info(APP_NAME, t("compress_no_candidates"));
    return;
  }
  // Checked before the question, so the user does not confirm something that is then refused.
  if (refuse_if_compressing()) return;
  if (!c_.dialogs.ask_yes_no(APP_NAME, t("recompress_original"))) return;
  // The downloads count as a compression in progress and block the other compression commands
  // until they end.
  compression_running_ = true;
  progress_popup = show_progress_popup(t("recompress_original"));
  auto keys = std::make_shared<std::unordered_set<std::string>>();
  // Taken as identities, because the worker loads its own catalog from disk and finds the selected
  // records in it by these.
  for (const Record* r : selected) keys->insert(record_identity(*r));
  struct Downloads {
    QString error;
    std::vector<std::string> new_keys;  // identities of the downloaded records after the change
  };
  auto at = paths();
  auto cancel = cancel_;
  const QPointer<StorageController> self(this);
  on_worker<Downloads>(
      this,
      [keys, at, cancel, self] {
        Downloads out;
        CatalogLoad load = load_catalog(at->JSON_PATH);
        if (!load.ok()) {
          out.error =
              catalog_problem_message(load, QStringLiteral("en"), QStringLiteral("JSON not found"));
          return out;
        }
        std::vector<RecordChange> changes;
        const auto total = load.catalog.records.size();
        // The flag is looked at before each record and is also given to the download, so a long
        // transfer can stop as well.
        for (std::size_t i = 0; i < total && !cancel->load(); ++i) {
          Record& record = *load.catalog.records[i];
          if (!keys->contains(record_identity(record))) continue;
          post_download_detail(self, i, total, record);
          DownloadOptions options;
          options.cancel = cancel.get();
          auto got = download_original_for_record(record, *at, options);
          // Two cases are passed over: the download failed, or it ended without a change to
          // record.
          if (!got || !got->has_value()) continue;  // one record's failure never stops the rest
          // Applied to the worker's copy first, so that the identity read on the next line is the
          // one the record has after the change. The session's records are looked up by it after
          // the reload.
          apply_record_change(record, (*got)->change, load.catalog.document->GetAllocator());
          out.new_keys.push_back(record_identity(record));
          changes.push_back(std::move((*got)->change));
        }
        std::vector<const RecordChange*> list;
        // Pointers are collected after the loop, because changes moves its elements as it grows.
        for (const auto& c : changes) list.push_back(&c);
        CatalogStore store(at->JSON_PATH);
        // All changes are merged into the stored catalog in one step. Without downloads nothing is
        // written.
        if (!list.empty())
          if (auto merged = merge_record_changes(store, list); !merged) out.error = merged.error();
        return out;
      },
      [this](Downloads downloads) {
        // Has to be cleared before the reload: start_compression, called after it, would otherwise
        // refuse to start.
        compression_running_ = false;
        close_popup();
        emit recompress_downloads_finished();
        if (!downloads.error.isEmpty()) {
          c_.session.set_status(downloads.error);
          c_.dialogs.show_error(APP_NAME, downloads.error);
          return;
        }
        reload_([self = QPointer<StorageController>(this), keys = downloads.new_keys] {
          if (!self) return;
          std::vector<const Record*> downloaded;
          // The keys are looked up in the newly loaded catalog; one that is not found is left out.
          for (const std::string& key : keys)
            if (const Record* r = self->c_.session.record_by_identity(key)) downloaded.push_back(r);
          // The last argument sets force, which goes along to the candidate search and to the run.
          // The user still sees the preview and confirms there.
          self->start_compression(downloaded, {}, true);
        });
      });
}

// ---- repair ----

void StorageController::repair_catalog() {
  // First step of a repair: a dry run that lists what could be done and changes nothing. An open
  // window is brought to the front instead of starting a second one.
  if (repair_open()) {
    repair_window->raise();
    return;
  }
  if (repair_running_) {
    c_.dialogs.show_info(APP_NAME, t("storage_work_open"));
    return;
  }
  repair_running_ = true;
  auto state = std::make_shared<RepairState>();
  state->at = paths();
  on_worker<std::shared_ptr<RepairState>>(
      this,
      [state] {
        // Loaded from disk into the state. The later steps work on this same catalog, not on the
        // session's records.
        state->load = load_catalog(state->at->JSON_PATH);
        if (state->load.ok())
          state->rows = analyze_catalog_repair(
              {state->load.catalog.records.begin(), state->load.catalog.records.end()},
              state->at->ROOT);
        return state;
      },
      [this](std::shared_ptr<RepairState> state) {
        // Cleared while the window waits for the user; repair_open() stands in for the flag as
        // long as the window is visible.
        repair_running_ = false;
        if (!state->load.ok()) {
          c_.dialogs.show_error(
              APP_NAME, catalog_problem_message(state->load, c_.session.lang(), t("missing_json")));
          return;
        }
        const std::vector<StorageTableWindow::Column> columns{{t("storage_column_action"), 90},
                                                              {t("storage_column_title"), 220},
                                                              {t("storage_column_path"), 310},
                                                              {t("storage_column_target"), 350}};
        std::vector<QStringList> rows;
        for (const RepairRow& row : state->rows)
          rows.push_back({row.action, row.title, row.path, row.target});
        const int count = int(rows.size());
        auto* window = new StorageTableWindow(
            c_.window, t("repair_dry_run"),
            text_filled(c_.session.lang(), "repair_dry_summary", {{"count", count}}), columns, rows,
            t("repair_execute"), t("close"), QSize(980, 520));
        repair_window = window;
        // With nothing to repair the window still opens, but its button is disabled, so
        // execute_catalog_repair cannot be started from it.
        if (count == 0) {
          window->action_button()->setEnabled(false);
          window->set_note(t("repair_empty"));
          c_.session.set_status(t("repair_empty"));
        }
        append_app_log(state->at->APP_LOG_PATH,
                       QStringLiteral("Reparatur-Trockenlauf: %1 Aktionen").arg(count));
        // The function holds the state, which keeps the loaded catalog alive until the user
        // decides.
        connect(window, &StorageTableWindow::action_chosen, this,
                [this, state] { execute_catalog_repair(state); });
        adopt_window_icon(window);
        window->show();
        emit repair_window_opened();
      });
}

void StorageController::execute_catalog_repair(std::shared_ptr<RepairState> state) {
  // Second step: points records at files that are still there, and notes which of the rest could
  // be downloaded.
  repair_running_ = true;
  on_worker<std::shared_ptr<RepairState>>(
      this,
      [state] {
        // Taken before the merge below, so it holds the catalog without the repair.
        take_catalog_snapshot(QStringLiteral("repair"), *state->at, QDateTime::currentDateTime());
        auto& records = state->load.catalog.records;
        auto& allocator = state->load.catalog.document->GetAllocator();
        for (std::size_t i = 0; i < records.size(); ++i) {
          Record& record = *records[i];
          // The disk is checked again instead of relying on the rows of the dry run, as files can
          // have come or gone since. With 10 records, 6 files present and 1 relinked, missing ends
          // at 3.
          if (QFileInfo(local_track_path(record, state->at->ROOT)).isFile()) continue;
          if (auto change = relink_compressed_variant(record, state->at->ROOT, allocator)) {
            ++state->relinked;
            state->changes.push_back(std::move(*change));
            continue;
          }
          ++state->missing;
          // An index is kept, not a pointer; ask_repair_downloads uses it on the same unchanged
          // list.
          if (has_download_url(record)) state->downloadable.push_back(i);
        }
        // The relinks go into the catalog now, before any download is asked for.
        std::vector<const RecordChange*> list;
        for (const auto& c : state->changes) list.push_back(&c);
        CatalogStore store(state->at->JSON_PATH);
        if (!list.empty())
          if (auto merged = merge_record_changes(store, list); !merged)
            state->error = merged.error();
        return state;
      },
      [this](std::shared_ptr<RepairState> state) {
        // If the relinks could not be stored, the repair ends here and no downloads are offered.
        if (!state->error.isEmpty()) {
          repair_running_ = false;
          c_.dialogs.show_error(t("repair_catalog"), state->error);
          emit repair_finished();
          return;
        }
        ask_repair_downloads(state);
      });
}

void StorageController::ask_repair_downloads(std::shared_ptr<RepairState> state) {
  const auto downloadable = qsizetype(state->downloadable.size());
  // The question is asked only if at least one missing file has a download address. With none, or
  // after a no, the repair goes straight to its last step. The prompt gives both numbers, for
  // instance 3 missing and 2 of them downloadable.
  if (downloadable == 0 ||
      !c_.dialogs.ask_yes_no(
          t("repair_catalog"),
          text_filled(c_.session.lang(), "repair_download_prompt",
                      {{"count", state->missing}, {"downloadable", downloadable}})))
    return finish_catalog_repair(state);
  progress_popup = show_progress_popup(t("repair_catalog"));
  const QPointer<StorageController> self(this);
  auto cancel = cancel_;
  on_worker<std::shared_ptr<RepairState>>(
      this,
      [state, self, cancel] {
        const auto total = state->downloadable.size();
        auto& allocator = state->load.catalog.document->GetAllocator();
        // A cancelled loop leaves early, but the downloads made so far stay in changes and are
        // still merged in the next step.
        for (std::size_t n = 0; n < total && !cancel->load(); ++n) {
          Record& record = *state->load.catalog.records[state->downloadable[n]];
          post_download_detail(self, n, total, record);
          DownloadOptions options;
          options.cancel = cancel.get();
          auto got = download_original_for_record(record, *state->at, options);
          // A failed download is logged and the loop goes on; its file shows up later in the count
          // of those still missing.
          if (!got) {
            append_app_log(state->at->APP_LOG_PATH,
                           QStringLiteral("Download fehlgeschlagen: ") + got.error());
            continue;
          }
          if (!got->has_value()) continue;
          ++state->downloaded;
          // Updates the loaded record as well, because the final count of missing files reads
          // these records and not the stored catalog.
          apply_record_change(record, (*got)->change, allocator);
          state->changes.push_back(std::move((*got)->change));
        }
        return state;
      },
      [this](std::shared_ptr<RepairState> state) {
        close_popup();
        finish_catalog_repair(state);
      });
}

void StorageController::finish_catalog_repair(std::shared_ptr<RepairState> state) {
  // Last step, also reached without any download. The list is then empty and nothing is written,
  // but the files are counted and the catalog is reloaded all the same.
  on_worker<std::shared_ptr<RepairState>>(
      this,
      [state] {
        // Only the downloads remain to be written: the relinks went in before.
        std::vector<const RecordChange*> list;
        // With 3 relinks and 2 downloads this takes the changes at 3 and 4.
        for (std::size_t i = std::size_t(state->relinked); i < state->changes.size(); ++i)
          list.push_back(&state->changes[i]);
        CatalogStore store(state->at->JSON_PATH);
        if (!list.empty())
          if (auto merged = merge_record_changes(store, list); !merged)
            state->error = merged.error();
        state->still_missing = count_missing_files(
            {state->load.catalog.records.begin(), state->load.catalog.records.end()},
            state->at->ROOT);
        return state;
      },
      [this](std::shared_ptr<RepairState> state) {
        // Cleared before the error message or the reload, so both ways out leave the controller
        // ready for the next repair.
        repair_running_ = false;
        if (!state->error.isEmpty()) {
          c_.dialogs.show_error(t("repair_catalog"), state->error);
          emit repair_finished();
          return;
        }
        // The report waits for the reload, so the table already shows the repaired records when
        // the message opens.
        reload_([self = QPointer<StorageController>(this), state] {
          if (!self) return;
          const QString done = text_filled(self->c_.session.lang(), "repair_done",
                                           {{"relinked", state->relinked},
                                            {"downloaded", state->downloaded},
                                            {"missing", state->still_missing}});
          self->c_.session.set_status(done);
          append_app_log(state->at->APP_LOG_PATH, done);
          self->c_.dialogs.show_info(self->t("repair_catalog"), done);
          self->rerun_generator();
          emit self->repair_finished();
        });
      });
}

// ---- storage size and clean-up ----

void StorageController::show_database_size() {
  auto at = paths();
  // The sizes are collected on a worker, and the window is created only when they are known.
  on_worker<DatabaseSizeParts>(
      this, [at] { return database_size_parts(*at); },
      [this](DatabaseSizeParts parts) {
        auto* window = new DatabaseSizeWindow(c_.window, c_.session.lang(), parts);
        size_window = window;
        adopt_window_icon(window);
        window->show();
        emit database_size_shown();
      });
}

void StorageController::clean_music_cache() {
  // A second request is ignored silently. The flag stays set through counting, asking and
  // deleting, and each way out below clears it and emits the signal.
  if (cleanup_running_) return;
  if (refuse_if_compressing()) return;
  cleanup_running_ = true;
  auto at = paths();
  on_worker<CacheCleanupStats>(
      this, [at] { return cache_cleanup_stats(*at); },
      [this, at](CacheCleanupStats stats) {
        const QString title = t("cache_cleanup_title");
        const double mb = double(stats.bytes) / MIB;
        // With no files there is nothing to ask or delete.
        if (stats.files == 0) {
          cleanup_running_ = false;
          c_.dialogs.show_info(title, t("cache_cleanup_empty"));
          emit cache_cleanup_finished();
          return;
        }
        if (!c_.dialogs.ask_yes_no(
                title,
                text_filled(c_.session.lang(), "cache_cleanup_prompt",
                            {{"path", at->CACHE_DIR}, {"files", stats.files}, {"mb", mb}}))) {
          cleanup_running_ = false;
          emit cache_cleanup_finished();
          return;
        }
        // A second worker step, started only after a yes. It uses the same paths as the count, so
        // the folder named in the question is the one that is emptied.
        on_worker<Result<>>(
            this, [at] { return delete_music_cache_folders(*at); },
            [this, stats, mb, title](Result<> done) {
              cleanup_running_ = false;
              if (!done) {
                c_.dialogs.show_error(title, done.error());
                emit cache_cleanup_finished();
                return;
              }
              // The numbers come from the count made before the question, not from the deletion
              // itself.
              const QString report = text_filled(c_.session.lang(), "cache_cleanup_done",
                                                 {{"files", stats.files}, {"mb", mb}});
              // The catalog is read again after the deletion, and only then are the report and the
              // signal sent.
              reload_([self = QPointer<StorageController>(this), report, title] {
                if (!self) return;
                self->c_.session.set_status(report);
                self->c_.dialogs.show_info(title, report);
                emit self->cache_cleanup_finished();
              });
            });
      });
}

}  // namespace sonvale
