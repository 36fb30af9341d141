#pragma once
// One client connection of the demo shop: reads one request, has it answered
// and delivers the answer as the shop's mode says.

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>

class DemoShop;

class ShopConnection : public QObject
{
    Q_OBJECT

public:
    ShopConnection(QTcpSocket *socket, DemoShop &shop);

private:
    void readRequest();
    // how much may be read now, for a slow shop; schedules the next read when
    // it holds data back
    qint64 readAllowance(qint64 available);
    void onHeadKnown(const QByteArray &path);
    void answer(const HttpRequest &request);
    void deliver(const HttpResponse &response);
    void finish();

    QTcpSocket *m_socket;
    DemoShop &m_shop;
    QByteArray m_buffer;
    qsizetype m_frameSize = 0; // known once the head is in
    bool m_headSeen = false;
    bool m_answered = false;
    bool m_discarding = false; // answered early: the rest is read and dropped
    qint64 m_discarded = 0;
    qint64 m_read = 0;          // bytes read off the connection
    QElapsedTimer m_readClock;  // since the first byte, for a slow shop
    qint64 m_pauseStart = 0;    // on m_readClock, when the shop stopped reading
    qint64 m_pausedUntil = 0;   // on m_readClock, until when it stops
    bool m_wakeScheduled = false;
};
