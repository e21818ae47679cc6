#pragma once

#include <QStringList>

namespace sonvale {

struct StartOptions {
  bool manual_update_check = false;  // "--update-check"
};

// Builds the main window on the working folder already configured and runs the event loop.
int run_application(int& argc, char** argv, const StartOptions& options);

}  // namespace sonvale
