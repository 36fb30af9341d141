/*
 * Signs an installer together with its version by Ed25519 through libsodium, checks such
 * signatures, and makes or reads the keys. The signer and both verifiers take the signed bytes
 * from signedUpdateMessage, so a change there makes signatures already given out fail. One
 * verifier has the installer in memory and leaves the check to libsodium; the other reads it from
 * a device and works out the signature equation step by step.
 */
#include "selfupdate/UpdateSignature.h"

#include "selfupdate/MakerFiles.h"

#include <QIODevice>

#include <sodium.h>

static_assert(UpdatePublicKeySize == crypto_sign_PUBLICKEYBYTES);

namespace {

bool sodiumReady()
{
    // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static runs
    // it once, also with several threads, and a failure holds until the program ends.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isHex(const QByteArray &text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

QByteArray fromStrictHex(const QByteArray &text, qsizetype bytes)
{
    const QByteArray digits = text.trimmed();
    // QByteArray::fromHex skips characters that are not hex digits, so they are refused here
    // first. A signature file of 128 digits and a line end is trimmed to 128 = 2 * 64 and passes;
    // 127 digits give an empty array.
    if (digits.size() != 2 * bytes || !isHex(digits))
        return {};
    return QByteArray::fromHex(digits);
}

} // namespace

// With an empty installer this gives just the head, which the device overload hashes before the
// file's bytes.
QByteArray signedUpdateMessage(const QString &version, const QByteArray &installer)
{
    // the version line cannot hold a line end, so the parts cannot run together
    const QLatin1StringView name = MakerFiles::Installer;
    return QByteArray(name.data(), name.size()) + '\n' + version.toUtf8() + '\n' + installer;
}

namespace {

bool verifyMessage(const QByteArray &message, const QString &version,
                   const QByteArray &signatureFile, const QByteArray &publicKey)
{
    // Version "1.0\nX" with installer "Y" would give the same signed bytes as "1.0" with "X\nY",
    // so a version with a line end is refused.
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES || version.contains(u'\n')
        || version.contains(u'\r'))
        return false;
    const QByteArray signature = fromStrictHex(signatureFile, crypto_sign_BYTES);
    if (signature.isEmpty())
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}

} // namespace

bool verifyUpdateSignature(const QByteArray &installer, const QString &version,
                           const QByteArray &signatureFile, const QByteArray &publicKey)
{
    return verifyMessage(signedUpdateMessage(version, installer), version, signatureFile,
                         publicKey);
}

namespace {

// S, the second half of a signature, below the group order L: no other
// encoding of the same number is taken (little endian, as the signature has it)
bool isCanonicalScalar(const unsigned char *s)
{
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                            0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    // The highest byte comes last, so the comparison runs down from index 31 and the first
    // differing byte decides: 0x0f against 0x10 there is below, whatever the rest holds. L itself
    // falls through to false.
    for (int i = 31; i >= 0; --i) {
        if (s[i] != order[i])
            return s[i] < order[i];
    }
    return false;
}

} // namespace

// The device must be open and stand at its first byte: reading from further on yields fewer bytes
// than size() and fails.
bool verifyUpdateSignature(QIODevice &installer, const QString &version,
                           const QByteArray &signatureFile, const QByteArray &publicKey)
{
    // Ed25519 reads the message once, as SHA-512 of R, the key and the message,
    // so the installer goes through the hash in pieces and is never held whole:
    // then [S]B - [h]A must give R back. The key must be a point of the prime
    // order group, as the maker's always is.
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES || version.contains(u'\n')
        || version.contains(u'\r'))
        return false;
    const QByteArray signature = fromStrictHex(signatureFile, crypto_sign_BYTES);
    if (signature.isEmpty())
        return false;
    // The signature is R, 32 bytes, then S, 32 bytes; both pointers stay valid only as long as the
    // array.
    const auto *r = reinterpret_cast<const unsigned char *>(signature.constData());
    const unsigned char *s = r + 32;
    const auto *a = reinterpret_cast<const unsigned char *>(publicKey.constData());
    if (!isCanonicalScalar(s) || !crypto_core_ed25519_is_valid_point(a))
        return false;

    const qint64 size = installer.size();
    if (size < 0)
        return false;
    crypto_hash_sha512_state hash;
    crypto_hash_sha512_init(&hash);
    crypto_hash_sha512_update(&hash, r, 32);
    crypto_hash_sha512_update(&hash, a, 32);
    const QByteArray head = signedUpdateMessage(version, {});
    crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char *>(head.constData()),
                              static_cast<unsigned long long>(head.size()));
    // exactly the size the installer had when the check began, not a byte more
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 read = 0;
    // An installer of 2.5 MiB may come as 1, 1 and 0.5 MiB, then a read of 0 ends the loop. One
    // more byte than the starting size makes read + got exceed it and fails.
    for (;;) {
        const qint64 got = installer.read(buffer.data(), buffer.size());
        if (got < 0 || read + got > size)
            return false;
        if (got == 0)
            break;
        crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char *>(buffer.data()),
                                  static_cast<unsigned long long>(got));
        read += got;
    }
    if (read != size)
        return false;
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&hash, digest);

    unsigned char h[crypto_core_ed25519_SCALARBYTES];
    crypto_core_ed25519_scalar_reduce(h, digest);
    unsigned char sB[crypto_core_ed25519_BYTES];
    unsigned char hA[crypto_core_ed25519_BYTES];
    unsigned char check[crypto_core_ed25519_BYTES];
    // The noclamp forms take the scalars as they are; clamping would change bits of S and h, and a
    // good signature would no longer fit.
    if (crypto_scalarmult_ed25519_base_noclamp(sB, s) != 0
        || crypto_scalarmult_ed25519_noclamp(hA, h, a) != 0
        || crypto_core_ed25519_sub(check, sB, hA) != 0)
        return false;
    return crypto_verify_32(check, r) == 0;
}

QByteArray signUpdate(const QByteArray &installer, const QString &version, const QByteArray &seed)
{
    if (!sodiumReady() || seed.size() != crypto_sign_SEEDBYTES || version.contains(u'\n')
        || version.contains(u'\r'))
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char *>(seed.constData()));
    const QByteArray message = signedUpdateMessage(version, installer);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()), sk);
    // sodium_memzero is used because the compiler may drop a plain memset of an array that is not
    // read again.
    sodium_memzero(sk, sizeof sk);
    return QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toHex() + '\n';
}

std::optional<UpdateKeyPair> makeUpdateKeyPair()
{
    if (!sodiumReady())
        return std::nullopt;
    QByteArray seed(crypto_sign_SEEDBYTES, Qt::Uninitialized);
    randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
    return updateKeyPairFromSeed(seed);
}

std::optional<UpdateKeyPair> updateKeyPairFromSeed(const QByteArray &seed)
{
    if (!sodiumReady() || seed.size() != crypto_sign_SEEDBYTES)
        return std::nullopt;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char *>(seed.constData()));
    sodium_memzero(sk, sizeof sk);
    // The secret key need not be kept: the same seed gives the same pair again.
    return UpdateKeyPair{QByteArray(reinterpret_cast<const char *>(pk), sizeof pk), seed};
}

QByteArray keyFromHex(const QByteArray &text)
{
    // A public key and a seed are both 32 bytes, so this reads either. Bad text gives an empty
    // array, which the size checks in the functions above refuse.
    return fromStrictHex(text, 32);
}
