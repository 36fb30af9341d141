#pragma once
// Starting another program, without waiting for it.

#include <QString>
#include <QStringList>

namespace Platform {

// Starts the program at the full path `program`, in its own folder; never looks
// it up on a search path. The program gets this program's standard input,
// output and error and no other open descriptor, the open-file limit this
// program was started with, and outlives this program.
// Returns false when it could not be started.
bool startProgram(const QString &program, const QStringList &arguments = {});

} // namespace Platform
