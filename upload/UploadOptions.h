#pragma once
// The shop owner's own choices for the upload, which are no settings of the
// shop's: kept per user in a small file in the program folder, beside the
// store, which restarts and upgrades leave alone.

#include <QString>

namespace UploadOptions {

// "上传前缩小照片": camera photos go shrunk and without their metadata. Off
// until the owner switches it on.
bool shrinkPhotos();
void setShrinkPhotos(bool on);

// the file that holds the choices
QString optionsFile();

} // namespace UploadOptions
