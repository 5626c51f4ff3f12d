#include "protocol/uidtext.h"
#include "protocol/frame.h"

namespace {

constexpr int MaxUidBytes = 255; // the UID's length is one byte

// Writes the bytes as UTF-16 to `out` if they are UTF-8 throughout, and
// returns the end of what was written, or null at the first sequence that is
// not: a bad lead or continuation byte, a cut-off sequence, an overlong form,
// a surrogate or a value above U+10FFFF. `out` has room for `count` units.
QChar *utf8ToUtf16(const unsigned char *bytes, int count, QChar *out)
{
    const unsigned char *const end = bytes + count;
    while (bytes < end) {
        const unsigned char lead = *bytes++;
        if (lead < 0x80) {
            *out++ = QChar(ushort(lead));
            continue;
        }
        int following;
        uint lowest;
        uint code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
            lowest = 0x80;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            lowest = 0x800;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            lowest = 0x10000;
            code = lead & 0x07;
        } else {
            return nullptr;
        }
        if (following > end - bytes)
            return nullptr;
        for (int i = 0; i < following; ++i) {
            const unsigned char next = *bytes++;
            if ((next & 0xC0) != 0x80)
                return nullptr;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < lowest || QChar::isSurrogate(code) || code > uint(QChar::LastValidCodePoint))
            return nullptr;
        if (QChar::requiresSurrogates(code)) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(ushort(code));
        }
    }
    return out;
}

// The blanks that a scanner puts around and into a barcode's text.
bool isBlank(uint code)
{
    return code == 0x20 || (code >= 0x09 && code <= 0x0D);
}

bool isHexDigit(QChar ch)
{
    const ushort code = ch.unicode();
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f') || (code >= 'A' && code <= 'F');
}

bool isHexType(UidType type)
{
    return type != UidType::Barcode;
}

} // namespace

UidType uidTypeOf(quint8 typeByte, quint8 subType)
{
    if (typeByte == UidTypeByte::Epc)
        return subType == UidTypeByte::EpcWithTid ? UidType::EpcWithTid : UidType::Epc;
    if (typeByte == UidTypeByte::Barcode)
        return UidType::Barcode;
    return UidType::Other;
}

void uidTypeBytes(UidType type, quint8 &typeByte, quint8 &subType)
{
    typeByte = type == UidType::Barcode ? UidTypeByte::Barcode : UidTypeByte::Epc;
    subType = type == UidType::Barcode      ? 0
        : type == UidType::EpcWithTid ? UidTypeByte::EpcWithTid
                                      : UidTypeByte::EpcOnly;
}

QString uidTypeName(UidType type)
{
    switch (type) {
    case UidType::Epc:
        return QStringLiteral("EPC");
    case UidType::EpcWithTid:
        return QStringLiteral("EPC+TID");
    case UidType::Barcode:
        return QStringLiteral("Barcode");
    case UidType::Other:
        break;
    }
    return QStringLiteral("Unknown");
}

UidType uidTypeFromName(const QString &name, UidType fallback)
{
    for (const UidType type : {UidType::Epc, UidType::EpcWithTid, UidType::Barcode, UidType::Other}) {
        if (name == uidTypeName(type))
            return type;
    }
    return fallback;
}

// Scanners send text as their configuration tool wrote it: UTF-8 from newer
// ones, Latin-1 from older ones. Latin-1 text with accents is practically
// never valid UTF-8, so a field that decodes as UTF-8 is taken as such and
// anything else as Latin-1. A leading BOM stays as U+FEFF: it is part of
// what the scanner sent, and the table shows a UID as sent.
QString scannerText(const unsigned char *bytes, int count)
{
    // UTF-16 never needs more units than UTF-8 has bytes, nor than Latin-1.
    QString text(count, Qt::Uninitialized);
    QChar *const start = text.data();
    if (const QChar *end = utf8ToUtf16(bytes, count, start)) {
        text.truncate(int(end - start));
        return text;
    }
    for (int i = 0; i < count; ++i)
        start[i] = QChar(ushort(bytes[i]));
    return text;
}

QString renderedUid(UidType type, const unsigned char *bytes, int count)
{
    count = qBound(0, count, MaxUidBytes);
    if (isHexType(type)) {
        QString hex;
        hex.reserve(2 * count);
        for (int i = 0; i < count; ++i)
            hex += byteToHex(bytes[i]);
        return hex;
    }
    unsigned char text[MaxUidBytes];
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!isBlank(bytes[i]))
            text[kept++] = bytes[i];
    }
    return scannerText(text, kept);
}

QString normalisedUid(UidType type, const QString &typed)
{
    QString kept;
    kept.reserve(typed.size());
    for (const QChar ch : typed) {
        if (isHexType(type) ? !ch.isSpace() : !isBlank(ch.unicode()))
            kept += ch;
    }
    return isHexType(type) ? kept.toUpper() : kept;
}

QString uidNeverMatches(UidType type, const QString &typed)
{
    const QString uid = normalisedUid(type, typed);
    if (uid.isEmpty())
        return QStringLiteral("An empty UID matches no tag.");
    if (isHexType(type)) {
        for (const QChar ch : uid) {
            if (!isHexDigit(ch))
                return QStringLiteral("An EPC or TID is hex digits only: '%1' is none.").arg(ch);
        }
        if (uid.size() % 2 != 0)
            return QStringLiteral("An EPC or TID has whole bytes, an even number of hex digits: "
                                  "this one has %1.")
                .arg(uid.size());
        if (uid.size() > 2 * MaxUidBytes)
            return QStringLiteral("A scanner sends at most %1 bytes of UID: this one has %2.")
                .arg(MaxUidBytes)
                .arg(uid.size() / 2);
        return QString();
    }
    if (!uidBytes(type, uid).isEmpty())
        return QString();
    for (const QChar ch : uid) {
        if (ch.isSurrogate())
            return QStringLiteral("The barcode has a character that no scanner can send.");
    }
    return QStringLiteral("A scanner sends at most %1 bytes of UID: this barcode has %2 in UTF-8.")
        .arg(MaxUidBytes)
        .arg(uid.toUtf8().size());
}

UidType guessedUidType(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    int digits = 0;
    bool letter = false;
    bool lowerCase = false;
    bool grouped = false;
    for (const QChar ch : trimmed) {
        if (ch.isSpace()) {
            grouped = true;
            continue;
        }
        if (!isHexDigit(ch))
            return UidType::Barcode;
        ++digits;
        letter = letter || ch.unicode() > '9';
        lowerCase = lowerCase || ch.unicode() >= 'a';
    }
    const bool epc = digits > 0 && digits % 2 == 0 && letter && (!lowerCase || grouped);
    return epc ? UidType::Epc : UidType::Barcode;
}

QByteArray uidBytes(UidType type, const QString &uid)
{
    if (isHexType(type))
        return uidNeverMatches(type, uid).isEmpty() ? QByteArray::fromHex(uid.toLatin1()) : QByteArray();
    const auto givesBack = [&](const QByteArray &bytes) {
        return !bytes.isEmpty() && bytes.size() <= MaxUidBytes
            && renderedUid(type, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size())
            == uid;
    };
    const QByteArray utf8 = uid.toUtf8();
    if (givesBack(utf8))
        return utf8;
    // Text of Latin-1 characters only is one byte each, and longer ones may fit that way.
    const QByteArray latin1 = uid.toLatin1();
    return givesBack(latin1) ? latin1 : QByteArray();
}
