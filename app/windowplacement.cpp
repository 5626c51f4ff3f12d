#include "app/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// How much of a window stays in view when it keeps its place: enough to
// grab it and move it.
constexpr int VisiblePart = 100;

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

} // namespace

QRect placedOnScreens(const QRect &wanted, const QVector<QRect> &available)
{
    if (available.isEmpty())
        return wanted;

    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < available.size(); ++i) {
        const qint64 shared = area(available.at(i).intersected(wanted));
        if (shared > bestArea) {
            best = i;
            bestArea = shared;
        }
    }
    const QRect screen = available.at(qMax(0, best));
    const QSize size(qBound(1, wanted.width(), qMax(1, screen.width())),
                     qBound(1, wanted.height(), qMax(1, screen.height())));
    // On a screen the top-left part must show; on none, or where the
    // window was shrunk to the screen, the whole window.
    const int keepX = best < 0 || wanted.width() > size.width() ? size.width() : qMin(size.width(), VisiblePart);
    const int keepY =
        best < 0 || wanted.height() > size.height() ? size.height() : qMin(size.height(), VisiblePart);
    const int x = qBound(screen.left(), wanted.x(), screen.left() + screen.width() - keepX);
    const int y = qBound(screen.top(), wanted.y(), screen.top() + screen.height() - keepY);
    return QRect(QPoint(x, y), size);
}

QRect placedOnScreens(const QRect &wanted)
{
    QVector<QRect> available;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        available.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            available.append(screen->availableGeometry());
    }
    return placedOnScreens(wanted, available);
}
