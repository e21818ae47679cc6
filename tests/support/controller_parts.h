#pragma once
// What a controller is built with, without a window: a plain session, scripted dialogs, the
// command registry, the real job queue and a list standing in for the table.

#include <QObject>
#include <QStringList>
#include <string>
#include <vector>

#include "core/jobs/job_queue.h"
#include "core/session/command_registry.h"
#include "core/session/record_view.h"
#include "core/session/session.h"
#include "ui/ui_shell/controller_context.h"
#include "ui/ui_shell/scripted_dialogs.h"

namespace sonvale::test {

// The table as a list: the rows shown and the selection as the test sets them; what the
// controller asks of the table is noted.
struct ListView : RecordView {
  std::vector<Record*> selected;
  std::vector<Record*> visible;
  std::vector<std::string> selected_ids;  // the identities the controller asked to select
  int refilters = 0;
  std::vector<Record*> selected_records() const override { return selected; }
  const std::vector<Record*>& visible_records() const override { return visible; }
  void select_identities(const std::vector<std::string>& ids, const std::string&) override {
    selected_ids = ids;
  }
  void refilter() override { ++refilters; }
  void select_record(const Record& record) override {
    selected.clear();
    for (Record* r : visible)
      if (record_identity(*r) == record_identity(record)) selected = {r};
  }
  Record* playing_record() const override { return nullptr; }
};

struct ControllerParts {
  Session session;
  ScriptedDialogs dialogs;
  CommandRegistry commands;
  JobQueue jobs;
  ListView view;
  QStringList statuses;  // the session's status lines, in order

  ControllerParts() {
    QObject::connect(&session, &Session::status_text, &session,
                     [this](const QString& s) { statuses << s; });
  }
  ControllerContext context() { return {session, dialogs, commands, jobs, view, nullptr}; }
};

}  // namespace sonvale::test
