#pragma once
// The search window (a search profile, a search term, how many new songs, the largest file
// and the shortest duration; Start, Queue and goal mode, with the generator's output below)
// and the goal dialog of goal mode.

#include <QDialog>
#include <optional>

#include "core/search/search_goal.h"
#include "core/search/search_request.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sonvale {

class Dialogs;
class SearchController;
class Session;

class SearchWindow : public QDialog {
  Q_OBJECT

 public:
  SearchWindow(QWidget* parent, SearchController& controller);

  // Adds text at the end of the log area and scrolls there.
  void append(const QString& text);
  QString log_text() const;
  QString profile_label(const QString& key) const;
  QString selected_profile_key() const;
  void apply_profile_defaults(const QString& key, bool force);
  void on_profile_changed();
  void save_draft();
  // The checked values, saved as the draft; nothing (after a message) when they do not serve.
  std::optional<SearchValues> values();
  void queue();
  void start();
  void start_goal();
  // While its run lasts, Start is disabled.
  void set_running(bool running);

  SearchForm form() const;
  void set_form(const SearchForm& form);  // as if typed, each change saved
  QPushButton* start_button() const { return start_button_; }
  QComboBox* profile_combo() const { return profile_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void fill(const SearchForm& form);
  QLineEdit* add_field(QGridLayout* grid, int row, int column, std::string_view label_key,
                       std::string_view tooltip_key, int chars);

  SearchController& controller_;
  Session& session_;
  QString lang_;
  QLineEdit* query_ = nullptr;
  QLineEdit* new_tracks_ = nullptr;
  QLineEdit* max_mb_ = nullptr;
  QLineEdit* min_duration_ = nullptr;
  QComboBox* profile_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  bool filling_ = false;
  bool running_ = false;
};

class SearchGoalDialog : public QDialog {
  Q_OBJECT

 public:
  SearchGoalDialog(QWidget* parent, Session& session, Dialogs& dialogs);

  // Shows the dialog modally over `parent` and gives its outcome.
  static std::optional<GoalSettings> ask(QWidget* parent, Session& session, Dialogs& dialogs);

  void ok();
  void save_draft();
  void cancel();
  const std::optional<GoalSettings>& result_goal() const { return result_; }
  GoalForm form() const;
  void set_form(const GoalForm& form);

 private:
  Session& session_;
  Dialogs& dialogs_;
  QLineEdit* new_tracks_ = nullptr;
  QLineEdit* growth_ = nullptr;
  QLineEdit* minutes_ = nullptr;
  std::optional<GoalSettings> result_;
  bool filling_ = false;
};

}  // namespace sonvale
