#ifndef PCAPFILE_H
#define PCAPFILE_H

#include "tools/wireshark/tcpconversation.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// A classic pcap file of raw IP packets (link type 101), microsecond
// timestamps, written little-endian; every Wireshark and tcpdump reads it.
QByteArray pcapFileBytes(const QVector<CapturedPacket> &packets);

// Writes pcapFileBytes() to `fileName` as OutputFile does: a regular file
// in one step, leaving any earlier file as it was on failure; a pipe or a
// device in place. `readFrom` (the log being read) is refused. Returns false
// with the system's reason in `error`.
bool writePcapFile(const QString &fileName, const QVector<CapturedPacket> &packets,
                   QString &error, const QString &readFrom = QString());

#endif // PCAPFILE_H
