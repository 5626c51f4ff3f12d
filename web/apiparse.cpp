#include "web/apiparse.h"
#include "history/historytime.h"
#include "host/tagentrytext.h"
#include "protocol/uidtext.h"
#include "stores/eventresult.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <limits>

namespace {

const UidType NamedTypes[] = {UidType::Epc, UidType::EpcWithTid, UidType::Barcode, UidType::Other};

bool wholeNumber(const QString &text, qint64 low, qint64 high, qint64 &value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    value = text.toLongLong();
    return value >= low && value <= high;
}

} // namespace

bool parseTagPut(const QString &typedUid, const QByteArray &body, TagEntry &entry, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("the body must be a JSON object such as {\"action\": \"Ok_LED-Green,0,10\"}");
        return false;
    }
    const QJsonObject object = document.object();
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
    // Unknown reads as hex, as an EPC does, as in the tag editor.
    UidType type = guessedUidType(typedUid);
    if (object.contains(QStringLiteral("uid_type"))) {
        const QJsonValue named = object.value(QStringLiteral("uid_type"));
        bool found = false;
        for (const UidType candidate : NamedTypes) {
            if (named.isString() && named.toString() == uidTypeName(candidate)) {
                type = candidate;
                found = true;
            }
        }
        if (!found) {
            error = QStringLiteral("\"uid_type\" must be EPC, EPC+TID, Barcode or Unknown");
            return false;
        }
    }
    if (type == UidType::Other)
        type = UidType::Epc;
    const QString uidProblem = entryUidProblem(type, typedUid);
    if (!uidProblem.isEmpty()) {
        error = QStringLiteral("uid: %1").arg(uidProblem);
        return false;
    }
    entry = {entryUid(type, typedUid), action.toString()};
    return true;
}

bool parseHistoryQuery(const QList<QPair<QString, QString>> &query, qint64 defaultLimit, qint64 maxLimit,
                       HistoryRequest &request, QString &error)
{
    HistoryRequest parsed;
    parsed.limit = defaultLimit;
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
            if (!wholeNumber(value, 0, std::numeric_limits<qint64>::max(), parsed.offset)) {
                error = QStringLiteral("offset must be a whole number from 0");
                return false;
            }
        } else {
            error = QStringLiteral("%1 is no filter of the history").arg(name);
            return false;
        }
    }
    request = parsed;
    return true;
}
