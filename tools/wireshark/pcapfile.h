#ifndef PCAPFILE_H
#define PCAPFILE_H

#include "tcpconversation.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// A classic pcap file of raw IP packets (link type 101), microsecond
// timestamps, written little-endian; every Wireshark and tcpdump reads it.
QByteArray pcapFileBytes(const QVector<CapturedPacket> &packets);

// Writes pcapFileBytes() to `fileName` in one step. Returns false with the
// system's reason in `error`, leaving any earlier file as it was.
bool writePcapFile(const QString &fileName, const QVector<CapturedPacket> &packets,
                   QString &error);

#endif // PCAPFILE_H
