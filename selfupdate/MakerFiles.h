#pragma once
// The files the maker publishes for an update, by the names the program, the
// launcher, the signing tool and the tests know them: the version file, the
// installer and its detached signature, all in one folder of the maker's host.
// The program downloads them into its update folder under the same names.
// (tools/make-demo-update, a shell script, spells them too.)

#include <QLatin1StringView>
#include <QString>

namespace MakerFiles {

// the folder of the maker's host that holds the three files
inline constexpr QLatin1StringView HostFolder{"/upload/"};

// the published version: its first line is the version number
inline constexpr QLatin1StringView VersionFile{"rizuvovad.inf"};
// the installer the launcher runs; the signature covers this name too
inline constexpr QLatin1StringView Installer{"rizuvovad.exe"};
// the installer's detached signature, published beside it
inline constexpr QLatin1StringView Signature{"rizuvovad.exe.sig"};

// the path of one of the files on the maker's host, "/upload/rizuvovad.inf"
inline QString hostPath(QLatin1StringView file)
{
    return HostFolder + file;
}

} // namespace MakerFiles
