#ifndef APIPARSE_H
#define APIPARSE_H

#include "history/historyfilter.h"
#include "protocol/uidtext.h"
#include "runtime/settingsfile.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What the API takes from a request, parsed without the host: a tag
// entry from a PUT, the filter and page of a history query. Each returns
// false with the reason in `error`, for a 400, and then leaves its output
// as it was.

// The entry for `typedUid` (the path's UID, decoded) and `body`, a JSON
// object {"action": "...", "uid_type": "EPC"}: the UID normalised by its
// type as the tag editor does it, the type guessed from the text when the
// body names none. Refused: a body that is not such an object, an action
// that is missing, not a string or not what a scanner would do, a type
// that is no type's name, a UID that no scan can ever show.
bool parseTagPut(const QString &typedUid, const QByteArray &body, TagEntry &entry, QString &error);

// What a preview of the entry editor asks about: {"uid": "...", "action":
// "...", "uid_type": "EPC"}, the type guessed from the UID when the body
// names none. Unlike a PUT, a UID or an action that would be refused is
// taken: the preview says what is wrong with it. Refused: a body that is
// not such an object, a UID or an action that is not a string, a type that
// is no type's name.
struct TagPreviewRequest
{
    QString typedUid;
    QString action;
    UidType type = UidType::Epc;
};
bool parseTagPreview(const QByteArray &body, TagPreviewRequest &request, QString &error);

// The history query of `query` (decoded, in order): since, until (ISO 8601
// as the history tool takes them), scanner, uid, action, result, limit
// (1 to `maxLimit`, default `defaultLimit`) and offset (0 and up). Any
// other name, or a name given twice, is refused.
struct HistoryRequest
{
    HistoryFilter filter;
    qint64 limit = 0;
    qint64 offset = 0;
};
bool parseHistoryQuery(const QList<QPair<QString, QString>> &query, qint64 defaultLimit, qint64 maxLimit,
                       HistoryRequest &request, QString &error);

#endif // APIPARSE_H
