#include "BenchReport.h"

#include <QTextStream>

Platform::Answer BenchReport::showMessage(const QString &text, const QString &title,
                                          Platform::Buttons, Platform::Icon)
{
    QTextStream(stderr) << "message: " << text
                        << (title.isEmpty() ? QString() : u" [" + title + u']') << Qt::endl;
    return Platform::Answer::Ok;
}

void BenchReport::leaveForStep3()
{
    m_finished();
}
