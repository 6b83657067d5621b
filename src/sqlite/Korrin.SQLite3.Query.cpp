// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Query.h"

#include "sqlite/Korrin.SQLite3.CursorPager.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "sql/Korrin.SQLite3.Parser.h"

#include "dataset/Fields.h"

namespace {

// The name without its ":", "@" or "$": the field a master supplies it from.
QString BareParamName(const QString &AName)
{
    if (!AName.isEmpty() && (AName.front() == u':' || AName.front() == u'@' || AName.front() == u'$')) {
        return AName.mid(1);
    }
    return AName;
}

// Whether ASQL orders or limits its result at its outer level.
bool IsOrderedAtTop(const TTokenInfoList &ATokens)
{
    int depth = 0;
    for (const TTokenInfo &token : ATokens) {
        switch (token.InputSymbol) {
        case syOpenParen:
            ++depth;
            break;
        case syCloseParen:
            --depth;
            break;
        case syOrder:
        case syLimit:
            if (depth == 0) {
                return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

// "select [all] <columns> from <table>" and nothing more, where each column is
// "*" or a bare, possibly qualified name: the only text whose result columns
// are the table's own, so that a condition on them means the same inside the
// statement as on its rows.
bool IsPlainSelect(const TTokenInfoList &ATokens)
{
    size_t i = 0;
    const auto at = [&](int ASymbol) { return i < ATokens.size() && ATokens[i].InputSymbol == ASymbol; };
    const auto take = [&](int ASymbol) { return at(ASymbol) ? (++i, true) : false; };
    if (!take(sySelect)) {
        return false;
    }
    take(syAll);
    do {
        if (take(syStar)) {
            continue;
        }
        if (!take(syIdent)) {
            return false;
        }
        while (take(syPoint)) {
            if (take(syStar)) {
                break;
            }
            if (!take(syIdent)) {
                return false;
            }
        }
    } while (take(syComma));
    if (!take(syFrom) || !take(syIdent)) {
        return false;
    }
    if (take(syPoint) && !take(syIdent)) {
        return false;
    }
    while (take(sySemicolon) || take(syEOF)) {
    }
    return i == ATokens.size();
}

// The text a WHERE clause follows. A plain select takes the condition itself, so
// that its table's indexes serve it. Any other statement is wrapped whole: inside
// it a condition would name a table's column where the result has an alias or
// a computed value, filter before windows and groups, or join the last select of
// a compound only. One that orders or limits its result is left as it is, so no
// WHERE follows it and the dataset filters its rows in their order. The line
// break keeps a closing comment from taking the parenthesis.
QString FilterTarget(const QString &ASQL)
{
    const QString sql = SQLWithoutTrailingSemicolons(ASQL);
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(sql);
    if (IsPlainSelect(parser->Tokens()) || IsOrderedAtTop(parser->Tokens())) {
        return sql;
    }
    return QStringLiteral("select * from (") + sql + QStringLiteral("\r\n)");
}

} // namespace

TDLQuery::TDLQuery(QObject *AOwner)
    : TDLSQLDataSet(AOwner), FDataLink(std::make_unique<TDLDataLink>(this)),
      FFilter([this](const TSQLFilterState::TKey &AKey) { return TranslateFilter(AKey); })
{
}

TDLQuery::~TDLQuery()
{
    CloseInDestructor();
    FDataLink.reset();
}

// ---------------------------------------------------------------------------
// SQL and parameters

void TDLQuery::SetSQL(const QStringList &AValue)
{
    FSQL = AValue;
    SQLChanged();
}

void TDLQuery::SetSQL(const QString &AText)
{
    SetSQL(AText.split(u'\n'));
}

void TDLQuery::SQLChanged()
{
    Close();
    // Any text gets fresh parameters: those of an earlier text would be bound to it.
    FParams.Clear();
    CreateParamsFromText();
    DataEvent(TDataEvent::dePropertyChange);
    SetSQLStr(SQLText());
}

void TDLQuery::CreateParamsFromText()
{
    if (!Database()) {
        return;
    }
    const QString text = SQLText();
    Database()->CreateParams(text, FParams);
    // SQLite names those of the first statement; the later ones come from the tokens.
    QStringList names;
    TSQLiteParser::GetParser(text)->GetParams(names);
    for (const QString &name : std::as_const(names)) {
        if (!name.startsWith(u'?') && !FParams.FindParam(name)) {
            FParams.Add(name);
        }
    }
}

void TDLQuery::SetSQLStr(const QString &AValue)
{
    TDLSQLDataSet::SetSQLStr(AValue);
    FCanAddWhereClause.reset();
}

void TDLQuery::SetDataSource(TDataSource *AValue)
{
    if (AValue && IsLinkedTo(AValue)) {
        throw ECustomException(QStringLiteral("Circular reference"));
    }
    FDataLink->SetDataSource(AValue);
    FCanAddWhereClause.reset();
}

TParams &TDLQuery::Params()
{
    if (FParams.IsEmpty()) {
        CreateParamsFromText();
    }
    return FParams;
}

void TDLQuery::SetParams(const TParams &AValue)
{
    TParams &params = Params();
    for (const TParam &source : AValue) {
        if (TParam *param = params.FindParam(source.Name())) {
            param->SetDataType(source.DataType());
            param->SetValue(source.Value());
        }
    }
}

TParam &TDLQuery::ParamByName(const QString &AName)
{
    TParams &params = Params();
    if (TParam *param = params.FindParam(AName)) {
        return *param;
    }
    for (int i = 0; i < params.Count(); ++i) {
        if (BareParamName(params.Items(i).Name()).compare(BareParamName(AName), Qt::CaseInsensitive) == 0) {
            return params.Items(i);
        }
    }
    DataSetErrors::DatabaseError(QStringLiteral("Parameter '%1' not found").arg(AName), this);
}

void TDLQuery::ExecSQL()
{
    ExecuteAll();
}

void TDLQuery::AddMissingParams(TSQLiteSQLHandle &AHandle)
{
    if (!AHandle.Prepared() || !Database()) {
        return;
    }
    TSQLite3Driver &driver = *Database()->SQLite3Driver();
    const int count = driver.sqlite3_bind_parameter_count(AHandle.Handle());
    for (int i = 1; i <= count; ++i) {
        const char *name = driver.sqlite3_bind_parameter_name(AHandle.Handle(), i);
        if (name && !FParams.FindParam(QString::fromUtf8(name))) {
            FParams.Add(QString::fromUtf8(name));
        }
    }
}

void TDLQuery::BindStatementParams(TSQLiteSQLHandle &AHandle)
{
    if (FParams.IsEmpty() && Database()) {
        // The handle's statement names them as a prepare of its text would.
        if (AHandle.Prepared()) {
            Database()->CreateParams(AHandle.Handle(), FParams);
        } else {
            Database()->CreateParams(AHandle.CurrentStatement(), FParams);
        }
    }
    // A later statement of the text may name parameters the first did not.
    AddMissingParams(AHandle);
    if (!TSQLiteParser::GetParser(SQLStr())->IsExplainSQL()) {
        TDataSet *master = FDataLink->DataSet();
        for (int i = 0; i < FParams.Count(); ++i) {
            TParam &param = FParams.Items(i);
            if (param.Bound()) {
                continue;
            }
            if (!master) {
                throw ECustomException(QStringLiteral("Required param not set: ") + BareParamName(param.Name()));
            }
            FieldToParam(master->FieldByName(BareParamName(param.Name())), param);
            // The next master row supplies it again.
            param.SetBound(false);
        }
    }
    if (Database()) {
        Database()->BindParams(&AHandle, FParams);
    }
}

const TParams *TDLQuery::GetPagerParams() const
{
    return FParams.IsEmpty() ? nullptr : &FParams;
}

// ---------------------------------------------------------------------------
// Opening and the filter

bool TDLQuery::CanAddWhereClause() const
{
    if (!FCanAddWhereClause) {
        bool result = false;
        TDLSQLiteDatabase *database = Database();
        const QString text = SQLText().trimmed();
        const qsizetype semicolon = text.indexOf(u';');
        if (database && database->Connected() && (semicolon < 0 || semicolon == text.size() - 1)) {
            result = database->IsPreparableSQL(FilterTarget(SQLText()) + QStringLiteral("\r\n WHERE 1=1"));
        }
        FCanAddWhereClause = result;
    }
    return *FCanAddWhereClause;
}

TSQLFilterState::TKey TDLQuery::CurrentFilterKey() const
{
    return TSQLFilterState::TKey{Filtered(), Filter(), FilterOptions(), SQLText()};
}

QString TDLQuery::TranslateFilter(const TSQLFilterState::TKey &AKey) const
{
    if (!CanAddWhereClause()) {
        return QString();
    }
    TDLSQLiteDatabase &database = *Database();
    TFieldRecordArray columns;
    database.GetFieldsFromSQL(AKey.Source, columns);
    return database.FilterConditionFor(AKey.Text, const_cast<TDLQuery *>(this), columns,
                                       FilterTarget(AKey.Source) + QStringLiteral("\r\n WHERE"));
}

bool TDLQuery::ServerFilter() const
{
    return FFilter.InSQL(CurrentFilterKey());
}

void TDLQuery::DoBeforeOpen()
{
    const QString condition = FFilter.Build(CurrentFilterKey());
    SetSQLStr(!condition.isEmpty() ? FilterTarget(SQLText()) + QStringLiteral("\r\n WHERE ") + condition : SQLText());
    TDLSQLDataSet::DoBeforeOpen();
}
