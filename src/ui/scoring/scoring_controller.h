#pragma once
// The scoring dialogs of the Tools menu: the quality rules and the quality profile.

#include <QObject>

namespace sonvale {

class AnalysisHost;
class Dialogs;
struct ControllerContext;

class ScoringController : public QObject {
  Q_OBJECT
 public:
  ScoringController(const ControllerContext& context, AnalysisHost& host);

  void show_quality_rules();
  void choose_quality_profile();

 private:
  AnalysisHost& host_;
  Dialogs& dialogs_;
};

}  // namespace sonvale
