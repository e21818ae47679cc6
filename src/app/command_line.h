#pragma once

#include <QString>
#include <QStringList>

namespace sonvale {

struct CommandLine {
  bool help = false;          // "--help" or "-h" anywhere after the program name
  bool update_check = false;  // "--update-check" anywhere after the program name
};

CommandLine parse_command_line(const QStringList& arguments);

// The help text for an executable called `executable_name`, ending with one line break.
QString help_text(const QString& executable_name);

}  // namespace sonvale
