#pragma once
// The maker's web host and what it serves: the home page, the product page and
// the update files. The host and the key that signs updates are fixed when the
// program is built (KESTRO_MAKER_HOST, KESTRO_UPDATE_PUBLIC_KEY).

#include <QByteArray>
#include <QString>

// host name of the maker's web server; may carry ":port"
QString MakerHost();

// the maker's Ed25519 public key that signs published installers, 32 bytes;
// empty in a program built without a key, which refuses every installer
QByteArray makerPublicKey();

// the largest installer the program downloads, in bytes (KESTRO_UPDATE_INSTALLER_LIMIT_MIB)
qint64 installerSizeLimit();

QString homePageAddress(const QString &host = MakerHost());
QString productPageAddress(const QString &host = MakerHost());
QString versionFileAddress(const QString &host = MakerHost());
QString installerAddress(const QString &host = MakerHost());
// the detached signature published beside the installer
QString installerSignatureAddress(const QString &host = MakerHost());
