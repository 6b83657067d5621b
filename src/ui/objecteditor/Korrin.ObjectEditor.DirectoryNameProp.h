// SPDX-License-Identifier: GPL-3.0-or-later
// The description of folder-name properties: the title of its editor's
// folder browser. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TDirectoryNameProperty : public TProperty {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
public:
    Q_INVOKABLE explicit TDirectoryNameProperty(QObject *AParent = nullptr) : TProperty(AParent) {}

    // TDirectoryName properties.
    static bool HandlesProperty(const QMetaProperty &AProperty);

    QString Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    QString InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString &AValue) { FInitialDir = AValue; }

private:
    QString FTitle;
    QString FInitialDir;
};
