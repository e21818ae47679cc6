#pragma once
// What every subsystem controller is built with: the session (state and its signals), the
// dialogs (the only way to talk to the person), the command registry (its commands), the job
// queue (catalog and cache writes) and the table as a narrow view. `window` is the parent for
// child windows and null in tests without a window.

class QWidget;

namespace sonvale {

class CommandRegistry;
class Dialogs;
class JobQueue;
class RecordView;
class Session;

struct ControllerContext {
  Session& session;
  Dialogs& dialogs;
  CommandRegistry& commands;
  JobQueue& jobs;
  RecordView& view;
  QWidget* window = nullptr;
};

}  // namespace sonvale
