/*
 * Tries the candidates in order and returns the first that is a directory, as a file URL; home is
 * returned without that check.
 */
#include "LumoraKivApp/support/KivStartFolder.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumora {

QUrl startFolder(const QString &lastFolder) {
    for (const QString &folder :
         {lastFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return QUrl::fromLocalFile(folder);
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace lumora
