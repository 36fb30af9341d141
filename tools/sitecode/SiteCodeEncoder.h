#pragma once
// The maker's side of the site code: turns a shop's host name into the code the
// shop owner types into the settings window.

#include <QString>
#include <optional>

// A-Z are taken as a-z. Returns nothing when the host holds any other
// character than a-z, A-Z, 0-9, "-", "." and "_": no code can carry it.
std::optional<QString> encodeSiteCode(const QString &host);
