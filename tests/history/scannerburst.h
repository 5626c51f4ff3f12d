#ifndef SCANNERBURST_H
#define SCANNERBURST_H

#include "protocol/frame.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QVector>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

// Scanner "SC01" reporting a four-character barcode with the trigger pressed.
inline QByteArray barcodeNotification(const QByteArray &barcode)
{
    Q_ASSERT(barcode.size() == 4);
    const QByteArray payload = QByteArray::fromHex("22 00 81 05 00 00 00 00 C2 00 04") + barcode
        + QByteArray::fromHex("01 00 00 04 53 43 30 31");
    QByteArray bytes(payload.size() + Frame::Overhead, '\0');
    buildFrame(payload.constData(), payload.size(), bytes.data());
    return bytes;
}

// The answer to Ok_LED-Green,0,10.
inline QByteArray greenAnswer()
{
    return QByteArray::fromHex("02000DFF7201012101000A04EB");
}

// One scanner for each barcode, all connected at once, each sending its
// notification; returns what each received by the time the server closed
// every connection or `limitMs` passed.
inline QVector<QByteArray> scannerBurst(quint16 port, const QVector<QByteArray> &barcodes, int limitMs = 60000)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QVector<QByteArray> received;
    for (int i = 0; i < barcodes.size(); ++i)
        received.append(QByteArray());
    for (int i = 0; i < barcodes.size(); ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, &received, i] { received[i] += raw->readAll(); });
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write(barcodeNotification(barcodes.at(i)));
        sockets.push_back(std::move(socket));
    }
    const QDeadlineTimer deadline(limitMs);
    const auto anyOpen = [&sockets] {
        for (const auto &socket : sockets) {
            if (socket->state() != QAbstractSocket::UnconnectedState)
                return true;
        }
        return false;
    };
    while (anyOpen() && !deadline.hasExpired())
        QTest::qWait(20);
    return received;
}

// `count` barcodes "0000", "0001", ... from `first` on.
inline QVector<QByteArray> numberedBarcodes(int first, int count)
{
    QVector<QByteArray> codes;
    for (int n = first; n < first + count; ++n)
        codes.append(QByteArray::number(n).rightJustified(4, '0'));
    return codes;
}

#endif // SCANNERBURST_H
