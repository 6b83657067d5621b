// SPDX-License-Identifier: GPL-3.0-or-later
// A database as the main view model captures it, to open it again the same way
// (the library switch, the file swap of a repair, the remembered databases).
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace MainViewModel {

// A database as it was open: enough to open it again the same way.
struct TOpenDatabase {
    QString FileName;
    QString AliasName;
    QByteArray Key;
    bool ReadOnly = false;
    struct TAttached {
        QString FileName, AliasName;
        QByteArray Key;
    };
    std::vector<TAttached> Attached;
    struct TExtension {
        QString FileName, EntryPoint;
        bool Auto = false;
    };
    std::vector<TExtension> Extensions;
    QString Layout, DiagramLayout;
};

} // namespace MainViewModel
