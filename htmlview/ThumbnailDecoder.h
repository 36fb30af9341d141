#pragma once
// Decodes a local picture at the size a thumbnail needs, of the picture's own
// shape to the pixel. Photographs are read scaled (JPEG then decodes at a
// fraction of its size), or from their embedded EXIF thumbnail when the file
// is as the camera wrote it, turned upright as the view would turn the
// original, and handed back encoded. Pictures that are small already,
// and GIFs (which may be animated), are handed back as they are. Safe to run on
// any thread.

#include <QByteArray>
#include <QImage>
#include <QString>

struct ThumbnailData
{
    QByteArray bytes; // empty when the file is missing or not a picture
    QByteArray mimeType;
};

// width: the least width the picture must keep
ThumbnailData decodeThumbnail(const QString &path, int width);

// the picture turned as EXIF orientation 1 to 8 asks; others leave it alone
QImage applyExifOrientation(const QImage &image, int orientation);
