#ifndef MOSQUITTORUN_H
#define MOSQUITTORUN_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real Mosquitto broker on a loopback port that was free, with a config
// and a persistence folder of its own in a temporary folder. The port stays
// the same across stop() and start(), so that clients come back to it.
class MosquittoRun
{
public:
    MosquittoRun();
    ~MosquittoRun();

    QString dir() const { return folder.path(); }
    quint16 port() const { return plainPort; }
    // Only with setTls(): the listener that speaks TLS with `certFile`.
    quint16 tlsPort() const { return securePort; }

    // Only `user` with `password` may connect (a password file made with
    // mosquitto_passwd); takes effect at the next start().
    bool setPassword(const QString &user, const QString &password);
    void setTls(const QString &certFile, const QString &keyFile);

    // Starts the broker and waits until its port takes connections.
    bool start();
    // SIGTERM, and waits until it ended (it saves its sessions first).
    void stop();
    QString output();

private:
    Q_DISABLE_COPY(MosquittoRun)

    QTemporaryDir folder;
    QProcess broker;
    quint16 plainPort = 0;
    quint16 securePort = 0;
    QString passwordFile;
    QString certificate;
    QString key;
    QByteArray log;
};

// mosquitto_sub as a subscriber with a session of its own (-c, QoS 1), so
// that a new run with the same client ID gets what was published meanwhile.
class MqttSubscriber
{
public:
    MqttSubscriber(quint16 port, const QString &topic, const QString &clientId,
                   const QStringList &extraArguments = QStringList());
    ~MqttSubscriber();

    // Starts mosquitto_sub and waits for its SUBACK.
    bool start();
    // (topic, payload) pairs in the order they came, over every run.
    QList<QPair<QString, QByteArray>> messages();

private:
    Q_DISABLE_COPY(MqttSubscriber)

    void read();

    const quint16 port;
    const QString topic;
    const QString clientId;
    const QStringList extra; // such as -u and -P
    QProcess process;
    QByteArray pending;
    bool subscribed = false;
    QList<QPair<QString, QByteArray>> received;
};

#endif // MOSQUITTORUN_H
