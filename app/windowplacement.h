#ifndef WINDOWPLACEMENT_H
#define WINDOWPLACEMENT_H

#include <QRect>
#include <QVector>

// Where a window that asks for `wanted` opens, given the available areas of
// the screens (the primary one first): never larger than the screen it is
// on, so that no window gets a backing store beyond what a screen shows.
// A window on a screen keeps its place as long as its top-left part shows;
// one shrunk to the screen, or on no screen (a screen that is gone), moves
// wholly onto it (the primary for none).
// No screens: `wanted` as it is.
QRect placedOnScreens(const QRect &wanted, const QVector<QRect> &available);

// The same with the screens that the application has now.
QRect placedOnScreens(const QRect &wanted);

#endif // WINDOWPLACEMENT_H
