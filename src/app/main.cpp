#include <QStringList>
#include <cstdio>

#include "app/command_line.h"
#include "core/foundation/paths.h"
#include "platform/platform.h"
#include "ui/ui_shell/application.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const sonvale::CommandLine line = sonvale::parse_command_line(arguments);
  // Printing help touches no folder: it comes before the working folder is looked for (which
  // may create the default folder).
  if (line.help) {
    const QByteArray text =
        sonvale::help_text(sonvale::platform::executable_display_name()).toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    return 0;
  }
  // The working folder is chosen before anything else looks at it.
  sonvale::configure_paths(sonvale::project_root());
  sonvale::StartOptions options;
  options.manual_update_check = line.update_check;
  return sonvale::run_application(argc, argv, options);
}
