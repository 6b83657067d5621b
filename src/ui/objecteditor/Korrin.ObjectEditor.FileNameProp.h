// SPDX-License-Identifier: GPL-3.0-or-later
// The description of file-name properties: what the file dialog of its
// editor is set to (save or open, default extension, filter, folder,
// options, title). Main thread.
#pragma once

#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TFileNameProperty : public TProperty {
    Q_OBJECT
    Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE SetDefaultExt)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilter)
    Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
    Q_PROPERTY(OpenDialogs::TOpenOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(OpenDialogs::TOpenOptionsEx OptionsEx READ OptionsEx WRITE SetOptionsEx)
    Q_PROPERTY(bool IsSaveDialog READ IsSaveDialog WRITE SetIsSaveDialog)
public:
    Q_INVOKABLE explicit TFileNameProperty(QObject *AParent = nullptr) : TProperty(AParent) {}

    // TFileName properties.
    static bool HandlesProperty(const QMetaProperty &AProperty);

    QString DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const QString &AValue) { FDefaultExt = AValue; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    QString Filter() const { return FFilter; }
    void SetFilter(const QString &AValue) { FFilter = AValue; }
    QString InitialDir() const { return FInitialDir; }
    void SetInitialDir(const QString &AValue) { FInitialDir = AValue; }
    TOpenOptions Options() const { return FOptions; }
    void SetOptions(TOpenOptions AValue) { FOptions = AValue; }
    TOpenOptionsEx OptionsEx() const { return FOptionsEx; }
    void SetOptionsEx(TOpenOptionsEx AValue) { FOptionsEx = AValue; }
    bool IsSaveDialog() const { return FIsSaveDialog; }
    void SetIsSaveDialog(bool AValue) { FIsSaveDialog = AValue; }
    // The last name the save dialog already confirmed overwriting; whoever
    // asks again for a typed name need not ask for this one.
    QString ConfirmedFileName() const { return FConfirmedFileName; }
    void SetConfirmedFileName(const QString &AValue) { FConfirmedFileName = AValue; }

private:
    QString FDefaultExt;
    QString FTitle;
    QString FFilter;
    QString FInitialDir;
    TOpenOptions FOptions = OpenDialogs::DefaultOptions;
    TOpenOptionsEx FOptionsEx;
    bool FIsSaveDialog = false;
    QString FConfirmedFileName;
};
