/*
 * Keeps the signed-in sessions in a table from hashed ID to fixed end; expired entries are cleared
 * out only when a new session opens, so isOpen() checks the time itself.
 */
#include "web/websessions.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

QByteArray digest(const QByteArray &id)
{
    return QCryptographicHash::hash(id, QCryptographicHash::Sha256);
}

} // namespace

QByteArray WebSessions::open()
{
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (it.value().hasExpired())
            it = sessions.erase(it);
        else
            ++it;
    }
    // Only live sessions are left here. At 64, the one nearest its end goes and the new one makes
    // 64 again.
    if (sessions.size() >= Limit) {
        auto first = sessions.begin();
        for (auto it = sessions.begin(); it != sessions.end(); ++it) {
            if (it.value() < first.value())
                first = it;
        }
        sessions.erase(first);
    }
    quint32 random[8];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray id = QByteArray(reinterpret_cast<const char *>(random), sizeof random)
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    sessions.insert(digest(id), QDeadlineTimer(qint64(LifetimeSeconds) * 1000));
    return id;
}

bool WebSessions::isOpen(const QByteArray &id) const
{
    const auto it = sessions.constFind(digest(id));
    // Use does not extend a session: it ends 12 hours after sign-in.
    return it != sessions.cend() && !it.value().hasExpired();
}

void WebSessions::close(const QByteArray &id)
{
    sessions.remove(digest(id));
}
