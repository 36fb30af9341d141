#pragma once
// One client connection of the demo shop: reads one request, has it answered
// and delivers the answer as the shop's mode says.

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ShopContext.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

class DemoShop;

class ShopConnection : public QObject
{
    Q_OBJECT

public:
    ShopConnection(QTcpSocket *socket, DemoShop &shop);

private:
    void readRequest();
    void readPaced();
    void takeBuffer(); // what has been read: the request, once it is whole
    static constexpr int PaceMs = 50;
    static int pacedPiece(const ShopOptions &options); // bytes a paced read takes
    void onHeadKnown(const QByteArray &path);
    void answer(const HttpRequest &request);
    void deliver(const HttpResponse &response);
    void finish();

    QTcpSocket *m_socket;
    QTimer m_pace; // the slow line's reads
    DemoShop &m_shop;
    QByteArray m_buffer;
    qsizetype m_frameSize = 0; // known once the head is in
    bool m_headSeen = false;
    bool m_answered = false;
    bool m_discarding = false; // answered early: the rest is read and dropped
    qint64 m_discarded = 0;
    QByteArray m_answeredPath;
    qint64 m_taken = 0;         // bytes of this connection read so far
    QElapsedTimer m_pauseClock; // runs while the shop does not read
    int m_pauseMs = 0;
};
