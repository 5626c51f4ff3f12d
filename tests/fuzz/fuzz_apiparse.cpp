// The web API's own parsing: a tag entry's UID from a path and its JSON
// body, a history query string, and the body as a preview's JSON and as a
// CSV file to import. Input: the UID as URL-encoded in the path, a line
// break, the query string, a line break, the body.
#include "fuzzcheck.h"
#include "host/tagcsv.h"
#include "host/tagentrytext.h"
#include "web/apiparse.h"

#include <QByteArrayList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int first = input.indexOf('\n');
    const int second = first < 0 ? -1 : input.indexOf('\n', first + 1);
    const QString uid = QString::fromUtf8(QByteArray::fromPercentEncoding(input.left(first)));
    const QByteArray queryText = first < 0 ? QByteArray() : input.mid(first + 1, second < 0 ? -1 : second - first - 1);
    const QByteArray body = second < 0 ? QByteArray() : input.mid(second + 1);

    TagEntry entry{QStringLiteral("kept"), QStringLiteral("kept")};
    QString error;
    if (parseTagPut(uid, body, entry, error)) {
        FUZZ_CHECK(error.isEmpty() && !entry.uid.isEmpty());
        FUZZ_CHECK(actionProblem(entry.action).isEmpty());
        FUZZ_CHECK(!entry.action.contains(QLatin1Char('\n')));
    } else {
        FUZZ_CHECK(!error.isEmpty() && entry.uid == QLatin1String("kept"));
    }

    TagPreviewRequest preview{QStringLiteral("kept"), QString(), UidType::Barcode};
    error.clear();
    if (parseTagPreview(body, preview, error)) {
        FUZZ_CHECK(error.isEmpty() && preview.type != UidType::Other);
        // What the preview answers from it.
        entryUidProblem(preview.type, preview.typedUid);
        iniEntryLines(1, entryUid(preview.type, preview.typedUid), preview.action);
        outputsInWords(preview.action);
    } else {
        FUZZ_CHECK(!error.isEmpty() && preview.typedUid == QLatin1String("kept"));
    }

    // Each row taken is one that a PUT would take; every other row is told.
    const TagCsv::Import imported = TagCsv::read(body, {TagEntry{QStringLiteral("1234"), QStringLiteral("Ok")}});
    for (const TagEntry &taken : imported.taken) {
        FUZZ_CHECK(actionProblem(taken.action).isEmpty() && taken.uid != QLatin1String("1234"));
        FUZZ_CHECK(entryUidProblem(guessedUidType(taken.uid), taken.uid).isEmpty());
    }

    QList<QPair<QString, QString>> query;
    for (const QByteArray &pair : queryText.split('&')) {
        const int equals = pair.indexOf('=');
        query.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)))});
    }
    HistoryRequest request;
    error.clear();
    if (parseHistoryQuery(query, 100, 1000, request, error)) {
        FUZZ_CHECK(request.limit >= 1 && request.limit <= 1000 && request.offset >= 0);
    } else {
        FUZZ_CHECK(!error.isEmpty() && request.limit == 0);
    }
    return 0;
}
