#pragma once
// The menu item "上传前缩小照片" of step 2: a switch, kept in the upload
// options, that makes the engine send camera photos by their smaller copies.

class QAction;
class QMenu;
class UploadEngine;

// Adds the item at the end of `menu` and gives `engine` its photo shrinker,
// used while the item is checked. The shrinker lives as long as the engine.
QAction *addShrinkSwitch(QMenu &menu, UploadEngine &engine);
