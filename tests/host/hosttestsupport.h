#ifndef HOSTTESTSUPPORT_H
#define HOSTTESTSUPPORT_H

#include "history/historydatabase.h"
#include "support/mosquittorun.h"
#include "support/scannerframes.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringList>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

// The tags of every run here: one action for every UID.
inline QString greenTags()
{
    return QStringLiteral("[Tags]\n1\\UID=UNKNOWN\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
}

// The answer to Ok_LED-Green,0,10.
inline QByteArray greenAnswer()
{
    return QByteArray::fromHex("02000DFF7201012101000A04EB");
}

// Scanners "SC01" that each report a barcode of their own, all at once, and
// keep what comes back.
class Scanners
{
public:
    Scanners(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const QByteArray uid = "H" + QByteArray::number(i).rightJustified(3, '0');
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->write(eventNotification("SC01", 0xC2, 0x00, uid, 0x01));
            uids.append(QString::fromLatin1(uid));
            sockets.push_back(std::move(socket));
        }
    }

    // Waits until every notification left its scanner, without the event
    // loop; false when one could not be sent.
    bool sent()
    {
        bool all = true;
        for (const auto &socket : sockets)
            all = socket->waitForBytesWritten(10000) && all;
        return all;
    }

    // The barcodes whose scanner got the green answer, once every
    // connection ended or `limitMs` passed.
    QStringList answered(int limitMs = 60000)
    {
        QVector<QByteArray> received(int(sockets.size()));
        const QDeadlineTimer deadline(limitMs);
        for (;;) {
            bool open = false;
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                received[int(i)] += sockets[i]->readAll();
                open = open || sockets[i]->state() != QAbstractSocket::UnconnectedState;
            }
            if (!open || deadline.hasExpired())
                break;
            QTest::qWait(20);
        }
        QStringList got;
        for (int i = 0; i < received.size(); ++i) {
            if (received.at(i) == greenAnswer())
                got.append(uids.at(i));
        }
        return got;
    }

private:
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QStringList uids;
};

// The UIDs of the history in the SQLite file at `path`, sorted.
inline QStringList historyUids(const QString &path)
{
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("check"));
    QString error;
    QStringList uids;
    if (db.open(error) != HistoryDatabase::Opened)
        return {QStringLiteral("cannot open: ") + error};
    QSqlQuery query(db.database());
    query.exec(QStringLiteral("SELECT uid FROM events"));
    while (query.next())
        uids.append(query.value(0).toString());
    uids.sort();
    return uids;
}

// The UIDs of the events the broker passed on, sorted.
inline QStringList brokerUids(MqttSubscriber &subscriber)
{
    QStringList uids;
    for (const auto &message : subscriber.messages())
        uids.append(QJsonDocument::fromJson(message.second).object().value(QStringLiteral("uid")).toString());
    uids.sort();
    return uids;
}

#endif // HOSTTESTSUPPORT_H
