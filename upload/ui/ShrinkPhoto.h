#pragma once
// The smaller copy of a camera photo that goes to the shop in its place: turned
// upright as its EXIF orientation says, its long edge at most 1,600 pixels,
// encoded afresh at quality 90 with no metadata at all (no EXIF, GPS, XMP,
// maker notes, colour profile, comments or thumbnails). Safe on any thread.

#include <QByteArray>
#include <QString>

namespace PhotoShrink {

inline constexpr int LongEdge = 1600;
inline constexpr int Quality = 90;

enum class Result {
    Made,   // `out` holds the copy
    AsItIs, // not a JPEG, or one that cannot be decoded: the file goes unchanged
    Failed, // the copy could not be written
};

Result shrinkPhoto(const QString &path, const QString &out);

// A JPEG without its application segments (but the bare JFIF one) and
// comments; empty when the bytes are no JPEG this can walk.
QByteArray withoutMetadata(const QByteArray &jpeg);

} // namespace PhotoShrink
