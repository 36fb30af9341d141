#include "selfupdate/UpdateSignature.h"

#include "selfupdate/MakerFiles.h"

#include <QIODevice>

#include <sodium.h>

#include <cstring>
#include <limits>

static_assert(UpdatePublicKeySize == crypto_sign_PUBLICKEYBYTES);

namespace {

bool sodiumReady()
{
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
    if (digits.size() != 2 * bytes || !isHex(digits))
        return {};
    return QByteArray::fromHex(digits);
}

} // namespace

QByteArray SignedUpdateMessage(const QString &version, const QByteArray &installer)
{
    // the version line cannot hold a line end, so the parts cannot run together
    const QLatin1StringView name = MakerFiles::Installer;
    return QByteArray(name.data(), name.size()) + '\n' + version.toUtf8() + '\n' + installer;
}

namespace {

bool verifyMessage(const QByteArray &message, const QString &version,
                   const QByteArray &signatureFile, const QByteArray &publicKey)
{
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

bool VerifyUpdateSignature(const QByteArray &installer, const QString &version,
                           const QByteArray &signatureFile, const QByteArray &publicKey)
{
    return verifyMessage(SignedUpdateMessage(version, installer), version, signatureFile,
                         publicKey);
}

bool VerifyUpdateSignature(QIODevice &installer, const QString &version,
                           const QByteArray &signatureFile, const QByteArray &publicKey)
{
    // the installer is read once, straight behind the message's head
    const QByteArray head = SignedUpdateMessage(version, {});
    const qint64 size = installer.size();
    if (size < 0 || size > std::numeric_limits<qsizetype>::max() - head.size())
        return false;
    QByteArray message(head.size() + qsizetype(size), Qt::Uninitialized);
    std::memcpy(message.data(), head.constData(), size_t(head.size()));
    if (installer.read(message.data() + head.size(), size) != size)
        return false;
    return verifyMessage(message, version, signatureFile, publicKey);
}

QByteArray SignUpdate(const QByteArray &installer, const QString &version, const QByteArray &seed)
{
    if (!sodiumReady() || seed.size() != crypto_sign_SEEDBYTES || version.contains(u'\n')
        || version.contains(u'\r'))
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char *>(seed.constData()));
    const QByteArray message = SignedUpdateMessage(version, installer);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()), sk);
    sodium_memzero(sk, sizeof sk);
    return QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toHex() + '\n';
}

std::optional<UpdateKeyPair> MakeUpdateKeyPair()
{
    if (!sodiumReady())
        return std::nullopt;
    QByteArray seed(crypto_sign_SEEDBYTES, Qt::Uninitialized);
    randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
    return UpdateKeyPairFromSeed(seed);
}

std::optional<UpdateKeyPair> UpdateKeyPairFromSeed(const QByteArray &seed)
{
    if (!sodiumReady() || seed.size() != crypto_sign_SEEDBYTES)
        return std::nullopt;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char *>(seed.constData()));
    sodium_memzero(sk, sizeof sk);
    return UpdateKeyPair{QByteArray(reinterpret_cast<const char *>(pk), sizeof pk), seed};
}

QByteArray KeyFromHex(const QByteArray &text)
{
    return fromStrictHex(text, 32);
}
