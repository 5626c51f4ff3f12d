#ifndef UIDTEXT_H
#define UIDTEXT_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A UID's text as the event table, the tag table and every record show it,
// from the bytes of a scan or from what someone typed. Both go through the
// same rules, so that an entry typed for a tag is the text its scan gives.

// The UID types an event notification tells apart, with their names as the
// UID-Type column shows them: "EPC", "EPC+TID", "Barcode", "Unknown".
enum class UidType { Epc, EpcWithTid, Barcode, Other };

// The type and sub-type bytes of a notification's UID block.
namespace UidTypeByte {
constexpr quint8 Epc = 0x84;
constexpr quint8 Barcode = 0xC2;
constexpr quint8 EpcOnly = 1;
constexpr quint8 EpcWithTid = 2;
}

UidType uidTypeOf(quint8 typeByte, quint8 subType);
// The bytes a scanner sends for `type`; Other has none of its own and is
// sent as an EPC.
void uidTypeBytes(UidType type, quint8 &typeByte, quint8 &subType);
QString uidTypeName(UidType type);
// The type named as uidTypeName() names it; `fallback` for any other text.
UidType uidTypeFromName(const QString &name, UidType fallback);

// Text that a scanner sends: UTF-8 where the bytes are valid UTF-8
// throughout, else Latin-1.
QString scannerText(const unsigned char *bytes, int count);

// The UID bytes of a scan as shown: a barcode as text (scannerText()) without
// the blanks (space, tab, line breaks, vertical tab, form feed) that the
// scanner sent with it; any other type in upper-case hex.
QString renderedUid(UidType type, const unsigned char *bytes, int count);

// A typed UID as renderedUid() shows the scan of that tag: a barcode without
// those blanks, any other type without any white space and in upper case.
QString normalisedUid(UidType type, const QString &typed);

// Why no scan of `type` is ever shown as normalisedUid(type, typed), for
// someone who typed it; empty when some scan is: an empty UID, a hex UID
// with other characters or half a byte, one longer than a scanner's 255
// bytes.
QString uidNeverMatches(UidType type, const QString &typed);

// The type that typed text most likely means: an EPC when it is whole bytes
// of hex digits with a letter among them, written in upper case or in
// groups ("E28011AA", "e2 80 11 aa"); anything else a barcode ("123456",
// "deadbeef", "Gate 7").
UidType guessedUidType(const QString &typed);

// The bytes a scanner sends for a UID shown as `uid` (normalised), so that
// renderedUid() gives `uid` back; empty when uidNeverMatches() says why not.
QByteArray uidBytes(UidType type, const QString &uid);

#endif // UIDTEXT_H
