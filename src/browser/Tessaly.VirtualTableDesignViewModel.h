// SPDX-License-Identifier: GPL-3.0-or-later
// The designer of virtual tables: a stored virtual table and its edited copy
// fed to the virtual-table editor, whose change creates the new definition
// and carries the rows across (the columns both definitions have, full-text
// rows under their row ids; an index of external content built again from
// its content). A contentless full-text table keeps no copy of its rows, so a
// change that would carry them is refused before anything runs. Owned by the
// Design tab; main thread.
#pragma once

#include "browser/ObjectDesignViewModel.h"

class TSQLiteVirtualTableInfo;

class TTessalyVirtualTableDesignViewModel : public TTessalyObjectDesignViewModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTessalyVirtualTableDesignViewModel(QObject *AParent = nullptr);

    const QMetaObject *SourceClass() const override;
    // The statement that brings the rows into AInfo once its new definition
    // exists, as the apply's carry-over runs it: 'rebuild' for an index of
    // external content, else the copy of the columns its OldTableName and its
    // TableName share (the row id first between full-text tables); empty when
    // nothing is carried.
    Q_INVOKABLE QString CarryOverSQL(TDLSQLiteDatabase *ADatabase, TSQLiteVirtualTableInfo *AInfo) const;

protected:
    void SetEditorSource(QObject *AValue) override;
    void SetEditorTarget(QObject *AValue) override;
    void CheckBeforeApply(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase) override;
};
