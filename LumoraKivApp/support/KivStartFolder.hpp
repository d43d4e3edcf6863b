#pragma once
// The folder every file dialog opens in: `lastFolder` while it still exists, else the user's
// documents folder (XDG), else home; never the working folder. Main thread or any; reads the disk.
#include <QString>
#include <QUrl>

namespace lumora {

QUrl startFolder(const QString &lastFolder = {});

} // namespace lumora
