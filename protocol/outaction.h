#ifndef OUTACTION_H
#define OUTACTION_H

#include <QVector>
#include <QtGlobal>

// One output instruction of an action string; the defaults are a red LED,
// permanent, for one second.
struct OutAction
{
    qint32 outKind = 1;       // 1 LED, 2 buzzer, 3 vibrator, 7 lock
    qint32 outNumber = 2;     // LED colour 1..4, else 1
    qint32 outState = 1;      // wire code of the OutState word
    quint32 outDuration = 10; // units of 100 ms
};

namespace OutputCommand {
constexpr int BufferSize = 256;                      // fixed, never allocated
constexpr int MaxRecords = (BufferSize - 3) / 4;     // 63
}

// Assembles the output command payload (0x72 0x01 N, then four bytes per
// record) into `buffer` and returns its length. Only the first 63 records
// fit; the count byte always matches the records written.
int buildOutputCommand(const QVector<OutAction> &outActions,
                       char (&buffer)[OutputCommand::BufferSize]);

#endif // OUTACTION_H
