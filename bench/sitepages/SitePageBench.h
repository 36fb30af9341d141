#pragma once
// What the site-page benchmarks share: the window thread's CPU clock, the
// median of a series, and a product page's text of a given size.

#include <QByteArray>
#include <QList>
#include <QStringView>
#include <algorithm>
#include <sys/resource.h>

namespace SitePageBench {

inline qint64 threadCpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
           + usage.ru_stime.tv_usec;
}

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// a whole HTML document of at least that many megabytes of product text
inline QByteArray productText(int megabytes)
{
    QByteArray text = "<html><body>";
    const QByteArray row = QStringView(u"<p>商品描述，材质纯棉，尺码齐全。</p>\n").toUtf8();
    while (text.size() < qint64(megabytes) * 1024 * 1024)
        text += row;
    text += "</body></html>";
    return text;
}

} // namespace SitePageBench
