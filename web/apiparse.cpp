/*
 * Turns request text into checked values for the API: a tag entry, a preview request or a history
 * query. The two body parsers get a JSON object from `bodyObject`, check that the strings they
 * need are there, and settle the UID type with `namedUidType`. The history parser goes through the
 * query pairs in order and stops at the first bad one. Each parser assigns its output only as its
 * last step, which is how a refused request leaves it untouched.
 */
#include "web/apiparse.h"
#include "history/historytime.h"
#include "host/tagentrytext.h"
#include "protocol/uidtext.h"
#include "stores/eventresult.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// The types a body may name, compared by the text of `uidTypeName`. The error message in
// `namedUidType` lists the names by hand, so a type added here needs adding there too.
const UidType NamedTypes[] = {UidType::Epc, UidType::EpcWithTid, UidType::Barcode, UidType::Other};

bool wholeNumber(const QString &text, qint64 low, qint64 high, qint64 &value)
{
    // Eighteen digits reach at most 999999999999999999, below the qint64 limit of about 9.22e18,
    // so the conversion cannot overflow. Leading zeros count towards the 18.
    if (text.isEmpty() || text.size() > 18)
        return false;
    // Checked character by character because toLongLong alone would also take a sign, as in "+5".
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    value = text.toLongLong();
    // `value` is already overwritten when the range check fails, so callers pass a field of a
    // local they then discard.
    return value >= low && value <= high;
}

// The object of `body`, or false with the reason.
bool bodyObject(const QByteArray &body, QJsonObject &object, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // An array at the top level parses without an error, hence the second test.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("the body must be a JSON object such as {\"action\": \"Ok_LED-Green,0,10\"}");
        return false;
    }
    object = document.object();
    return true;
}

// The type named by "uid_type", else the one `typedUid` reads as; Unknown
// reads as hex, as an EPC does, as in the tag editor.
bool namedUidType(const QJsonObject &object, const QString &typedUid, UidType &type, QString &error)
{
    UidType found = guessedUidType(typedUid);
    if (object.contains(QStringLiteral("uid_type"))) {
        const QJsonValue named = object.value(QStringLiteral("uid_type"));
        // A "uid_type" that is present but null or a number matches nothing and is refused; it
        // does not fall back to the guessed type.
        const auto match = std::find_if(std::begin(NamedTypes), std::end(NamedTypes), [&](UidType candidate) {
            return named.isString() && named.toString() == uidTypeName(candidate);
        });
        if (match == std::end(NamedTypes)) {
            error = QStringLiteral("\"uid_type\" must be EPC, EPC+TID, Barcode or Unknown");
            return false;
        }
        found = *match;
    }
    type = found == UidType::Other ? UidType::Epc : found;
    return true;
}

} // namespace

bool parseTagPut(const QString &typedUid, const QByteArray &body, TagEntry &entry, QString &error)
{
    QJsonObject object;
    if (!bodyObject(body, object, error))
        return false;
    const QJsonValue action = object.value(QStringLiteral("action"));
    if (!action.isString()) {
        error = QStringLiteral("\"action\" must be a string");
        return false;
    }
    const QString problem = actionProblem(action.toString());
    if (!problem.isEmpty()) {
        error = QStringLiteral("action: %1").arg(problem);
        return false;
    }
    UidType type = UidType::Epc;
    if (!namedUidType(object, typedUid, type, error))
        return false;
    // The type has to be settled by now: both this check and the normalising in `entryUid` depend
    // on it.
    const QString uidProblem = entryUidProblem(type, typedUid);
    if (!uidProblem.isEmpty()) {
        error = QStringLiteral("uid: %1").arg(uidProblem);
        return false;
    }
    entry = {entryUid(type, typedUid), action.toString()};
    return true;
}

bool parseTagPreview(const QByteArray &body, TagPreviewRequest &request, QString &error)
{
    QJsonObject object;
    if (!bodyObject(body, object, error))
        return false;
    const QJsonValue uid = object.value(QStringLiteral("uid"));
    const QJsonValue action = object.value(QStringLiteral("action"));
    if (!uid.isString() || !action.isString()) {
        error = QStringLiteral("\"uid\" and \"action\" must be strings");
        return false;
    }
    UidType type = UidType::Epc;
    if (!namedUidType(object, uid.toString(), type, error))
        return false;
    request = {uid.toString(), action.toString(), type};
    return true;
}

bool parseHistoryQuery(const QList<QPair<QString, QString>> &query, qint64 defaultLimit, qint64 maxLimit,
                       HistoryRequest &request, QString &error)
{
    HistoryRequest parsed;
    parsed.limit = defaultLimit;
    // Without this, a second `since` would silently replace the first.
    QSet<QString> seen;
    for (const auto &pair : query) {
        const QString &name = pair.first;
        const QString &value = pair.second;
        if (seen.contains(name)) {
            error = QStringLiteral("%1 is given twice").arg(name);
            return false;
        }
        seen.insert(name);
        if (name == QLatin1String("since") || name == QLatin1String("until")) {
            const QDateTime time = parseHistoryTime(value);
            if (!time.isValid()) {
                error = QStringLiteral("%1 must be an ISO 8601 date or time").arg(name);
                return false;
            }
            (name == QLatin1String("since") ? parsed.filter.since : parsed.filter.until) = time;
        } else if (name == QLatin1String("scanner")) {
            parsed.filter.scannerId = value;
        } else if (name == QLatin1String("uid")) {
            parsed.filter.uid = value;
        } else if (name == QLatin1String("action")) {
            parsed.filter.actionContains = value;
        } else if (name == QLatin1String("result")) {
            // Only the check matters here: the parsed value is dropped and the filter keeps the
            // name as text. The Latin-1 bytes are a temporary that lives until the end of the full
            // expression, so the QLatin1String must not be kept beyond the call.
            EventResult result;
            if (!eventResultFromName(QLatin1String(value.toLatin1()), result)) {
                error = QStringLiteral("result must be one of answered, no_output, not_sent, bad_frame, truncated, "
                                       "timeout, bad_event, refused, limit");
                return false;
            }
            parsed.filter.result = value;
        } else if (name == QLatin1String("limit")) {
            if (!wholeNumber(value, 1, maxLimit, parsed.limit)) {
                error = QStringLiteral("limit must be a whole number from 1 to %1").arg(maxLimit);
                return false;
            }
        } else if (name == QLatin1String("offset")) {
            // The 18-digit cap in `wholeNumber` is the real upper bound; the maximum passed here
            // is never reached.
            if (!wholeNumber(value, 0, std::numeric_limits<qint64>::max(), parsed.offset)) {
                error = QStringLiteral("offset must be a whole number from 0");
                return false;
            }
        } else {
            // Ignoring an unknown name would turn a misspelt filter into an unfiltered answer that
            // looks right.
            error = QStringLiteral("%1 is no filter of the history").arg(name);
            return false;
        }
    }
    request = parsed;
    return true;
}
