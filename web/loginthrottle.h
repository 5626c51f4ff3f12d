#ifndef LOGINTHROTTLE_H
#define LOGINTHROTTLE_H

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>

// Failed sign-ins by client address: after FailureLimit failures within
// WindowSeconds of the first, that address waits for the window's end.
// The table is bounded; when it is full the oldest window makes room.
class LoginThrottle
{
public:
    static constexpr int FailureLimit = 5;
    static constexpr int WindowSeconds = 60;
    static constexpr int AddressLimit = 1024;

    // Seconds until `peer` may try again; 0 when it may now.
    int waitSeconds(const QHostAddress &peer) const;
    void failed(const QHostAddress &peer);
    void succeeded(const QHostAddress &peer) { windows.remove(peer); }

private:
    struct Window
    {
        int failures = 0;
        QDeadlineTimer end;
    };

    QHash<QHostAddress, Window> windows;
};

#endif // LOGINTHROTTLE_H
