#ifndef TOPICLEVEL_H
#define TOPICLEVEL_H

#include <QByteArray>
#include <QString>

// A scanner ID (or a server name) made into one level of an MQTT topic, in
// UTF-8. Every character that a level cannot hold as it is, or that the
// broker library refuses in a topic, and the escape character itself,
// becomes %XX of its UTF-8 bytes, so that two IDs never share a topic and a
// consumer can read the ID back:
//   "+" -> "%2B", "#" -> "%23", "/" -> "%2F", "%" -> "%25",
//   C0 and C1 controls and DEL (U+0000..U+001F, U+007F..U+009F),
//     as U+0085 -> "%C2%85",
//   noncharacters (U+FDD0..U+FDEF, U+xFFFE and U+xFFFF of every plane),
//     as U+FFFF -> "%EF%BF%BF",
//   a lone UTF-16 surrogate as the three bytes it would take, as U+D800 ->
//     "%ED%A0%80" (no character has them, so no other ID gives them).
// An empty ID becomes "%", which no other ID can give (every other "%" is
// followed by two hex digits).
QByteArray topicLevel(const QString &name);

#endif // TOPICLEVEL_H
