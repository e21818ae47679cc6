#pragma once
// Quoting for command texts that a person copies into the platform's shell.

#include <QString>
#include <QStringList>

namespace sonvale::generator {

// One argument, quoted so that the shell passes it through unchanged.
QString shell_quote(const QString& argument);
// Arguments quoted and joined by blanks.
QString shell_command(const QStringList& arguments);

}  // namespace sonvale::generator
