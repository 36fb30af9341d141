#pragma once
// Starting another program, without waiting for it.

#include <QString>
#include <QStringList>

namespace Platform {

// Starts the program at the full path `program`; never looks it up on a search
// path. Returns false when it could not be started.
bool startProgram(const QString &program, const QStringList &arguments = {});

} // namespace Platform
