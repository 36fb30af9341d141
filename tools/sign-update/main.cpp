// sign-update: makes the maker's key pair and signs an installer for the
// version it is published as.
//
//   sign-update keygen SECRET_FILE          writes a new secret seed, prints the public key
//   sign-update public SECRET_FILE          prints the public key of a secret seed
//   sign-update sign SECRET_FILE VERSION INSTALLER [SIGNATURE_FILE]
//   sign-update verify PUBLIC_KEY VERSION INSTALLER [SIGNATURE_FILE]
//
// The signature file defaults to INSTALLER + ".sig". VERSION must be exactly the
// first line of the published version file.

#include "selfupdate/UpdateSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "sign-update: %s\n", qPrintable(text));
    return 1;
}

int usage()
{
    std::fputs("usage: sign-update keygen SECRET_FILE\n"
               "       sign-update public SECRET_FILE\n"
               "       sign-update sign SECRET_FILE VERSION INSTALLER [SIGNATURE_FILE]\n"
               "       sign-update verify PUBLIC_KEY VERSION INSTALLER [SIGNATURE_FILE]\n",
               stderr);
    return 2;
}

bool readFile(const QString &path, QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return true;
}

int keygen(const QString &secretPath)
{
    if (QFile::exists(secretPath))
        return fail(u"%1 exists; not overwriting a key"_s.arg(secretPath));
    const auto pair = makeUpdateKeyPair();
    if (!pair)
        return fail(u"no source of random numbers"_s);
    QFile file(secretPath);
    // the secret half is readable by its owner only from the start
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(pair->seed.toHex() + '\n') < 0 || !file.flush())
        return fail(u"cannot write %1"_s.arg(secretPath));
    std::printf("%s\n", pair->publicKey.toHex().constData());
    return 0;
}

bool readSeed(const QString &secretPath, QByteArray &seed)
{
    QByteArray text;
    if (!readFile(secretPath, text))
        return false;
    seed = keyFromHex(text);
    return !seed.isEmpty();
}

int printPublic(const QString &secretPath)
{
    QByteArray seed;
    if (!readSeed(secretPath, seed))
        return fail(u"%1 does not hold a secret key"_s.arg(secretPath));
    std::printf("%s\n", updateKeyPairFromSeed(seed)->publicKey.toHex().constData());
    return 0;
}

int sign(const QString &secretPath, const QString &version, const QString &installerPath,
         const QString &signaturePath)
{
    QByteArray seed;
    if (!readSeed(secretPath, seed))
        return fail(u"%1 does not hold a secret key"_s.arg(secretPath));
    QByteArray installer;
    if (!readFile(installerPath, installer))
        return fail(u"cannot read %1"_s.arg(installerPath));
    // a version taken from a CR LF file keeps its CR: such a signature could never verify
    const QByteArray signature = signUpdate(installer, version, seed);
    if (signature.isEmpty())
        return fail(u"VERSION must be the first line of the version file, without its line end"_s);
    QFile out(signaturePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(signature) < 0
        || !out.flush())
        return fail(u"cannot write %1"_s.arg(signaturePath));
    return 0;
}

int verify(const QString &publicKeyHex, const QString &version, const QString &installerPath,
           const QString &signaturePath)
{
    const QByteArray key = keyFromHex(publicKeyHex.toLatin1());
    if (key.isEmpty())
        return fail(u"the public key must be 64 hex digits"_s);
    QByteArray installer, signature;
    if (!readFile(installerPath, installer) || !readFile(signaturePath, signature))
        return fail(u"cannot read %1 or %2"_s.arg(installerPath, signaturePath));
    if (!verifyUpdateSignature(installer, version, signature, key))
        return fail(u"the signature is not good"_s);
    std::puts("good signature");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString &command = args.at(0);
    if (command == u"keygen"_s && args.size() == 2)
        return keygen(args.at(1));
    if (command == u"public"_s && args.size() == 2)
        return printPublic(args.at(1));
    if ((command == u"sign"_s || command == u"verify"_s)
        && (args.size() == 4 || args.size() == 5)) {
        const QString signaturePath = args.size() == 5 ? args.at(4) : args.at(3) + u".sig"_s;
        if (command == u"sign"_s)
            return sign(args.at(1), args.at(2), args.at(3), signaturePath);
        return verify(args.at(1), args.at(2), args.at(3), signaturePath);
    }
    return usage();
}
