#ifndef WEBSESSIONS_H
#define WEBSESSIONS_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>

// The sessions that signed in with the password. Each ID is 32 random bytes
// that only the client keeps: the table holds their SHA-256, in memory only,
// so a restart signs everyone out.
class WebSessions
{
public:
    static constexpr int Limit = 64;
    static constexpr int LifetimeSeconds = 12 * 3600;

    // A new session's ID (base64url, 43 characters); when the table is full
    // the session that ends first makes room.
    QByteArray open();
    bool isOpen(const QByteArray &id) const;
    void close(const QByteArray &id);
    int count() const { return int(sessions.size()); }

private:
    QHash<QByteArray, QDeadlineTimer> sessions; // SHA-256 of the ID: its end
};

#endif // WEBSESSIONS_H
