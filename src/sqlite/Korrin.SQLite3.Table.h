// SPDX-License-Identifier: GPL-3.0-or-later
// TDLTable, the dataset over one table of a connection: it builds the SELECT it
// opens (the row id, a master-detail condition, the dataset filter as SQL, an
// ORDER BY from the chosen index, a LIMIT window), keeps the table's index
// definitions, follows a master dataset, and creates, empties and drops the table.
#pragma once

#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/Korrin.SQLite3.SQLFilterState.h"

#include "dataset/DataParams.h"
#include "dataset/IndexDefs.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Owned by its creator; main thread only.
//
// The statement is built when the dataset initialises (at open, after
// ResetInitialization): every setter that changes it resets the initialisation,
// and an open dataset is refreshed. A master value reaches the statement as a
// bound parameter, never as text spliced into it.
class TDLTable : public TDLSQLDataSet {
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(bool StoreDefs READ StoreDefs WRITE SetStoreDefs)
    Q_PROPERTY(QString MasterFields READ MasterFields WRITE SetMasterFields)
    Q_PROPERTY(bool DefaultIndex READ DefaultIndex WRITE SetDefaultIndex)
    Q_PROPERTY(QString IndexName READ IndexName WRITE SetIndexName)
    Q_PROPERTY(QString IndexFieldNames READ IndexFieldNames WRITE SetIndexFieldNames)
    Q_PROPERTY(QString DescFields READ DescFields WRITE SetDescFields)
    Q_PROPERTY(int Limit READ Limit WRITE SetLimit)
    Q_PROPERTY(int Offset READ Offset WRITE SetOffset)
    Q_PROPERTY(bool ShowRowID READ ShowRowID WRITE SetShowRowID)
    Q_PROPERTY(bool IsWithoutRowID READ IsWithoutRowID WRITE SetIsWithoutRowID)
    Q_PROPERTY(bool IsStrict READ IsStrict WRITE SetIsStrict)

public:
    Q_INVOKABLE explicit TDLTable(QObject *AOwner = nullptr);
    ~TDLTable() override;

    // The table, possibly "schema.table" (parts may be quoted). The dataset must be closed.
    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &AValue);
    TIndexDefs &IndexDefs() const { return *FIndexDefs; }
    void SetIndexDefs(const TIndexDefs &AValue) { FIndexDefs->Assign(AValue); }
    bool StoreDefs() const { return FStoreDefs; }
    void SetStoreDefs(bool AValue) { FStoreDefs = AValue; }
    // The master dataset's data source; "Circular reference" when it leads back here.
    TDataSource *MasterSource() const;
    void SetMasterSource(TDataSource *AValue);
    // ";"-separated master field names, matched in order with IndexFieldNames.
    const QString &MasterFields() const { return FMasterFields; }
    void SetMasterFields(const QString &AValue);
    bool DefaultIndex() const { return FDefaultIndex; }
    void SetDefaultIndex(bool AValue) { FDefaultIndex = AValue; }
    QString IndexName() const { return FFieldsIndex ? QString() : FIndexName; }
    void SetIndexName(const QString &AValue);
    // ";"-separated fields to order by; takes precedence over IndexName.
    QString IndexFieldNames() const { return FFieldsIndex ? FIndexName : QString(); }
    void SetIndexFieldNames(const QString &AValue);
    // The fields of IndexFieldNames ordered descending.
    const QString &DescFields() const { return FDescFields; }
    void SetDescFields(const QString &AValue);
    // Rows of the window (negative: no limit) and its first row.
    int Limit() const { return FLimit; }
    void SetLimit(int AValue);
    int Offset() const { return FOffset; }
    void SetOffset(int AValue);
    bool ShowRowID() const { return FShowRowID; }
    void SetShowRowID(bool AValue);
    // Set when the dataset opens; read by CreateTable.
    bool IsWithoutRowID() const { return FIsWithoutRowID; }
    void SetIsWithoutRowID(bool AValue) { FIsWithoutRowID = AValue; }
    bool IsStrict() const { return FIsStrict; }
    void SetIsStrict(bool AValue) { FIsStrict = AValue; }
    // The dataset is open, or the connection has the table.
    bool Exists();

    int IndexFieldCount() const;
    void GetIndexNames(QStringList &AList);
    // The field of the AIndex-th name of the index field list; "Index field missing" past its end.
    TField *GetIndexField(int AIndex) const;
    void SetIndexField(int AIndex, TField *AValue);
    // The master's linked fields and this dataset's fields of the index that links them.
    void GetDetailLinkFields(std::vector<TField *> &AMasterFields, std::vector<TField *> &ADetailFields);

    // CREATE TABLE (and its indexes) from the field and index definitions; closed only.
    void CreateTable();
    // DROP TABLE; closed only.
    void DeleteTable();
    // DELETE FROM the table; an open dataset is reopened.
    void EmptyTable();

    TDataSource *GetDataSource() const override;
    // Whether the filter is (or, once reopened, will be) part of the statement.
    bool ServerFilter() const override;

protected:
    void DoOnNewRecord() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    void InternalOpen() override;
    void Initialize() override;
    void AfterInternalOpen() override;
    void BindStatementParams(TSQLiteSQLHandle &AHandle) override;
    const TParams *GetPagerParams() const override;
    // Builds the SELECT with its conditions and order and makes it the SQL text.
    virtual void BuildTableSQL();
    // Reads the table's indexes into IndexDefs.
    void UpdateIndexDefs();

private:
    QString QuotedTableName() const;
    QStringList IndexFieldList() const;
    void ChangeIndex(const QString &AValue, bool AFieldsIndex);
    // Rebuilds after a change of the statement; with AFirst the cursor goes to the first row.
    void Rebuild(bool AFirst);
    void MasterChanged();
    void MasterDisabled();
    TSQLFilterState::TKey CurrentFilterKey() const;
    // The filter as an SQL condition, "" when it stays with the dataset.
    QString TranslateFilter(const TSQLFilterState::TKey &AKey) const;

    QString FTableName;
    std::unique_ptr<TIndexDefs> FIndexDefs;
    bool FFieldsIndex = false;
    QString FIndexName;
    bool FDefaultIndex = true;
    std::unique_ptr<TMasterDataLink> FMasterLink;
    QString FMasterFields;
    QStringList FMasterFieldsList;
    QStringList FDetailFieldsList;
    bool FStoreDefs = false;
    QString FPrimaryIndexFields;
    int FOffset = 0;
    int FLimit = -1;
    QString FDescFields;
    bool FShowRowID = false;
    bool FIsWithoutRowID = false;
    bool FIsStrict = false;
    // The master's values bound to the statement, one per non-null master field.
    TParams FMasterParams;
    TSQLFilterState FFilter;
};
