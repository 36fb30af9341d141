#pragma once
// Writes JPEG photos with an EXIF block: an orientation and, when given, an
// embedded thumbnail. For tests and benchmarks of the view's picture serving.

#include <QImage>
#include <QString>

bool writeExifPhoto(const QString &path, const QImage &photo, int orientation,
                    const QImage &thumbnail = {}, int quality = 90);
