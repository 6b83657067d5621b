// SPDX-License-Identifier: GPL-3.0-or-later
// The property sheets of the XML, HTML, Excel and ODS export options, and the
// editing context every export sheet is shown with: it refuses the file of an
// open database and asks before a typed name overwrites an existing file.
// Main thread.
#pragma once

#include "transfer/Tessaly.GridExportOptions.h"

#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include <QPointer>

#include <functional>

class TXmlExportOptionsViewModel : public TObjectViewModelOf<TXmlExportOptions> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TXmlExportOptionsViewModel(QObject *AParent = nullptr);
};

class THtmlExportOptionsViewModel : public TObjectViewModelOf<THtmlExportOptions> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit THtmlExportOptionsViewModel(QObject *AParent = nullptr);
};

class TExcelExportOptionsViewModel : public TObjectViewModelOf<TExcelExportOptions> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExcelExportOptionsViewModel(QObject *AParent = nullptr);
};

class TOdsExportOptionsViewModel : public TObjectViewModelOf<TOdsExportOptions> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOdsExportOptionsViewModel(QObject *AParent = nullptr);
};

// Hand to EditObject with an export options object. OK needs no change,
// only a file name.
class TExportOptionsEditorContext : public TObjectEditorContext {
public:
    // Whether the file is one of the open databases, attached ones and companion files included.
    using TIsOpenDatabase = std::function<bool(const QString &AFileName)>;

    // Without a check, the list of open databases of the program answers.
    explicit TExportOptionsEditorContext(TIsOpenDatabase AIsOpenDatabase = nullptr);

    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;
    void Validate(QObject *AObject, QStringList &AErrors) override;
    int GetValidatorRows() override { return 2; }
    // "Overwrite existing file?" for an existing file the save dialog has not asked about.
    bool ConfirmApply(QObject *ABuffer) override;

private:
    TIsOpenDatabase FIsOpenDatabase;
    QPointer<TObjectViewModel> FViewModel;
};

namespace ExportOptionsViewModels {

// The sheet's first rows: file name (the dialog starts in the folder stored
// under AFolderKey), source, then the caller's own.
void AddCommonRows(TObjectViewModel &AViewModel, const QString &ATitle, const QString &ADefaultExt,
                   const QString &AFilter, const QString &AFolderKey);
// A radio group over an enumeration property, the texts in value order.
void AddContentProperty(TObjectViewModel &AViewModel, const QMetaObject *AOptionsClass, const QString &AName,
                        const QString &ALabel, const QString &AFirst, const QString &ASecond);
// A toggle switch labelled left of it.
void AddSwitch(TObjectViewModel &AViewModel, const QString &AName, const QString &ALabel);
// Registers the five view models with the object editor; at start-up.
void RegisterViewModels();

} // namespace ExportOptionsViewModels
