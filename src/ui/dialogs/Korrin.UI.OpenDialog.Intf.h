// SPDX-License-Identifier: GPL-3.0-or-later
// The open/save file dialog as a service: a view model sets a filter, a
// title and a file name, runs it and reads the chosen file, without knowing
// any control. Every request of the service is a new dialog. Reached through
// the service registry (the Qt dialog, or the scripted answers of tests).
#pragma once

#include "system/Korrin.System.Services.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace OpenDialogs {
Q_NAMESPACE

// What the dialog allows and checks; bit i is option i.
enum TOpenOption {
    ofReadOnly = 1 << 0,
    ofOverwritePrompt = 1 << 1,
    ofHideReadOnly = 1 << 2,
    ofNoChangeDir = 1 << 3,
    ofShowHelp = 1 << 4,
    ofNoValidate = 1 << 5,
    ofAllowMultiSelect = 1 << 6,
    ofExtensionDifferent = 1 << 7,
    ofPathMustExist = 1 << 8,
    ofFileMustExist = 1 << 9,
    ofCreatePrompt = 1 << 10,
    ofShareAware = 1 << 11,
    ofNoReadOnlyReturn = 1 << 12,
    ofNoTestFileCreate = 1 << 13,
    ofNoNetworkButton = 1 << 14,
    ofNoLongNames = 1 << 15,
    ofOldStyleDialog = 1 << 16,
    ofNoDereferenceLinks = 1 << 17,
    ofEnableIncludeNotify = 1 << 18,
    ofEnableSizing = 1 << 19,
    ofDontAddToRecent = 1 << 20,
    ofForceShowHidden = 1 << 21
};
Q_DECLARE_FLAGS(TOpenOptions, TOpenOption)
Q_FLAG_NS(TOpenOptions)

enum TOpenOptionEx { ofExNoPlacesBar = 1 << 0 };
Q_DECLARE_FLAGS(TOpenOptionsEx, TOpenOptionEx)
Q_FLAG_NS(TOpenOptionsEx)

// A new dialog's options.
constexpr TOpenOptions DefaultOptions = TOpenOptions(ofHideReadOnly | ofEnableSizing);

} // namespace OpenDialogs

Q_DECLARE_OPERATORS_FOR_FLAGS(OpenDialogs::TOpenOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(OpenDialogs::TOpenOptionsEx)

using OpenDialogs::TOpenOptions;
using OpenDialogs::TOpenOptionsEx;

// One file dialog. IsSaveDialog is set before any other property, or not at
// all. Filter is "description|patterns|description|patterns", patterns
// separated by ";". Main thread.
class IOpenDialog : public virtual IInterface {
public:
    static constexpr const char *IID = "{D9F78F92-912C-4F6B-8E5E-144DE799AFAA}";

    virtual QString GetDefaultExt() = 0;
    virtual QString GetFileName() = 0;
    virtual QString GetFilter() = 0;
    virtual QString GetInitialDir() = 0;
    virtual TOpenOptions GetOptions() = 0;
    virtual QString GetTitle() = 0;
    virtual void SetDefaultExt(const QString &AValue) = 0;
    virtual void SetFileName(const QString &AValue) = 0;
    virtual void SetFilter(const QString &AValue) = 0;
    virtual void SetInitialDir(const QString &AValue) = 0;
    virtual void SetOptions(TOpenOptions AValue) = 0;
    virtual void SetTitle(const QString &AValue) = 0;
    virtual bool GetIsSaveDialog() = 0;
    // Raises an assertion error once another property has been touched.
    virtual void SetIsSaveDialog(bool AValue) = 0;
    virtual TOpenOptionsEx GetOptionsEx() = 0;
    virtual void SetOptionsEx(TOpenOptionsEx AValue) = 0;
    // The files chosen with ofAllowMultiSelect (FileName is the first).
    virtual QStringList GetFiles() = 0;
    // Shows the dialog; true when a file was chosen.
    virtual bool Execute() = 0;
};

// A new dialog of the registered service; raises "Service factory not found
// for " and the identifier when none is registered.
inline std::shared_ptr<IOpenDialog> GetOpenDialog()
{
    return GetService<IOpenDialog>();
}
