#ifndef OUTPUTRECORDS_H
#define OUTPUTRECORDS_H

#include <QByteArray>
#include <QString>

// "X" followed by `count` green LED parts whose durations count 1, 2, 3, ...
inline QString manyRecords(int count)
{
    QString action = QStringLiteral("X");
    for (int i = 1; i <= count; ++i)
        action += QStringLiteral("_LED-Green,0,%1").arg(i);
    return action;
}

// The first 63 of those records as they go on the wire.
inline QByteArray first63Records()
{
    QByteArray bytes = QByteArray::fromHex("72 01 3F");
    for (int i = 1; i <= 63; ++i)
        bytes += QByteArray::fromHex("21 01 00") + char(i);
    return bytes;
}

#endif // OUTPUTRECORDS_H
