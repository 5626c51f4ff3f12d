#include "web/loginthrottle.h"

int LoginThrottle::waitSeconds(const QHostAddress &peer) const
{
    const auto it = windows.constFind(peer);
    if (it == windows.cend() || it->failures < FailureLimit || it->end.hasExpired())
        return 0;
    return int((it->end.remainingTime() + 999) / 1000);
}

void LoginThrottle::failed(const QHostAddress &peer)
{
    auto it = windows.find(peer);
    if (it != windows.end() && it->end.hasExpired()) {
        windows.erase(it);
        it = windows.end();
    }
    if (it == windows.end()) {
        if (windows.size() >= AddressLimit) {
            for (auto old = windows.begin(); old != windows.end();) {
                if (old->end.hasExpired())
                    old = windows.erase(old);
                else
                    ++old;
            }
        }
        if (windows.size() >= AddressLimit) {
            auto oldest = windows.begin();
            for (auto candidate = windows.begin(); candidate != windows.end(); ++candidate) {
                if (candidate->end < oldest->end)
                    oldest = candidate;
            }
            windows.erase(oldest);
        }
        it = windows.insert(peer, Window{0, QDeadlineTimer(qint64(WindowSeconds) * 1000)});
    }
    ++it->failures;
}
