// SPDX-License-Identifier: GPL-3.0-or-later
// The change of a virtual table. A rename is the library's rename; any other
// change creates the edited table under a temporary name, carries the rows
// across (the columns both definitions have; a full-text index of external
// content is built again from its content instead), drops the old table and
// gives the new one its name, so views and triggers that name it keep working.
// The script shows in two halves, before and after the carry-over. The virtual-table
// designer owns one per design tab; main thread.
#pragma once

#include "schema/Korrin.SQLite3.Editor.Base.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include <QPointer>

#include <memory>

class TDLSQLiteMetadata;
class TSQLiteVirtualTableInfo;

class TSQLiteVirtualTableEditor : public TSQLiteBaseEditor {
    Q_OBJECT
    Q_PROPERTY(TSQLiteVirtualTableInfo *SourceTableInfo READ SourceTableInfo WRITE SetSourceTableInfo)
    Q_PROPERTY(TSQLiteVirtualTableInfo *DestTableInfo READ DestTableInfo WRITE SetDestTableInfo)
public:
    Q_INVOKABLE explicit TSQLiteVirtualTableEditor(QObject *AParent = nullptr);
    ~TSQLiteVirtualTableEditor() override;

    // The table as stored (nil for a new one) and the edited copy; neither is owned.
    TSQLiteVirtualTableInfo *SourceTableInfo() const { return FSourceTableInfo; }
    void SetSourceTableInfo(TSQLiteVirtualTableInfo *AValue);
    TSQLiteVirtualTableInfo *DestTableInfo() const { return FDestTableInfo; }
    void SetDestTableInfo(TSQLiteVirtualTableInfo *AValue);

    // Source column to destination column by position; for two full-text
    // tables the row id first, which keeps them in step with external content.
    TColumnMappings &ColumnMapping() const { return *FColumnMapping; }
    void RebuildMapping();

    // The two halves of the script: up to the new table under its temporary
    // name, and from the dropping of the old one on. ASourceTableName is the
    // table the rows come from, ANewTableName the one they go to; both empty
    // when nothing is copied.
    void GetSplitSQL(QStringList &ASQL1, QStringList &ASQL2, QString &ASourceTableName, QString &ANewTableName);
    void GetSQL(QStringList &ASQL) override;
    // The whole change, its rows carried over by name, or copied by a mapping
    // the user confirmed.
    TChangePlan GetPlan() override;
    TChangePlan GetPlan(const TColumnMappings &AMapping);

protected:
    void DoRefresh() override;

private:
    enum class TChange { None, New, Rename, Definition };
    TChange Change() const;
    // The plan and the index of the step where the second half starts
    // (the copy, when there is one).
    // AMapping nil: the rows carried over by name.
    TChangePlan BuildPlan(const TColumnMappings *AMapping, int &ASecondHalf, QString &ASourceTableName,
                          QString &ANewTableName);

    QPointer<TSQLiteVirtualTableInfo> FSourceTableInfo;
    QPointer<TSQLiteVirtualTableInfo> FDestTableInfo;
    std::unique_ptr<TColumnMappings> FColumnMapping;
    QMetaObject::Connection FSourceWatch;
    QMetaObject::Connection FDestWatch;
};

namespace VirtualTables {

// A full-text table (FTS4, FTS5) declared with content='': it indexes rows it
// does not keep.
bool IsContentless(const QString &AModuleName, const QString &AModuleArguments);
// A full-text table whose content option names a table: its rows live there.
bool IsExternalContent(const QString &AModuleName, const QString &AModuleArguments);

// A full-text table of external content: its index is built from the rows of
// a table of its own schema, whose columns it reads by name.
struct TContentReader {
    QString Name;
    QString Module;
    // Its columns, and the column content_rowid names unless that is the row id.
    QStringList Columns;
};
// The full-text tables of ASchema whose content option names ATable (names
// compared as the library compares them).
QList<TContentReader> ContentReaders(const TDLSQLiteMetadata &AMetadata, const QString &ASchema, const QString &ATable);

} // namespace VirtualTables
