#pragma once
// The maker's side of the site code: turns a shop's host name into the code the
// shop owner types into the settings window.

#include <QString>
#include <optional>

// Letters are taken in lower case. Returns nothing when the host holds a
// character that no code can carry (only a-z, 0-9, "-", "." and "_" can).
std::optional<QString> EncodeSiteCode(const QString &host);
