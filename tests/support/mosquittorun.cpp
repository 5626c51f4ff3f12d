/*
 * Runs a mosquitto broker and mosquitto_sub clients as child processes for tests. The broker's
 * setters only record choices; start() writes them into a config file, launches the broker and
 * returns once its plain port accepts a connection. A subscriber counts as started when its debug
 * output shows the SUBACK, so what is published after that is not missed. Both gather process
 * output in buffers that persist across calls.
 */
#include "support/mosquittorun.h"
#include "support/freeport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

MosquittoRun::MosquittoRun()
    : plainPort(freeLoopbackPort())
{
    broker.setProcessChannelMode(QProcess::MergedChannels);
}

MosquittoRun::~MosquittoRun()
{
    stop();
}

bool MosquittoRun::setPassword(const QString &user, const QString &password)
{
    // A path set here makes start() refuse anonymous clients, so this has to be called before it.
    passwordFile = dir() + QStringLiteral("/passwords");
    // The -c option creates the file anew, so a second call replaces the earlier user.
    return QProcess::execute(QStringLiteral("mosquitto_passwd"),
                             {QStringLiteral("-c"), QStringLiteral("-b"), passwordFile, user, password})
        == 0;
}

void MosquittoRun::setTls(const QString &certFile, const QString &keyFile)
{
    certificate = certFile;
    key = keyFile;
    // The port is chosen once and kept, so calling this again changes the files but not the port.
    if (securePort == 0)
        securePort = freeLoopbackPort();
}

bool MosquittoRun::start()
{
    // "user root" keeps a broker started as root from switching to the
    // mosquitto user, who could not write this folder; it means nothing to
    // a broker started by anyone else.
    QByteArray config = "user root\n"
                        "persistence true\n"
                        "persistence_location " + dir().toLocal8Bit() + "/\n"
                        "log_type error\nlog_type warning\nlog_type notice\n"
                        "per_listener_settings false\n";
    config += passwordFile.isEmpty() ? "allow_anonymous true\n"
                                     : "allow_anonymous false\npassword_file " + passwordFile.toLocal8Bit() + '\n';
    config += "listener " + QByteArray::number(plainPort) + " 127.0.0.1\n";
    if (!certificate.isEmpty()) {
        config += "listener " + QByteArray::number(securePort) + " 127.0.0.1\n";
        config += "certfile " + certificate.toLocal8Bit() + "\nkeyfile " + key.toLocal8Bit() + '\n';
    }
    const QString configFile = dir() + QStringLiteral("/mosquitto.conf");
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return false;
    // Closing flushes the file, which must be complete before the broker reads it.
    file.close();

    broker.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), configFile});
    if (!broker.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(20000);
    // A started process may not be listening yet, so the port is tried until it answers. A broker
    // that exits, for instance over a bad config, ends the wait early.
    while (!deadline.hasExpired() && broker.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), plainPort);
        if (probe.waitForConnected(1000))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void MosquittoRun::stop()
{
    if (broker.state() == QProcess::NotRunning)
        return;
    // A polite stop comes first, so that the broker can save its persistent state; it is killed
    // only after 20 s.
    broker.terminate();
    if (!broker.waitForFinished(20000)) {
        broker.kill();
        broker.waitForFinished(10000);
    }
    log += broker.readAll();
}

QString MosquittoRun::output()
{
    // readAll() empties the process buffer, so the text is added to what was read before.
    log += broker.readAll();
    return QString::fromLocal8Bit(log);
}

MqttSubscriber::MqttSubscriber(quint16 brokerPort, const QString &filter, const QString &id,
                               const QStringList &extraArguments)
    : port(brokerPort), topic(filter), clientId(id), extra(extraArguments)
{
}

MqttSubscriber::~MqttSubscriber()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

bool MqttSubscriber::start()
{
    // A restart uses the same client id, and -c asks for a session that outlives the connection,
    // so the broker can deliver messages that came in between.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
    // Takes the whole lines left by the previous process before its unfinished rest is dropped.
    // The flag is cleared after this, because read() could set it from an old SUBACK.
    read();
    pending.clear();
    subscribed = false;
    // -d prints the packets, SUBACK among them; -F puts the topic and a tab
    // before each payload (a topic may hold blanks, never a tab).
    // mosquitto_sub flushes its output only after a message, so a line
    // buffer lets the SUBACK out at once.
    process.start(QStringLiteral("stdbuf"),
                  QStringList{QStringLiteral("-oL"), QStringLiteral("mosquitto_sub"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(port), QStringLiteral("-t"), topic, QStringLiteral("-q"),
                              QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("-i"), clientId,
                              QStringLiteral("-F"), QStringLiteral("%t\\t%p"), QStringLiteral("-d")}
                      + extra);
    if (!process.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(20000);
    while (!subscribed && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        read();
    }
    return subscribed;
}

void MqttSubscriber::read()
{
    // Before the first start the process is not open and there is nothing to read.
    if (process.isOpen())
        pending += process.readAllStandardOutput();
    for (;;) {
        // Only whole lines are handled; a partial one stays in the buffer until its end arrives.
        const int end = pending.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        // Debug lines are kept out of the messages, and the SUBACK among them sets the flag
        // start() waits for.
        if (line.startsWith("Client ")) {
            if (line.contains("received SUBACK"))
                subscribed = true;
            continue;
        }
        if (line.startsWith("Subscribed ("))
            continue;
        // Splits at the first tab, so "a/b", a tab and "5" give topic "a/b" and payload "5", and
        // later tabs stay in the payload.
        const int tab = line.indexOf('\t');
        if (tab < 0)
            received.append({QString::fromUtf8(line), QByteArray()});
        else
            received.append({QString::fromUtf8(line.left(tab)), line.mid(tab + 1)});
    }
}

QList<QPair<QString, QByteArray>> MqttSubscriber::messages()
{
    // Gives new output up to 10 ms to come in, without needing an event loop.
    process.waitForReadyRead(10);
    read();
    return received;
}
