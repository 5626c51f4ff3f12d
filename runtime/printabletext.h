#ifndef PRINTABLETEXT_H
#define PRINTABLETEXT_H

#include <QString>

// `text` with its control characters (C0, DEL, C1) written as \xHH and the
// line and paragraph separators as \uHHHH, so that a message that quotes a
// file's text stays one line and cannot steer a terminal.
QString printableText(const QString &text);

#endif // PRINTABLETEXT_H
