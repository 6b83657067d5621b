// SPDX-License-Identifier: GPL-3.0-or-later
// The designer of tables: a stored table and its edited copy fed to the table
// editor, read-only for shadow and system tables. Its apply refuses a rebuild
// that foreign keys of non-empty child tables would see inside an open
// transaction, and after the change runs the editor's quoting restore as a
// second change that may fail on its own. Owned by the Design tab; main thread.
#pragma once

#include "browser/ObjectDesignViewModel.h"

class TSQLiteTableEditor;

class TTessalyTableDesignViewModel : public TTessalyObjectDesignViewModel {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    Q_INVOKABLE explicit TTessalyTableDesignViewModel(QObject *AParent = nullptr);

    const QMetaObject *SourceClass() const override;
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    TSQLiteTableEditor &TableEditor() const;
    // Its expressions as the change's renames leave them (TSQLiteTableEditor::AppliedDesign).
    std::unique_ptr<QObject> AppliedDesign(QObject *ADesign) const override;

protected:
    void SetEditorSource(QObject *AValue) override;
    void SetEditorTarget(QObject *AValue) override;
    void ObjectLoaded(QObject *AObject) override;
    void CheckBeforeApply(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase) override;
    void RunChange(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase, QString &ARecorded) override;

private:
    bool FReadOnly = false;
};

namespace DesignViewModels {

// Whether the table (raw schema and name) holds no row.
bool IsTableEmpty(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATableName);

} // namespace DesignViewModels
