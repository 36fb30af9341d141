/*
 * Reads and writes one on/off choice in an ini file, through a QSettings made anew in each call.
 */
#include "upload/UploadOptions.h"

#include "platform/ProgramFolder.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace UploadOptions {

namespace {
// The slash splits group from key: the file holds shrinkPhotos=true under [upload].
const QString ShrinkKey = u"upload/shrinkPhotos"_s;
}

QString optionsFile()
{
    return Platform::programFile(u"options.ini"_s);
}

bool shrinkPhotos()
{
    const QSettings settings(optionsFile(), QSettings::IniFormat);
    return settings.value(ShrinkKey, false).toBool();
}

void setShrinkPhotos(bool on)
{
    QSettings settings(optionsFile(), QSettings::IniFormat);
    settings.setValue(ShrinkKey, on);
    settings.sync();
}

} // namespace UploadOptions
