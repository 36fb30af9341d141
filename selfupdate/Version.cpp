#include "selfupdate/Version.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString withoutLeadingZeros(QString digits)
{
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits.at(i) == u'0')
        ++i;
    return digits.mid(i);
}

// orders two whole numbers given as digit strings without leading zeros
std::strong_ordering compareDigits(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() <=> b.size();
    const int c = a.compare(b);
    return c <=> 0;
}

} // namespace

QString versionFileFirstLine(const QByteArray &content)
{
    // a line ends at CR, LF or CR LF, whichever comes first
    qsizetype end = 0;
    while (end < content.size() && content.at(end) != '\r' && content.at(end) != '\n')
        ++end;
    return QString::fromUtf8(content.left(end));
}

std::optional<std::strong_ordering> comparePublishedVersion(QStringView published, int major,
                                                            int minor)
{
    // A binary floating point would make 1.1 × 10 slightly more than 11, so the
    // number is kept as its digits: P × 10 is the integer part followed by the
    // first decimal, plus whatever further decimals remain.
    static const QRegularExpression number(u"^([+-]?)(\\d*)(?:\\.(\\d*))?$"_s);
    const auto match = number.match(published.trimmed().toString());
    if (!match.hasMatch() || (match.capturedLength(2) == 0 && match.capturedLength(3) == 0))
        return std::nullopt;

    const QString whole = match.captured(2);
    const QString decimals = match.captured(3);
    const QString tenfold = withoutLeadingZeros(
        (whole.isEmpty() ? u"0"_s : whole) + (decimals.isEmpty() ? QChar(u'0') : decimals.at(0)));
    const bool remainder = std::any_of(decimals.cbegin() + qMin<qsizetype>(1, decimals.size()),
                                       decimals.cend(), [](QChar c) { return c != u'0'; });
    const bool zero = tenfold == u"0"_s && !remainder;

    const QString own = withoutLeadingZeros(QString::number(major) + QString::number(minor));
    if (match.captured(1) == u"-"_s && !zero)
        return std::strong_ordering::less;

    const auto order = compareDigits(tenfold, own);
    if (order == std::strong_ordering::equal && remainder)
        return std::strong_ordering::greater;
    return order;
}

bool isNewerVersion(QStringView published, int major, int minor)
{
    const auto order = comparePublishedVersion(published, major, minor);
    return order && *order == std::strong_ordering::greater;
}

bool isNotOlderVersion(QStringView published, int major, int minor)
{
    const auto order = comparePublishedVersion(published, major, minor);
    return order && *order != std::strong_ordering::less;
}

QString versionLabelText(int major, int minor)
{
    return u"ZEP批量上传商品系统 v"_s + QString::number(major) + u'.' + QString::number(minor);
}

QString upgradeNoticeText(const QString &published, int major, int minor)
{
    return u"当前版本："_s + versionLabelText(major, minor) + u'\r'
           + u"最新版本：ZEP批量上传商品系统 v"_s + published + u'\r' + u'\r'
           + u"请立即升级新版本！"_s;
}
