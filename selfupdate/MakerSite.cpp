#include "selfupdate/MakerSite.h"

#include "selfupdate/MakerFiles.h"

using namespace Qt::StringLiterals;

QString MakerHost()
{
    return QStringLiteral(KESTRO_MAKER_HOST);
}

QByteArray makerPublicKey()
{
    // the build checks that the setting is empty or 64 hex digits; without a
    // key nothing can be verified, and every installer is refused
    return QByteArray::fromHex(QByteArrayLiteral(KESTRO_UPDATE_PUBLIC_KEY));
}

qint64 installerSizeLimit()
{
    return qint64(KESTRO_UPDATE_INSTALLER_LIMIT_MIB) * 1024 * 1024;
}

QString homePageAddress(const QString &host)
{
    return u"http://"_s + host;
}

QString productPageAddress(const QString &host)
{
    return u"http://"_s + host + u"/ZEP_Upload.asp"_s;
}

QString versionFileAddress(const QString &host)
{
    return u"http://"_s + host + MakerFiles::hostPath(MakerFiles::VersionFile);
}

QString installerAddress(const QString &host)
{
    return u"http://"_s + host + MakerFiles::hostPath(MakerFiles::Installer);
}

QString installerSignatureAddress(const QString &host)
{
    return u"http://"_s + host + MakerFiles::hostPath(MakerFiles::Signature);
}
