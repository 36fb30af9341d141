#pragma once
// Writes JPEG photos with an EXIF block: an orientation and, when given, an
// embedded thumbnail and what a camera notes. For tests and benchmarks of the view's picture serving.

#include <QImage>
#include <QString>

// What a camera notes of a photo: when the file was written and when the photo
// was taken ("YYYY:MM:DD HH:MM:SS"), and the photo's size; what is empty is
// not written.
struct ExifNotes
{
    QByteArray changed;
    QByteArray taken;
    QSize pixels;
    // as a camera writes them for a photo of that size
    static ExifNotes camera(QSize size);
};

bool writeExifPhoto(const QString &path, const QImage &photo, int orientation,
                    const QImage &thumbnail = {}, int quality = 90, const ExifNotes &notes = {});
