#pragma once

#include <QString>

// The cleaning that the settings window applies to the site code and the program
// address before saving: blanks at both ends removed, lower case, then every
// "http://" removed in one left-to-right pass (pieces that come together after a
// removal are not looked at again).
QString cleanSettingText(const QString &text);
