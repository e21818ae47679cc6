/*
 * Registers the two scoring commands and opens a new dialog for each call. The dialogs do the
 * editing and saving themselves, through the host and the message dialogs handed to them.
 */
#include "ui/scoring/scoring_controller.h"

#include "core/session/command_registry.h"
#include "ui/analysis/analysis_host.h"
#include "ui/scoring/quality_profile_dialog.h"
#include "ui/scoring/quality_rules_window.h"
#include "ui/ui_shell/controller_context.h"

namespace sonvale {

ScoringController::ScoringController(const ControllerContext& context, AnalysisHost& host)
    : host_(host), dialogs_(context.dialogs) {
  context.commands.define(CommandId::show_quality_rules, [this] { show_quality_rules(); });
  context.commands.define(CommandId::choose_quality_profile, [this] { choose_quality_profile(); });
}

void ScoringController::show_quality_rules() {
  // No pointer is kept, because the window deletes itself when it is closed.
  auto* window = new QualityRulesWindow(host_, dialogs_, host_.window());
  window->show();
}

// Several profile dialogs may be open at once; each saves its own choice.
void ScoringController::choose_quality_profile() {
  auto* dialog = new QualityProfileDialog(host_, dialogs_, host_.window());
  dialog->show();
  dialog->raise();
}

}  // namespace sonvale
