/*
 * Builds a checkable menu item whose state is read once from the upload options, then saved and
 * applied at each toggle by handing the engine the shrinker or null.
 */
#include "upload/ui/ShrinkSwitch.h"

#include "upload/UploadEngine.h"
#include "upload/UploadOptions.h"
#include "upload/ui/PhotoShrinker.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

QAction *addShrinkSwitch(QMenu &menu, UploadEngine &engine)
{
    auto *shrinker = new PhotoShrinker(PhotoShrinker::defaultFolder(), &engine);
    QAction *item = menu.addAction(u"上传前缩小照片"_s);
    item->setObjectName(u"ShangChuanQianSuoXiaoZhaoPian"_s);
    item->setCheckable(true);
    const QString tip = u"长边超过1600像素的照片缩小到1600像素，并去掉拍摄地点等信息"_s;
    item->setToolTip(tip);
    item->setStatusTip(tip);
    const bool on = UploadOptions::shrinkPhotos();
    // Set before the connection exists, so restoring the state does not save it again; the engine
    // therefore gets its first source directly.
    item->setChecked(on);
    engine.setStreamSource(on ? shrinker : nullptr);
    // A run on its way keeps the way it began; the switch counts from the next.
    QObject::connect(item, &QAction::toggled, shrinker, [&engine, shrinker](bool checked) {
        UploadOptions::setShrinkPhotos(checked);
        engine.setStreamSource(checked ? shrinker : nullptr);
    });
    return item;
}
