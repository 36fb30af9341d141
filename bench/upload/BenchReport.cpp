/*
 * Prints the engine's messages and answers each with OK from the event loop, once openMessage()
 * has returned; leaving for step 3 calls the function given at construction.
 */
#include "BenchReport.h"

#include <QTextStream>
#include <QTimer>

void BenchReport::openMessage(const Platform::MessageRequest &request, QObject *engine,
                              Platform::Reply answered)
{
    QTextStream(stderr) << "message: " << request.text
                        << (request.title.isEmpty() ? QString() : u" [" + request.title + u']')
                        << Qt::endl;
    QTimer::singleShot(0, engine, [answered] { answered(Platform::Answer::Ok); });
}

void BenchReport::leaveForStep3()
{
    m_finished();
}
