/*
 * Resolves a relative configDir against the working directory at the time of each call.
 */
#include "runtime/startoptions.h"

#include <QDir>

QString configFolder(const StartOptions &options)
{
    return options.configDir.isEmpty()
        ? QStringLiteral("%1/veltra/OrvikDemo").arg(QDir::cleanPath(QDir::homePath()))
        : QDir::cleanPath(QDir(options.configDir).absolutePath());
}
