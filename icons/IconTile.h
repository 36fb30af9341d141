#pragma once
// The program's icons, drawn rather than shipped: a coloured tile with one
// character. The windows and the package's menu icon draw them from here, so
// the two cannot drift apart.

#include <QImage>

enum class IconTile { Upload, SitePage, Settings, Update };

QImage drawIconTile(IconTile tile, int size);
