#pragma once
// The maker signs each published installer together with the version it is
// published as, so that neither a changed installer nor an older signed one
// offered as a newer version is handed to the launcher.
//
// Signed message: the installer's name (MakerFiles::Installer, "rizuvovad.exe")
// + "\n" + version (UTF-8) + "\n" + the installer's bytes. The version is the
// first line of the version file, exactly as published. Signature file: the
// 64-byte Ed25519 detached signature written as 128 hex digits; white space
// around it is ignored. Keys: the 32-byte public key and the 32-byte secret
// seed, each written as hex digits.

#include <QByteArray>
#include <QString>

class QIODevice;

#include <optional>

inline constexpr qsizetype UpdatePublicKeySize = 32;

struct UpdateKeyPair
{
    QByteArray publicKey; // 32 bytes
    QByteArray seed;      // 32 bytes, the secret half
};

QByteArray signedUpdateMessage(const QString &version, const QByteArray &installer);

// true only for a well-formed signature by `publicKey` over this installer and version
bool verifyUpdateSignature(const QByteArray &installer, const QString &version,
                           const QByteArray &signatureFile, const QByteArray &publicKey);
// the same for an installer read from a file opened for it, in pieces of 1 MiB
// and never held whole: exactly as many bytes as its size was when the check
// began (a file that grows or shrinks meanwhile fails)
bool verifyUpdateSignature(QIODevice &installer, const QString &version,
                           const QByteArray &signatureFile, const QByteArray &publicKey);

// the contents of a signature file; empty when the seed is not 32 bytes or the
// version holds a line end (no first line of a version file can match it)
QByteArray signUpdate(const QByteArray &installer, const QString &version, const QByteArray &seed);

std::optional<UpdateKeyPair> makeUpdateKeyPair();
// the key pair of a secret seed; empty when the seed is not 32 bytes
std::optional<UpdateKeyPair> updateKeyPairFromSeed(const QByteArray &seed);

// 32 bytes from a text of 64 hex digits and surrounding white space, else empty
QByteArray keyFromHex(const QByteArray &text);
