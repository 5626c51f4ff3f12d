#include "web/metricstext.h"

#include <cmath>
#include <limits>

void MetricsText::family(const QByteArray &name, Type type, const QByteArray &help)
{
    static const char *const TypeNames[] = {"counter", "gauge", "histogram"};
    QByteArray escapedHelp = help;
    escapedHelp.replace('\\', "\\\\").replace('\n', "\\n");
    out += "# HELP " + name + ' ' + escapedHelp + '\n';
    out += "# TYPE " + name + ' ' + TypeNames[type] + '\n';
}

void MetricsText::sample(const QByteArray &name, double value, const Labels &labels)
{
    out += name;
    if (!labels.isEmpty()) {
        out += '{';
        for (int i = 0; i < labels.size(); ++i) {
            if (i > 0)
                out += ',';
            out += labels.at(i).first + "=\"" + escapedLabelValue(labels.at(i).second) + '"';
        }
        out += '}';
    }
    out += ' ' + number(value) + '\n';
}

void MetricsText::counter(const QByteArray &name, double value, const QByteArray &help)
{
    family(name, Counter, help);
    sample(name, value);
}

void MetricsText::gauge(const QByteArray &name, double value, const QByteArray &help)
{
    family(name, Gauge, help);
    sample(name, value);
}

void MetricsText::histogram(const QByteArray &name, const QByteArray &help, const QList<double> &bounds,
                            const QList<quint64> &counts, double sum)
{
    Q_ASSERT(counts.size() == bounds.size() + 1);
    family(name, Histogram, help);
    quint64 cumulative = 0;
    for (int i = 0; i < counts.size(); ++i) {
        cumulative += counts.at(i);
        const double bound = i < bounds.size() ? bounds.at(i) : std::numeric_limits<double>::infinity();
        sample(name + "_bucket", double(cumulative), {{QByteArrayLiteral("le"), QString::fromLatin1(number(bound))}});
    }
    sample(name + "_sum", sum);
    sample(name + "_count", double(cumulative));
}

QByteArray MetricsText::number(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    return QByteArray::number(value, 'g', 15);
}

QByteArray MetricsText::escapedLabelValue(const QString &value)
{
    QByteArray text = value.toUtf8();
    text.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return text;
}
