#pragma once
// One client connection of the demo shop: reads one request, has it answered
// and delivers the answer as the shop's mode says.

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QByteArray>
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
};
