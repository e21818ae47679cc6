/*
 * Plays catalog records through ffplay and shows the result in the player view. Next, previous,
 * middle and autoplay each choose a record and hand it to play_record(), which finds the file,
 * checks the audio dependency, starts the player and takes over the playing record. The regular
 * tick reads the position, redraws, and schedules the next autoplay track once the current one has
 * ended. The playing record is held as a copy, while playing_record_ points at the live catalog
 * record where one exists; sync_playing_record() must therefore run before that pointer is used
 * again after a possible reload.
 */
#include "ui/playback/playback_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/catalog/catalog_store.h"
#include "core/catalog/local_file_resolution.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_store.h"
#include "core/foundation/texts.h"
#include "core/playback/audio_dependency.h"
#include "core/playback/ffplay_player.h"
#include "core/playback/tone_animation.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "platform/platform.h"
#include "ui/ui_shell/dialogs.h"

namespace sonvale {

namespace {

constexpr int AUTOPLAY_ADVANCE_DELAY_MS = 250;
// A track that ends within this long after its start is not advanced from before then.
constexpr double AUTOPLAY_MIN_SECONDS = 1.0;

// A steady clock, so that a change of the system time cannot make a track look older or younger.
// Only differences between two readings mean anything.
double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Positions and durations are later converted to int for the slider, and that conversion is
// undefined for NaN and infinity.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

QString record_title(const Record& record) {
  return QString::fromStdString(record_value(record, "title"));
}

double record_duration(const Record& record) {
  return finite_or_zero(numeric_value(record, "duration").value_or(0.0));
}

bool is_file(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// The copy has its own document and allocator, so it stays valid when the catalog it came from is
// replaced. A record that is not an object gives an empty object.
std::unique_ptr<json::Document> copy_record(const Record& record) {
  auto doc = std::make_unique<json::Document>();
  doc->SetObject();
  if (record.IsObject()) {
    json::Value copy = json::deep_copy(record, doc->GetAllocator());
    // Swapped as a value, not as a document, so the allocator that owns the copied memory stays
    // with this document.
    static_cast<json::Value&>(*doc).Swap(copy);
  }
  return doc;
}

}  // namespace

PlaybackController::PlaybackController(const ControllerContext& context, PlayerView& view)
    : QObject(nullptr), c_(context), view_(view) {
  band_runner_ = new BandAnalysisRunner(this);
  connect(band_runner_, &BandAnalysisRunner::frames_ready, this,
          &PlaybackController::on_band_frames);

  AudioDependencyHooks hooks;
  // The language is passed as a function, so the installer gets the current one even after the
  // user switches it.
  hooks.language = [this] { return c_.session.lang(); };
  hooks.ask_yes_no = [this](const QString& title, const QString& text) {
    return c_.dialogs.ask_yes_no(title, text);
  };
  hooks.show_info = [this](const QString& title, const QString& text) {
    c_.dialogs.show_info(title, text);
  };
  hooks.show_error = [this](const QString& title, const QString& text) {
    c_.dialogs.show_error(title, text);
  };
  hooks.set_status = [this](const QString& text) { c_.session.set_status(text); };
  hooks.show_progress = [this](const QString& message) { view_.show_progress(message); };
  hooks.close_progress = [this] { view_.close_progress(); };
  installer_ = new AudioDependencyInstaller(std::move(hooks), this);

  // A reload of the catalog replaces every record: point at the new one of the playing track.
  connect(&c_.session, &Session::catalog_reloaded, this, [this] { sync_playing_record(); });
  // Labels and the position text were set as finished strings, so they have to be built again in
  // the new language.
  connect(&c_.session, &Session::language_changed, this, [this] { relabel(); });
  define_commands();
}

// The player (ending its ffplay), the band analysis and the installer are children and go with
// the controller; the window deletes its controllers before its widgets, so the view outlives it.
PlaybackController::~PlaybackController() = default;

BandLevels PlaybackController::tone_levels() {
  // A reload may have come since the last tick, and the levels are computed from the record
  // playing_record_ points at.
  sync_playing_record();
  return sonvale::tone_levels(band_frames_, tone_position_, playing_record_, synthetic_phase_now(),
                              kBandFrameSeconds);
}

void PlaybackController::relabel() {
  view_.set_pause_label(is_paused_ ? t("resume") : t("pause"));
  view_.set_autoplay_label(autoplay_enabled_ ? t("autoplay_stop") : t("autoplay"));
  // Before the first start there is no player, and the text then shows zero for both values.
  // Otherwise the position comes from position_var_, the last one stored, and the player is not
  // asked for it.
  const double duration = player_ ? finite_or_zero(player_->currentMedia.duration()) : 0.0;
  view_.show_position_text(
      position_text(t("position"), duration > 0.0 ? position_var_ : 0.0, duration));
}

QString PlaybackController::t(std::string_view key) const { return c_.session.t(key); }

// ---- the table ----

Record* PlaybackController::selected_record() const {
  const std::vector<Record*> selected = c_.view.selected_records();
  return selected.empty() ? nullptr : selected.front();
}

// Compares identities, not addresses, because the record may be the held copy, which is not a row
// of the table. Gives -1 when a filter hides the track or the catalog no longer has it.
int PlaybackController::visible_index(const Record& record) const {
  const RecordKeys& keys = c_.session.record_keys();
  const std::string& identity = keys.identity(&record);
  const std::vector<Record*>& rows = c_.view.visible_records();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (keys.identity(rows[i]) == identity) return int(i);
  return -1;
}

// ---- the playing record ----

Record* PlaybackController::live_record(const Record& record) const {
  // An address found among the current records is used directly; only a copy needs the lookup by
  // identity. The result is null when the catalog has no such record.
  for (Record* r : c_.session.records())
    if (r == &record) return r;
  if (!c_.session.catalog().document) return nullptr;
  return c_.session.record_by_identity(record_identity(record));
}

QString PlaybackController::resolved_path(const Record& record) {
  const QString root = paths()->ROOT;
  // The adopting call needs the catalog's own mutable record and its document's allocator. A
  // record that the catalog does not hold is only resolved.
  if (Record* live = live_record(record); live && c_.session.catalog().document) {
    CatalogStore store;
    return resolve_and_adopt_local_path(*live, root, c_.session.catalog().document->GetAllocator(),
                                        store);
  }
  return resolve_record_local_path(record, root).path;
}

bool PlaybackController::is_playable(const Record& record) const {
  return resolve_record_local_path(record, paths()->ROOT).exists;
}

std::vector<Record*> PlaybackController::playable_visible_records() const {
  // The cache lives for this one pass, so files that appear or vanish are noticed by the next
  // call.
  FileExistenceCache files;
  const QString root = paths()->ROOT;
  std::vector<Record*> out;
  for (Record* r : c_.view.visible_records())
    if (resolve_record_local_path(*r, root, &files).exists) out.push_back(r);
  return out;
}

void PlaybackController::hold_playing_record(const Record& record) {
  // Copy and identity are made before the release, because the record passed in may be the held
  // one, which the release frees.
  std::unique_ptr<json::Document> copy = copy_record(record);
  std::string identity = record_identity(*copy);
  release_playing_record();
  held_record_ = std::move(copy);
  held_identity_ = std::move(identity);
  playing_record_ = held_record_.get();
  // Look the live record up now, whatever catalog was seen before.
  seen_catalog_ = nullptr;
  // A count that no catalog can have forces the lookup. Resetting seen_catalog_ alone would not do
  // it when no catalog is loaded, since null would then equal null.
  seen_record_count_ = std::size_t(-1);
  sync_playing_record();
}

void PlaybackController::release_playing_record() {
  // Record keys are asked for by address, so the entry goes before the memory does; another record
  // could later be allocated at the same address.
  if (held_record_) c_.session.record_keys().forget(held_record_.get());
  held_record_.reset();
  held_identity_.clear();
  playing_record_ = nullptr;
}

void PlaybackController::sync_playing_record() {
  if (!held_record_) return;
  const void* catalog = c_.session.catalog().document.get();
  // The usual case on a tick: same document and same number of records, so the lookup by identity
  // is skipped.
  if (catalog == seen_catalog_ && c_.session.records().size() == seen_record_count_) return;
  seen_catalog_ = catalog;
  seen_record_count_ = c_.session.records().size();
  Record* live = catalog ? c_.session.record_by_identity(held_identity_) : nullptr;
  // When the playing track is no longer in the catalog, the held copy takes its place, so
  // playing_record_ is never null while a record is held.
  playing_record_ = live ? live : held_record_.get();
}

// ---- starting tracks ----

FfplayAudioPlayer* PlaybackController::ensure_player() {
  // The player is created at the first start, so player_ is null until then and the other methods
  // have to test it. It gets the slider's volume here because set_volume() had no player to tell.
  if (!player_) {
    player_ = new FfplayAudioPlayer(this);
    player_->settings.setVolume(view_.volume());
  }
  return player_;
}

// Without a selection the first visible row is played; an empty table does nothing.
void PlaybackController::play_selected() {
  Record* record = selected_record();
  if (!record && !c_.view.visible_records().empty()) record = c_.view.visible_records().front();
  if (record) play_record(*record, 0.0);
}

// True only when the player accepted the start. False covers a missing file, an exception from the
// player, and a dependency that is not ready; in that last case the callback repeats this call
// with the same record and position.
bool PlaybackController::play_record(const Record& source, double start) {
  sync_playing_record();
  const QString path = resolved_path(source);
  if (!is_file(path)) {
    c_.dialogs.show_error(t("audio"), t("missing_audio") + QStringLiteral(":\n") + path);
    return false;
  }
  // From here on only this copy is used: `source` may be the held record this start replaces,
  // and the redraw below may run a reload of the catalog.
  const Record* live = live_record(source);
  // Shared, because the callback may run long after this call has returned and needs the record
  // then.
  std::shared_ptr<json::Document> request = copy_record(live ? *live : source);
  if (!ensure_audio_dependency([this, request, start] { play_record(*request, start); }))
    return false;

  view_.show_loading();
  c_.session.set_status(t("loading"));
  // Lets the loading display be painted before the start holds up the event loop. User input is
  // kept out, so a click cannot begin a second start in the middle of this one.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  bool started = false;
  try {
    FfplayAudioPlayer* player = ensure_player();
    player->duration_hint = std::max(0.0, record_duration(*request));
    player->setURL(path);
    if (start > 0.0) player->controls.setCurrentPosition(start);
    player->controls.play();

    // Reached only after play() has returned normally: a start that throws leaves the previous
    // playing record, its start time and the pause flag untouched.
    hold_playing_record(*request);
    play_started_at_ = monotonic_seconds();
    is_paused_ = false;
    autoplay_advance_pending_ = false;
    c_.view.select_record(*playing_record_);
    view_.show_current_file(playing_record_, path);
    view_.set_pause_label(t("pause"));
    // The previous track's levels must not be drawn against the new one while its analysis is
    // still running.
    band_frames_.clear();
    QString title = record_title(*request);
    // The file name steps in only when the record has no title member at all; an empty title is
    // shown as it is.
    if (!json::member(*request, "title")) title = QFileInfo(path).fileName();
    c_.session.set_status(text_filled(c_.session.lang(), "playing", {{"title", title}}));
    band_runner_->start(path, *request);
    started = true;
  } catch (const std::exception& error) {
    c_.dialogs.show_error(t("audio"), QString::fromUtf8(error.what()));
  }
  // Runs after success and after a caught exception alike, so the loading display does not stay
  // open.
  view_.close_loading();
  return started;
}

bool PlaybackController::play_relative_track(int direction, std::string_view status_key) {
  sync_playing_record();
  const int count = int(c_.view.visible_records().size());
  if (count == 0) return false;
  // Counting starts from the playing track if its row is visible, otherwise from the selected row.
  // With neither, start is -1 and a forward step lands on row 0.
  int start = playing_record_ ? visible_index(*playing_record_) : -1;
  if (start < 0) {
    const Record* selected = selected_record();
    start = selected ? visible_index(*selected) : -1;
  }
  FileExistenceCache files;
  const QString root = paths()->ROOT;
  // The last step comes back to the starting row, so a track that is the only playable one is
  // played again.
  for (int step = 1; step <= count; ++step) {
    // The second remainder keeps the index from going negative, as % keeps the sign in C++. With 5
    // rows, forward from row 4 gives 5 % 5 = 0, and back from row 0 gives (-1 + 5) % 5 = 4.
    const int index = ((start + direction * step) % count + count) % count;
    Record* record = c_.view.visible_records()[std::size_t(index)];
    if (!resolve_record_local_path(*record, root, &files).exists) continue;
    // Taken before the start, which processes events; a catalog reload in there could replace the
    // record.
    const QString title = record_title(*record);
    // Rows without a file were skipped above, so a failure here ends the search instead of showing
    // an error box for each further row.
    if (!play_record(*record, 0.0)) return false;
    c_.session.set_status(text_filled(c_.session.lang(), status_key, {{"title", title}}));
    return true;
  }
  return false;
}

void PlaybackController::play_next_track() { play_relative_track(+1, text_key("next_played")); }

void PlaybackController::play_previous_track() {
  play_relative_track(-1, text_key("previous_played"));
}

// The selected track comes before the playing one, and the first visible row is the last resort. A
// 240 second track starts at 120; an unknown length gives 0, the beginning.
void PlaybackController::play_middle_track() {
  sync_playing_record();
  Record* record = selected_record();
  if (!record) record = playing_record_;
  if (!record && !c_.view.visible_records().empty()) record = c_.view.visible_records().front();
  if (!record) return;
  const QString title = record_title(*record);
  if (play_record(*record, std::max(0.0, record_duration(*record) / 2.0)))
    c_.session.set_status(text_filled(c_.session.lang(), "middle_started", {{"title", title}}));
}

// ---- autoplay ----

void PlaybackController::toggle_autoplay() {
  if (autoplay_enabled_) {
    stop_autoplay(true);
    return;
  }
  // Nothing is switched on when no visible row has its file.
  const std::vector<Record*> playable = playable_visible_records();
  if (playable.empty()) return;
  autoplay_enabled_ = true;
  autoplay_advance_pending_ = false;
  view_.set_autoplay_label(t("autoplay_stop"));
  c_.session.set_status(
      text_filled(c_.session.lang(), "autoplay_started", {{"count", playable.size()}}));
  sync_playing_record();
  if (playing_record_ && visible_index(*playing_record_) >= 0) {
    // The current track plays on; autoplay takes over at its end.
    c_.view.select_record(*playing_record_);
    return;
  }
  // A missing or unplayable selection is not found in the list, and the first playable row starts
  // instead.
  Record* selected = selected_record();
  const bool selected_playable =
      std::find(playable.begin(), playable.end(), selected) != playable.end();
  play_record(selected_playable ? *selected : *playable.front(), 0.0);
}

void PlaybackController::stop_autoplay(bool status) {
  if (!autoplay_enabled_) return;
  autoplay_enabled_ = false;
  // This does not cancel a timer that is already running; play_next_autoplay() finds autoplay
  // switched off when it fires and returns.
  autoplay_advance_pending_ = false;
  view_.set_autoplay_label(t("autoplay"));
  if (status) c_.session.set_status(t("autoplay_stopped"));
}

void PlaybackController::play_next_autoplay() {
  if (!autoplay_enabled_) {
    autoplay_advance_pending_ = false;
    return;
  }
  // The advance stays pending while the start runs: a box it shows runs the tick in its own
  // event loop, and that tick must not schedule the next advance (and the next box).
  const bool started = play_relative_track(+1, text_key("next_played"));
  autoplay_advance_pending_ = false;
  // A track that cannot start (ffplay gone or refused) ends autoplay after its one box.
  if (!started) stop_autoplay(true);
}

// ---- pause, stop, volume ----

void PlaybackController::pause_resume_audio() {
  // Nothing to toggle before the first start. Below, the flag and label change only after the
  // player call has returned, so an exception leaves both as they were.
  if (!player_) return;
  try {
    if (is_paused_) {
      player_->controls.play();
      is_paused_ = false;
      view_.set_pause_label(t("pause"));
    } else {
      player_->controls.pause();
      is_paused_ = true;
      view_.set_pause_label(t("resume"));
      c_.session.set_status(t("paused"));
    }
  } catch (const std::exception&) {
    // A failed resume leaves the window paused.
  }
}

void PlaybackController::stop_audio() {
  if (player_) {
    try {
      player_->controls.stop();
    } catch (const std::exception&) {
      // Nobody needs to hear of it: the program's own ffplay processes are ended just below.
    }
  }
  // Runs with or without a player object.
  kill_ffplay_processes();
  is_paused_ = false;
  // No status from autoplay here, since the stopped message below is the one to remain.
  stop_autoplay(false);
  release_playing_record();
  // Zero stands for no started track; the tick wants a value above it before it lets autoplay
  // advance.
  play_started_at_ = 0.0;
  position_var_ = 0.0;
  view_.show_position(0);
  view_.show_current_file(nullptr);
  view_.set_pause_label(t("pause"));
  c_.session.set_status(t("stopped"));
}

void PlaybackController::set_volume() {
  const int volume = view_.volume();
  // Stored before the test for a player, so a volume chosen before the first start is kept as
  // well.
  c_.session.settings().set_int(settings_keys::volume, volume);
  if (!player_) return;
  try {
    player_->settings.setVolume(volume);
  } catch (const std::exception&) {
    // The volume is stored above and given to the next start; the slider shows what was chosen.
  }
}

// ---- the tick ----

void PlaybackController::_player_tick() {
  // First, because the drawing and the autoplay test below, and the listeners of ticked(), use
  // playing_record_.
  sync_playing_record();
  double position = 0.0;
  double duration = 0.0;
  if (player_) {
    position = finite_or_zero(player_->controls.currentPosition());
    duration = finite_or_zero(player_->currentMedia.duration());
  }
  if (duration > 0.0) {
    // Rounded up: a track of 215.4 seconds gets a slider end of 216. Whole seconds alone would
    // stop at 215, so a position at or past the duration is shown as 216.
    const int maximum = int(std::ceil(duration));
    view_.set_position_end(maximum);
    // While the slider is held, it and the text show where the release will seek to.
    if (!seeking_) {
      position_var_ = position;
      // Whole seconds as the text shows them; the end of the track fills the slider.
      view_.show_position(position >= duration ? maximum : int(position));
      view_.show_position_text(position_text(t("position"), position, duration));
    }
  } else {
    view_.show_position_text(position_text(t("position"), 0.0, 0.0));
  }
  _draw_tone_animation(position);
  // A player that no longer runs and is not paused has reached the end of its track; a stop by the
  // user switches autoplay off and does not get here. The pending flag keeps the ticks during the
  // delay from scheduling a second advance.
  if (autoplay_enabled_ && playing_record_ && player_ && !player_->is_running() && !is_paused_ &&
      !autoplay_advance_pending_ && play_started_at_ > 0.0 &&
      monotonic_seconds() - play_started_at_ > AUTOPLAY_MIN_SECONDS) {
    autoplay_advance_pending_ = true;
    QTimer::singleShot(AUTOPLAY_ADVANCE_DELAY_MS, this, &PlaybackController::play_next_autoplay);
  }
  // Sent last, so a listener that reads the controller sees the record and position of this tick.
  emit ticked();
}

void PlaybackController::_draw_tone_animation(double position) {
  // Kept in a member because tone_levels() takes no position and reads it from here.
  tone_position_ = position;
  view_.repaint_levels();
}

void PlaybackController::on_band_frames(quint64 generation, const BandFrames& frames) {
  // The runner hands over only the latest start's result; a stale one never replaces it.
  if (generation != band_runner_->generation()) return;
  band_frames_ = frames;
  view_.repaint_levels();
  emit band_frames_arrived();
}

// ---- opening the file ----

void PlaybackController::open_selected_file() {
  sync_playing_record();
  // The selection comes before the playing track, so another file can be opened while one plays.
  Record* record = selected_record();
  if (!record) record = playing_record_;
  if (!record) {
    c_.dialogs.show_info(t("open_file"), t("open_file_no_track"));
    return;
  }
  const QString path = resolved_path(*record);
  if (!is_file(path)) {
    c_.dialogs.show_error(t("open_file"),
                          text_filled(c_.session.lang(), "open_file_missing", {{"path", path}}));
    return;
  }
  // The status line reports the file as opened only if the platform accepted it; otherwise the
  // error box below is shown.
  if (platform::open_url(QUrl::fromLocalFile(path).toString())) {
    c_.session.set_status(text_filled(c_.session.lang(), "open_file_done", {{"path", path}}));
    return;
  }
  c_.dialogs.show_error(
      t("open_file"), text_filled(c_.session.lang(), "open_file_no_application", {{"path", path}}));
}

// ---- FFmpeg ----

bool PlaybackController::ensure_audio_dependency(std::function<void()> after_install) {
  // On false, play_record() gives up the current start; after_install carries the repeat of it.
  return installer_->ensure_audio_dependency(std::move(after_install));
}

void PlaybackController::check_audio_dependency() { installer_->check_audio_dependency(); }

void PlaybackController::install_audio_dependency(std::function<void()> after_install) {
  installer_->install_audio_dependency(std::move(after_install));
}

}  // namespace sonvale
