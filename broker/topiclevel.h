#ifndef TOPICLEVEL_H
#define TOPICLEVEL_H

#include <QByteArray>
#include <QString>

// A scanner ID (or a server name) made into one level of an MQTT topic, in
// UTF-8. Everything that a level cannot hold as it is, and the escape
// character itself, becomes %XX of its UTF-8 bytes, so that two IDs never
// share a topic and a consumer can read the ID back:
//   "+" -> "%2B", "#" -> "%23", "/" -> "%2F", "%" -> "%25",
//   control characters U+0000..U+001F and U+007F -> "%00".."%1F", "%7F".
// An empty ID becomes "%", which no other ID can give (every other "%" is
// followed by two hex digits).
QByteArray topicLevel(const QString &name);

#endif // TOPICLEVEL_H
