#include "selfupdate/MakerSite.h"

#include "selfupdate/MakerFiles.h"

using namespace Qt::StringLiterals;

QString MakerHost()
{
    return QStringLiteral(KESTRO_MAKER_HOST);
}

QByteArray MakerPublicKey()
{
    // the build checks that the setting is empty or 64 hex digits; without a
    // key nothing can be verified, and every installer is refused
    return QByteArray::fromHex(QByteArrayLiteral(KESTRO_UPDATE_PUBLIC_KEY));
}

qint64 InstallerSizeLimit()
{
    return qint64(KESTRO_UPDATE_INSTALLER_LIMIT_MIB) * 1024 * 1024;
}

QString HomePageAddress(const QString &host)
{
    return u"http://"_s + host;
}

QString ProductPageAddress(const QString &host)
{
    return u"http://"_s + host + u"/ZEP_Upload.asp"_s;
}

QString VersionFileAddress(const QString &host)
{
    return u"http://"_s + host + MakerFiles::HostPath(MakerFiles::VersionFile);
}

QString InstallerAddress(const QString &host)
{
    return u"http://"_s + host + MakerFiles::HostPath(MakerFiles::Installer);
}

QString InstallerSignatureAddress(const QString &host)
{
    return u"http://"_s + host + MakerFiles::HostPath(MakerFiles::Signature);
}
