#pragma once
// Photos as a camera writes them, for the shrinking's tests and benchmark: a
// JPEG with an EXIF block (orientation, GPS position, camera, a thumbnail), an
// XMP packet with the position again, a Photoshop block and an ICC profile.

#include <QImage>
#include <QString>

// A scene of smooth shapes and gradients, different for every seed; grain adds
// the sensor noise that makes a camera's files large.
QImage cameraScene(QSize size, int seed, int grain = 0);

bool writeCameraPhoto(const QString &path, const QImage &scene, int orientation, int quality = 92);

// the markers of the segments before the scan, in order (0xE1 for APP1, ...)
QList<int> jpegMarkers(const QByteArray &jpeg);
