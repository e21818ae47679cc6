#pragma once
// The analysis tools and the scoring dialogs in the main window: their controllers and the
// window's side of what they need beyond the controller context (AnalysisHost).

#include <QObject>
#include <memory>

namespace sonvale {

class AnalysisController;
class AnalysisHost;
class MusicLibraryApp;
class ScoringController;
struct ControllerContext;

class AnalysisInstall : public QObject {
  Q_OBJECT
 public:
  AnalysisInstall(MusicLibraryApp& app, const ControllerContext& context);
  ~AnalysisInstall() override;

 private:
  std::unique_ptr<AnalysisHost> host_;
  std::unique_ptr<AnalysisController> analysis_;
  std::unique_ptr<ScoringController> scoring_;
};

}  // namespace sonvale
