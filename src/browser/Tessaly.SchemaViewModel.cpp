// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.SchemaViewModel.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.UI.Progress.h"

#include <QFileInfo>
#include <QTimer>

#include <vector>

namespace {

// Writes the schema of the current database as a text report and keeps it up to date for its tab.
// SchemaReport puts the file's facts and the counts first, then a block for each table, view and
// virtual table, with this rule line after each. The view model hears of another database through
// ListChanged and of reloaded metadata through MetadataAfterRefresh. While the tab is not selected
// they only mark the report as waiting, and selecting the tab or reading the report builds it;
// while it is selected, a change of database queues one build on the event loop. All these paths
// end in Rebuild.
const QString Rule(60, QLatin1Char('-'));

// A raw name from the schema model in the configured quotes; the empty name gives the empty pair.
QString Quoted(const QString &AName)
{
    return QuoteIdentifierAlways(AName);
}

QString QuotedList(const QStringList &ANames, const QString &ASeparator)
{
    QStringList quoted;
    for (const QString &name : ANames) {
        quoted.append(Quoted(name));
    }
    return quoted.join(ASeparator);
}

// The name alone in "main", else schema and name, each part quoted.
QString Qualified(const QString &ASchema, const QString &AName)
{
    // A missing schema name counts as main, and case does not matter: "MAIN" with t gives the
    // quoted t alone, while "temp" with t gives both parts.
    if (ASchema.isEmpty() || ASchema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
        return Quoted(AName);
    }
    return Identifiers::MakeRawObjectName(ASchema, AName);
}

// Inner quotes are doubled so that the text stays one SQL string: it's becomes 'it''s'.
QString Literal(const QString &AText)
{
    QString text = AText;
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// A default is kept as its SQL text: a string literal stays as written, anything else is enclosed.
QString DefaultLiteral(const QString &AText)
{
    // The length test is for a lone quote character, which both starts and ends with a quote; it
    // is enclosed like other text. 'abc' stays as it is, and 0 becomes '0'.
    const bool quoted = AText.size() >= 2 && AText.startsWith(QLatin1Char('\'')) && AText.endsWith(QLatin1Char('\''));
    return quoted ? AText : Literal(AText);
}

// "name: " when the clause is named.
QString NamePrefix(const QString &AConstraintName)
{
    return AConstraintName.isEmpty() ? QString() : Quoted(AConstraintName) + QStringLiteral(": ");
}

// UNIQUE with the clause REPLACE gives UNIQUE ON CONFLICT REPLACE; with an empty clause the text
// comes back unchanged.
QString WithConflict(const QString &AText, const QString &AConflictClause)
{
    return AConflictClause.isEmpty() ? AText : AText + QStringLiteral(" ON CONFLICT ") + AConflictClause;
}

// A value that cannot be read shows as 0 and the rest of the report is still made.
int PragmaOrZero(const std::function<int()> &ARead)
{
    try {
        return ARead();
    } catch (const std::exception &) {
        return 0;
    }
}

void AddFieldLines(QStringList &ALines, const TBaseFieldInfo &AField)
{
    ALines.append(QStringLiteral("        ") + Quoted(AField.FieldName()) + QStringLiteral(": ") +
                  AField.FullSQLType());
    // Constraints are known only for the SQLite field class. A field of another class keeps its
    // one line of name and type.
    const auto *field = qobject_cast<const TSQLiteFieldInfo *>(&AField);
    if (field == nullptr) {
        return;
    }
    // Four columns deeper than the field's own line, so that the constraints read as belonging to
    // it.
    const QString indent(12, QLatin1Char(' '));
    if (field->Unique()) {
        ALines.append(indent + NamePrefix(field->UniqueConstraintName()) +
                      WithConflict(QStringLiteral("UNIQUE"), field->UniqueConflictClause()));
    }
    if (field->NotNull()) {
        ALines.append(indent + NamePrefix(field->NotNullConstraintName()) +
                      WithConflict(QStringLiteral("NOT NULL"), field->NotNullConflictClause()));
    }
    if (!field->DefaultValue().isEmpty()) {
        ALines.append(indent + NamePrefix(field->DefaultConstraintName()) + QStringLiteral("DEFAULT ") +
                      DefaultLiteral(field->DefaultValue()));
    }
    if (!field->CollateValue().isEmpty()) {
        ALines.append(indent + NamePrefix(field->CollateConstraintName()) + QStringLiteral("COLLATE ") +
                      Literal(field->CollateValue()));
    }
}

// The parts follow the order of the clause in SQL, and those that are empty are left out, for
// instance "fk" ("a") REFERENCES "p"("id") ON DELETE CASCADE. The name is the exception: a key
// without one starts with an empty pair of quotes.
QString ForeignKeyText(const TSQLiteForeignKeyInfo &AKey)
{
    QString text = Quoted(AKey.ConstraintName()) + QStringLiteral(" (") +
                   QuotedList(AKey.ChildKey(), QStringLiteral(", ")) + QStringLiteral(") REFERENCES ");
    QString schema;
    QString name;
    SplitObjectName(AKey.ParentTableName(), schema, name);
    // A schema written in the parent's name is kept, even main, unlike in Qualified, which drops
    // it.
    text += schema.isEmpty() ? Quoted(name) : Identifiers::MakeRawObjectName(schema, name);
    if (!AKey.ParentKey().isEmpty()) {
        text += QLatin1Char('(') + QuotedList(AKey.ParentKey(), QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (!AKey.OnDeleteAction().isEmpty()) {
        text += QStringLiteral(" ON DELETE ") + AKey.OnDeleteAction();
    }
    if (!AKey.OnUpdateAction().isEmpty()) {
        text += QStringLiteral(" ON UPDATE ") + AKey.OnUpdateAction();
    }
    if (!AKey.MatchIdentifier().isEmpty()) {
        text += QStringLiteral(" MATCH ") + AKey.MatchIdentifier();
    }
    // The space is added even when Deferrable is empty; the trim at the end takes it off again if
    // nothing follows.
    text += QLatin1Char(' ') + AKey.Deferrable();
    if (!AKey.Initially().isEmpty()) {
        text += QLatin1Char(' ') + AKey.Initially();
    }
    return text.trimmed();
}

// Writes one table's block. Each count stands on the heading line above its items, so an empty
// list still shows as a heading with 0.
void AddTable(QStringList &ALines, const TBaseTableInfo &ATable)
{
    const QString name = Qualified(ATable.SchemaName(), ATable.TableName());
    ALines.append(QStringLiteral("Table ") + name);
    ALines.append(QStringLiteral("    Fields: ") + QString::number(ATable.Fields().Count()));
    for (const TBaseFieldInfo *field : ATable.Fields()) {
        AddFieldLines(ALines, *field);
    }
    ALines.append(QStringLiteral("    Indexes: ") + QString::number(ATable.Indexes().Count()));
    for (const TBaseIndexInfo *index : ATable.Indexes()) {
        const auto *sqliteIndex = qobject_cast<const TSQLiteIndexInfo *>(index);
        ALines.append(QStringLiteral("        ") + Quoted(index->IndexName()) +
                      (sqliteIndex != nullptr && sqliteIndex->Unique() ? QStringLiteral(" UNIQUE") : QString()));
        for (const TBaseIndexFieldInfo *column : index->IndexFields()) {
            // The collation comes only from the SQLite class of index column; for another class it
            // counts as empty and no COLLATE is written.
            const auto *sqliteColumn = qobject_cast<const TSQLiteIndexFieldInfo *>(column);
            const QString collate = sqliteColumn != nullptr ? sqliteColumn->Collate() : QString();
            ALines.append(QStringLiteral("            ") + Quoted(column->FieldName()) + QLatin1Char(' ') +
                          (collate.isEmpty() ? QString() : QStringLiteral(" COLLATE ") + collate));
        }
    }
    ALines.append(QStringLiteral("    Triggers: ") + QString::number(ATable.Triggers().Count()));
    for (const TBaseTriggerInfo *trigger : ATable.Triggers()) {
        ALines.append(QStringLiteral("        ") + Quoted(trigger->Name()));
    }
    ALines.append(QStringLiteral("    Table constraints: "));
    // The heading above is written for every table, but its contents only for the SQLite class,
    // which alone carries these constraints.
    if (const auto *table = qobject_cast<const TSQLiteTableInfo *>(&ATable)) {
        ALines.append(QStringLiteral("        Primary Key: ") + table->PrimaryKeyConstraintName());
        QStringList keyColumns;
        for (const TSQLitePrimaryKeyFieldInfo *column : table->PrimaryKeyColumns()) {
            keyColumns.append(column->FieldName());
        }
        // Key columns are parted by semicolons, where a foreign key's are parted by commas: a and
        // b give "a";"b". With no key columns the line stays, with nothing after the colon.
        ALines.append(QStringLiteral("            Fields: ") + QuotedList(keyColumns, QStringLiteral(";")));
        ALines.append(QStringLiteral("            On Conflict: ") + table->PrimaryKeyConflictClause());
        ALines.append(QStringLiteral("        Foreign Keys: ") + QString::number(table->ForeignKeys().Count()));
        for (const TSQLiteForeignKeyInfo *key : table->ForeignKeys()) {
            ALines.append(QString(10, QLatin1Char(' ')) + ForeignKeyText(*key));
        }
        ALines.append(QStringLiteral("        Unique constraints: ") +
                      QString::number(table->UniqueConstraints().Count()));
        for (const TSQLiteUniqueConstraintInfo *unique : table->UniqueConstraints()) {
            QStringList columns;
            for (const TSQLiteIndexFieldInfo *column : unique->Fields()) {
                columns.append(column->FieldName());
            }
            ALines.append(QStringLiteral("            ") +
                          WithConflict(Quoted(unique->ConstraintName()) + QStringLiteral(" Fields: ") +
                                           QuotedList(columns, QStringLiteral(";")),
                                       unique->ConflictClause()));
        }
        ALines.append(QStringLiteral("        Check constraints: ") +
                      QString::number(table->CheckConstraints().Count()));
        for (const TSQLiteCheckConstraintInfo *check : table->CheckConstraints()) {
            // The expression is shown as an SQL string, so its own quotes are doubled: x <> 'a'
            // appears as 'x <> ''a'''.
            ALines.append(QStringLiteral("            ") + Quoted(check->ConstraintName()) +
                          QStringLiteral(" Expression: ") + Literal(check->Expression()));
        }
    }
    ALines.append(QStringLiteral("Table ") + name + QStringLiteral(" end"));
}

void AddView(QStringList &ALines, const TBaseViewInfo &AView)
{
    const QString name = Qualified(AView.SchemaName(), AView.ViewName());
    ALines.append(QStringLiteral("View  ") + name);
    ALines.append(QStringLiteral("    Fields: ") + QString::number(AView.Fields().Count()));
    for (const TBaseFieldInfo *field : AView.Fields()) {
        ALines.append(QStringLiteral("        ") + Quoted(field->FieldName()) + QStringLiteral(": ") +
                      field->FullSQLType());
    }
    const auto *view = qobject_cast<const TSQLiteViewInfo *>(&AView);
    // Only the SQLite view class gives its triggers; another class is counted as 0, so the line is
    // there for every view.
    const int triggers = view != nullptr ? view->Triggers().Count() : 0;
    ALines.append(QStringLiteral("    Triggers: ") + QString::number(triggers));
    if (view != nullptr) {
        for (const TSQLiteTriggerInfo *trigger : view->Triggers()) {
            ALines.append(QStringLiteral("        ") + Quoted(trigger->Name()));
        }
    }
    ALines.append(QStringLiteral("View  ") + name + QStringLiteral(" end"));
}

// The module name takes the place of the indexes, triggers and constraints that AddTable lists;
// the fields show name and type only.
void AddVirtualTable(QStringList &ALines, const TSQLiteVirtualTableInfo &ATable)
{
    const QString name = Qualified(ATable.SchemaName(), ATable.TableName());
    ALines.append(QStringLiteral("Virtual Table ") + name);
    ALines.append(QStringLiteral("    Module Name: ") + Quoted(ATable.ModuleName()));
    ALines.append(QStringLiteral("    Fields: ") + QString::number(ATable.Fields().Count()));
    for (const TBaseFieldInfo *field : ATable.Fields()) {
        ALines.append(QStringLiteral("        ") + Quoted(field->FieldName()) + QStringLiteral(": ") +
                      field->FullSQLType());
    }
    ALines.append(QStringLiteral("Virtual Table ") + name + QStringLiteral(" end"));
}

} // namespace

QString SchemaReports::SchemaReport(TDLSQLiteMetadata *AMetadata)
{
    // Without metadata, or with metadata that has no database, the report is empty and no progress
    // is told.
    TDLSQLiteDatabase *database = AMetadata != nullptr ? AMetadata->Database() : nullptr;
    if (database == nullptr) {
        return {};
    }
    const std::shared_ptr<IProgress> progress = GetProgress();
    progress->DoProgress(QStringLiteral("Refreshing schema"), 0, 0);
    QStringList lines;
    lines.append(QStringLiteral("Database: ") + Quoted(AMetadata->AliasName()));
    lines.append(database->GetDatabaseReadOnly(QStringLiteral("main")) ? QStringLiteral("    Connection: read-only")
                                                                       : QStringLiteral("    Connection: read-write"));
    lines.append(QStringLiteral("    File name: ") + database->FileName());
    const QFileInfo file(database->FileName());
    // A database with no file on disk, such as one in memory, is shown with 0 bytes.
    lines.append(QStringLiteral("    File size: %1 bytes").arg(file.exists() ? qint64(file.size()) : qint64(0)));
    TSQLiteDatabaseParams &params = database->DatabaseParams();
    lines.append(QStringLiteral("    Page size: ") + QString::number(PragmaOrZero([&] { return params.PageSize(); })));
    lines.append(QStringLiteral("    Encoding: ") + params.Encoding());
    lines.append(QStringLiteral("    Auto vacuum: ") +
                 QString::number(PragmaOrZero([&] { return params.AutoVacuum(); })));
    // The model lists the schema table with the tables; it is none of the file's
    // own, and the report counts the tables as the Database tab does.
    std::vector<TBaseTableInfo *> tables;
    const TKorrinObjectList<TBaseTableInfo> &allTables = AMetadata->Tables();
    for (int i = 0; i < allTables.Count(); ++i) {
        TBaseTableInfo *table = allTables.Items(i);
        const QString name = table->TableName();
        if (name.compare(QLatin1String("sqlite_master"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("sqlite_temp_master"), Qt::CaseInsensitive) != 0) {
            // Collected before anything is written, because the count stands in the heading and is
            // also the total of the progress below. The vector only points at the tables; the
            // metadata keeps them.
            tables.push_back(table);
        }
    }
    const TKorrinObjectList<TBaseViewInfo> &views = AMetadata->Views();
    const TKorrinObjectList<TSQLiteVirtualTableInfo> &virtualTables = AMetadata->VirtualTables();
    lines.append(QStringLiteral("    Tables: ") + QString::number(tables.size()));
    lines.append(QStringLiteral("    Views: ") + QString::number(views.Count()));
    lines.append(QStringLiteral("    Virtual Tables: ") + QString::number(virtualTables.Count()));
    lines.append(Rule);
    for (int i = 0; i < int(tables.size()); ++i) {
        // Positions run from 1 to the total: three tables are told as 1, 2 and 3 of 3.
        progress->DoProgress(QStringLiteral("Refreshing table schema"), i + 1, int(tables.size()));
        AddTable(lines, *tables[size_t(i)]);
        lines.append(Rule);
    }
    for (int i = 0; i < views.Count(); ++i) {
        progress->DoProgress(QStringLiteral("Refreshing view schema"), i + 1, views.Count());
        AddView(lines, *views.Items(i));
        lines.append(Rule);
    }
    for (int i = 0; i < virtualTables.Count(); ++i) {
        progress->DoProgress(QStringLiteral("Refreshing virtual table schema"), i + 1, virtualTables.Count());
        AddVirtualTable(lines, *virtualTables.Items(i));
        lines.append(Rule);
    }
    progress->DoProgress(QStringLiteral("Finished refreshing schema"), 0, 0);
    // Line ends stand between the lines, not after the last one, which is always the rule line,
    // even for a database without objects.
    return lines.join(QStringLiteral("\r\n"));
}

TTessalySchemaViewModel::TTessalySchemaViewModel(QObject *AParent) : TViewModel(AParent)
{
    SetTitle(QStringLiteral("Schema"));
}

TTessalySchemaViewModel::~TTessalySchemaViewModel()
{
    // Takes this object off the list's observers, so that the list does not call a model that is
    // gone.
    SetMetadataList(nullptr);
}

void TTessalySchemaViewModel::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    // The same database again is no change. When its contents are reloaded, MetadataAfterRefresh
    // brings the report up to date instead.
    if (FCurrentMetadata == AValue) {
        return;
    }
    FCurrentMetadata = AValue;
    NotifyPropertyChanged(QStringLiteral("CurrentMetadata"));
    if (!Selected()) {
        FRebuildWaiting = true;
        return;
    }
    // The selection shows first; quick changes of it build one report.
    if (!std::exchange(FRebuildQueued, true)) {
        // Going from A to B to C before the loop turns queues one call, which reports C. With this
        // object as its context, the call is dropped if the model is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // A build made in the meantime has cleared the flag, and the queued call then does
            // nothing.
            if (FRebuildQueued) {
                Rebuild();
            }
        });
    }
}

QString TTessalySchemaViewModel::Schema() const
{
    // Reading can therefore build the report and send the change of "Schema" before it returns,
    // although the method is const.
    RebuildWaiting();
    return FSchema;
}

QString TTessalySchemaViewModel::ReportError() const
{
    // Brings the report up to date first, so that the error told belongs to the current database
    // and not to an earlier one.
    RebuildWaiting();
    return FReportError;
}

void TTessalySchemaViewModel::SetSelected(bool AValue)
{
    TViewModel::SetSelected(AValue);
    // Leaving the tab builds nothing, and coming back builds only when a change was marked as
    // waiting.
    if (AValue) {
        RebuildWaiting();
    }
}

void TTessalySchemaViewModel::RebuildWaiting() const
{
    if (FRebuildWaiting) {
        // Made on demand, and told like any other change of the report.
        const_cast<TTessalySchemaViewModel *>(this)->Rebuild();
    }
}

void TTessalySchemaViewModel::SetSchema(const QString &AValue)
{
    // A refresh that gives the same text is not announced, so a bound view is not filled again for
    // nothing.
    if (FSchema == AValue) {
        return;
    }
    FSchema = AValue;
    NotifyPropertyChanged(QStringLiteral("Schema"));
}

void TTessalySchemaViewModel::SetMetadataList(TMetadataList *AValue)
{
    if (FMetadataList == AValue) {
        return;
    }
    // The old list is left before the new one is joined; otherwise both would go on calling this
    // model.
    if (FMetadataList) {
        FMetadataList->Notifier().RemoveObserver({this, &TTessalySchemaViewModel::ListChanged});
        FMetadataList->AfterRefreshObservers.RemoveObject(this);
    }
    FMetadataList = AValue;
    // A null list only detaches: the current metadata stays as it was and nothing is announced
    // from here.
    if (FMetadataList) {
        FMetadataList->Notifier().AddObserver({this, &TTessalySchemaViewModel::ListChanged});
        FMetadataList->AfterRefreshObservers.Add({this, &TTessalySchemaViewModel::MetadataAfterRefresh});
        // The observers tell of later changes only, so the database that is current already is
        // taken over here.
        SetCurrentMetadata(FMetadataList->CurrentMetadata());
    }
}

void TTessalySchemaViewModel::ListChanged(QObject *, const QString &APropertyName)
{
    if (FMetadataList && APropertyName == QLatin1String("CurrentMetadata")) {
        SetCurrentMetadata(FMetadataList->CurrentMetadata());
    }
}

void TTessalySchemaViewModel::MetadataAfterRefresh(QObject *)
{
    if (!Selected()) {
        FRebuildWaiting = true;
        return;
    }
    // A refresh of the reported database shows at once; a database just opened or
    // selected is reported once, on the loop's next turn, after the tree is told of it.
    if (!FRebuildQueued || FCurrentMetadata == FReportedMetadata) {
        // With A reported, B just selected and its build queued, a refresh skips this and leaves B
        // to the queued call. With B already reported, or nothing queued, it builds at once.
        Rebuild();
    }
}

void TTessalySchemaViewModel::Rebuild()
{
    FRebuildQueued = false;
    // Both flags go down before the report is made, so a listener that reads Schema when told of
    // the change gets the stored text and does not start another build.
    FRebuildWaiting = false;
    // Set before the attempt, so a database whose report fails counts as reported too.
    FReportedMetadata = FCurrentMetadata;
    // A pragma that fails leaves the report it could not make empty, with its reason kept.
    try {
        FReportError.clear();
        SetSchema(SchemaReports::SchemaReport(FCurrentMetadata.data()));
    } catch (const ECustomException &E) {
        // The reason is stored before the text is emptied, so whoever is told of the empty report
        // can already read why.
        FReportError = E.Message();
        SetSchema(QString());
    } catch (const std::exception &E) {
        FReportError = QString::fromUtf8(E.what());
        SetSchema(QString());
    }
}
