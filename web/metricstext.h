#ifndef METRICSTEXT_H
#define METRICSTEXT_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The Prometheus text exposition format, version 0.0.4: per family one
// "# HELP" and one "# TYPE" line, then its samples, "name{label="v"} value".
// Names are the caller's (base units, counters ending in _total); label
// values are escaped here.
class MetricsText
{
public:
    using Labels = QList<QPair<QByteArray, QString>>;
    enum Type { Counter, Gauge, Histogram };

    static QByteArray contentType() { return QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"); }

    void family(const QByteArray &name, Type type, const QByteArray &help);
    void sample(const QByteArray &name, double value, const Labels &labels = Labels());
    // A family of one sample.
    void counter(const QByteArray &name, double value, const QByteArray &help);
    void gauge(const QByteArray &name, double value, const QByteArray &help);
    // `counts` holds each bucket alone, the last one above every bound.
    void histogram(const QByteArray &name, const QByteArray &help, const QList<double> &bounds,
                   const QList<quint64> &counts, double sum);

    QByteArray text() const { return out; }

    // A value as the format writes it: integers without a fraction, +Inf, NaN.
    static QByteArray number(double value);
    static QByteArray escapedLabelValue(const QString &value);

private:
    QByteArray out;
};

#endif // METRICSTEXT_H
