// SPDX-License-Identifier: GPL-3.0-or-later
// TDLQuery, the general query object: a dataset over an SQL text with named
// parameters, whose values are set by the caller or taken from the fields of a
// master dataset; the dataset filter becomes a WHERE clause when the text allows
// one (a compound select is wrapped whole for it), and ExecSQL runs the text for
// its effect.
#pragma once

#include "sqlite/Korrin.SQLite3.DataLink.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/Korrin.SQLite3.SQLFilterState.h"

#include "dataset/DataParams.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Owned by its creator; main thread only.
//
// Parameters are made from the text (their names as SQLite reads them, ":id").
// One given a value by the caller is bound as given; any other takes the value of
// the master field of the same name at every bind (so each master row supplies it
// again), and without a master it is an error: nothing is ever bound as an
// accidental NULL.
class TDLQuery : public TDLSQLDataSet {
    Q_OBJECT
    Q_PROPERTY(bool ParamCheck READ ParamCheck WRITE SetParamCheck)

public:
    Q_INVOKABLE explicit TDLQuery(QObject *AOwner = nullptr);
    ~TDLQuery() override;

    // The SQL as lines; setting it closes the query and makes fresh parameters (values cleared).
    const QStringList &SQL() const { return FSQL; }
    void SetSQL(const QStringList &AValue);
    void SetSQL(const QString &AText);
    // The lines joined by line breaks.
    QString SQLText() const { return FSQL.join(u'\n'); }
    // The master data source; "Circular reference" when it leads back here.
    TDataSource *DataSource() const { return FDataLink->DataSource(); }
    void SetDataSource(TDataSource *AValue);
    // Made from the SQL when there are none (on a connection).
    TParams &Params();
    // Assigns the values of the parameters with matching names.
    void SetParams(const TParams &AValue);
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool AValue) { FParamCheck = AValue; }
    quint16 ParamCount() { return quint16(Params().Count()); }
    // By name, with or without its ":", "@" or "$"; an EDatabaseError when there is none.
    TParam &ParamByName(const QString &AName);
    // Runs every statement of the SQL with its parameters bound.
    void ExecSQL();

    TDataSource *GetDataSource() const override { return DataSource(); }
    // Whether the filter is (or, once reopened, will be) part of the statement.
    bool ServerFilter() const override;
    void SetSQLStr(const QString &AValue) override;

protected:
    void DoBeforeOpen() override;
    void BindStatementParams(TSQLiteSQLHandle &AHandle) override;
    const TParams *GetPagerParams() const override;

private:
    void SQLChanged();
    // The parameters the SQL text names, those of every statement.
    void CreateParamsFromText();
    // The SQL text takes a WHERE clause after it (computed once per text).
    bool CanAddWhereClause() const;
    TSQLFilterState::TKey CurrentFilterKey() const;
    QString TranslateFilter(const TSQLFilterState::TKey &AKey) const;
    // Adds the named parameters of the handle's statement that the list lacks.
    void AddMissingParams(TSQLiteSQLHandle &AHandle);

    QStringList FSQL;
    TParams FParams;
    std::unique_ptr<TDLDataLink> FDataLink;
    bool FParamCheck = false;
    mutable std::optional<bool> FCanAddWhereClause;
    TSQLFilterState FFilter;
};
