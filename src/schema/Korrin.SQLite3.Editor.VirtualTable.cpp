// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"

#include "schema/Korrin.SQLite3.Metadata.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Rtti.h"

namespace {

using ChangePlan::QualifiedName;
using ChangePlan::QuoteName;

// Matches by prefix in any letter case, so fts3, FTS4 and fts5 all pass. The answer decides
// whether row ids are carried over and whether the index is checked.
bool IsFullText(const TSQLiteVirtualTableInfo &ATable)
{
    return ATable.ModuleName().startsWith(QLatin1String("fts"), Qt::CaseInsensitive);
}

// An argument as the module receives it: the library hands over the text
// from its first token to its last, so comments before and after it are not
// part of it.
QString AsModuleReadsIt(const QString &AArgument)
{
    const qsizetype n = AArgument.size();
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AArgument[i];
        const QChar next = i + 1 < n ? AArgument[i + 1] : QChar();
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && next == u'-') {
            // Stops on the line feed itself, which the next pass skips as a blank.
            while (i < n && AArgument[i] != u'\n') {
                ++i;
            }
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = AArgument.indexOf(QLatin1StringView("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            if (first < 0) {
                first = i;
            }
            if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
                const QChar close = c == u'[' ? QChar(u']') : c;
                for (++i; i < n && AArgument[i] != close; ++i) {
                }
            }
            // A quote left open leaves i at n, one past the end; the minimum keeps last on a real
            // character. For 'ab without its closing quote, i is 3 and last becomes 2.
            last = std::min(i, n - 1);
            ++i;
        }
    }
    return first < 0 ? QString() : AArgument.mid(first, last - first + 1);
}

// The value of one of a full-text table's options (content, content_rowid);
// absent is null.
QString FullTextOption(const QString &AModuleName, const QString &AModuleArguments, QLatin1String AOption)
{
    if (!AModuleName.startsWith(QLatin1String("fts"), Qt::CaseInsensitive)) {
        return {};
    }
    for (const QString &written : SQLiteMetadata::SplitModuleArguments(AModuleArguments)) {
        const QString argument = AsModuleReadsIt(written);
        const qsizetype equals = argument.indexOf(u'=');
        // The whole name before the first equals sign is compared, so content_rowid=id is not
        // taken for content. An argument without a name before the sign is passed over, and the
        // first match wins.
        if (equals > 0 && argument.left(equals).trimmed().compare(AOption, Qt::CaseInsensitive) == 0) {
            return argument.mid(equals + 1).trimmed();
        }
    }
    return {};
}

// The value comes back with its quotes still on. IsEmptyLiteral expects it that way; comparing it
// with a table name needs OptionName first.
QString ContentOption(const QString &AModuleName, const QString &AModuleArguments)
{
    return FullTextOption(AModuleName, AModuleArguments, QLatin1String("content"));
}

// An option's value as the module reads it: its quotes taken off.
QString OptionName(const QString &AValue)
{
    // A single quote character must not count as both the opening and the closing one, hence the
    // minimum of two.
    if (AValue.size() >= 2) {
        const QChar open = AValue.front();
        const QChar close = open == u'[' ? QChar(u']') : open;
        if ((open == u'\'' || open == u'"' || open == u'`' || open == u'[') && AValue.back() == close) {
            QString inner = AValue.mid(1, AValue.size() - 2);
            // Inside quotes a doubled quote stands for one, so 'it''s' becomes it's. Brackets have
            // no such doubling, and their content is taken as written.
            return open == u'[' ? inner : inner.replace(QString(2, close), QString(close));
        }
    }
    return AValue;
}

// Lets ContentReaders tell a content_rowid that names the row id itself from one that names a real
// column.
bool IsRowIdName(const QString &AName)
{
    for (const char *alias : {"rowid", "_rowid_", "oid"}) {
        if (AName.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool IsEmptyLiteral(const QString &AValue)
{
    return AValue.isEmpty() || AValue == QLatin1String("''") || AValue == QLatin1String("\"\"");
}

} // namespace

bool VirtualTables::IsContentless(const QString &AModuleName, const QString &AModuleArguments)
{
    const QString content = ContentOption(AModuleName, AModuleArguments);
    // The null test separates a missing option from an empty one: content='' makes the table
    // contentless, while a table with no content option stores its own text and is neither
    // contentless nor external.
    return !content.isNull() && IsEmptyLiteral(content);
}

bool VirtualTables::IsExternalContent(const QString &AModuleName, const QString &AModuleArguments)
{
    const QString content = ContentOption(AModuleName, AModuleArguments);
    return !content.isNull() && !IsEmptyLiteral(content);
}

// Finds the full-text tables of the schema whose content option names ATable, with the columns
// each one needs there. For ATable docs, a table declared as fts5(title, content='docs',
// content_rowid='id') with the field title gives the columns title and id.
QList<VirtualTables::TContentReader> VirtualTables::ContentReaders(const TDLSQLiteMetadata &AMetadata,
                                                                   const QString &ASchema, const QString &ATable)
{
    QList<TContentReader> readers;
    for (const TSQLiteVirtualTableInfo *table : AMetadata.VirtualTables()) {
        const QString arguments = table->ModuleArguments();
        if (!Identifiers::SameText(SchemaOrMain(table->SchemaName()), SchemaOrMain(ASchema)) ||
            !IsExternalContent(table->ModuleName(), arguments) ||
            !Identifiers::SameText(OptionName(ContentOption(table->ModuleName(), arguments)), ATable)) {
            continue;
        }
        TContentReader reader;
        reader.Name = table->TableName();
        reader.Module = table->ModuleName();
        // An external content table is read by column name, so the index's own column names are
        // also the names it needs in ATable.
        for (const TBaseFieldInfo *field : table->Fields()) {
            reader.Columns << field->FieldName();
        }
        const QString rowId =
            OptionName(FullTextOption(table->ModuleName(), arguments, QLatin1String("content_rowid")));
        if (!rowId.isEmpty() && !IsRowIdName(rowId)) {
            reader.Columns << rowId;
        }
        readers << reader;
    }
    return readers;
}

TSQLiteVirtualTableEditor::TSQLiteVirtualTableEditor(QObject *AParent)
    : TSQLiteBaseEditor(AParent), FColumnMapping(std::make_unique<TColumnMappings>())
{
}

TSQLiteVirtualTableEditor::~TSQLiteVirtualTableEditor()
{
    FollowEdited(FDestTableInfo, nullptr);
}

void TSQLiteVirtualTableEditor::SetSourceTableInfo(TSQLiteVirtualTableInfo *AValue)
{
    if (FSourceTableInfo == AValue) {
        return;
    }
    FSourceTableInfo = AValue;
    Watch(FSourceWatch, AValue, [this] { SetSourceTableInfo(nullptr); });
    NotifyPropertyChanged(QStringLiteral("SourceTableInfo"));
    // Queued rather than run here, so the mapping is still the old one when the setter returns.
    // SetDestTableInfo rebuilds it at once.
    Async().DoLater(TThreadMethod(this, &TSQLiteVirtualTableEditor::RebuildMapping), TTaskOption::toIfNotQueued);
}

void TSQLiteVirtualTableEditor::SetDestTableInfo(TSQLiteVirtualTableInfo *AValue)
{
    if (FDestTableInfo != AValue) {
        FollowEdited(FDestTableInfo, AValue);
        FDestTableInfo = AValue;
        Watch(FDestWatch, AValue, [this] {
            FDestTableInfo = nullptr;
            NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
        });
        RebuildMapping();
        NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
    }
    Refresh();
}

// Pairs columns by position, not by name, so a renamed column stays paired with its old self.
// Source columns a, b, c against x, y give a to x, b to y, and c to an empty name, which BuildPlan
// leaves out of the copy. Without a source the mapping stays empty.
void TSQLiteVirtualTableEditor::RebuildMapping()
{
    FColumnMapping->Clear();
    if (!FSourceTableInfo) {
        return;
    }
    // A full-text table's rows are found by their row id, which external
    // content shares: without it the copy would index rows under new ids.
    if (FDestTableInfo && IsFullText(*FSourceTableInfo) && IsFullText(*FDestTableInfo)) {
        FColumnMapping->Add(new TColumnMapping(QStringLiteral("rowid"), QStringLiteral("rowid"), true));
    }
    // A copy that lists no columns of its own (a clone does not carry them)
    // keeps the source's names: a column the new definition lacks then fails
    // the copy, and with it the change, rather than losing its values.
    const TKorrinObjectList<TBaseFieldInfo> &destFields =
        FDestTableInfo && !FDestTableInfo->Fields().IsEmpty() ? FDestTableInfo->Fields() : FSourceTableInfo->Fields();
    for (int i = 0; i < FSourceTableInfo->Fields().Count(); ++i) {
        FColumnMapping->Add(new TColumnMapping(FSourceTableInfo->Fields().Items(i)->FieldName(),
                                               i < destFields.Count() ? destFields.Items(i)->FieldName() : QString()));
    }
}

// A changed module or argument outranks a changed name: when both differ the answer is Definition,
// and BuildPlan does the rename as part of the replacement. Differences in other properties count
// as None.
TSQLiteVirtualTableEditor::TChange TSQLiteVirtualTableEditor::Change() const
{
    if (!FDestTableInfo) {
        return TChange::None;
    }
    if (!FSourceTableInfo) {
        return TChange::New;
    }
    QStringList changed;
    GetChangedProperties(FSourceTableInfo, FDestTableInfo, changed);
    if (changed.contains(QStringLiteral("ModuleName")) || changed.contains(QStringLiteral("ModuleArguments"))) {
        return TChange::Definition;
    }
    return changed.contains(QStringLiteral("TableName")) ? TChange::Rename : TChange::None;
}

// Both GetPlan forms and GetSplitSQL end here. A null AMapping fills the new table by carry-over
// or index rebuild, another one by an INSERT of its pairs. ASecondHalf receives the index of the
// first step after the opening part, which is where GetSplitSQL cuts. The two names are set only
// for a changed definition and stay empty otherwise.
TChangePlan TSQLiteVirtualTableEditor::BuildPlan(const TColumnMappings *AMapping, int &ASecondHalf,
                                                 QString &ASourceTableName, QString &ANewTableName)
{
    TChangePlan plan;
    ASecondHalf = 0;
    ASourceTableName.clear();
    ANewTableName.clear();
    const TChange change = Change();
    if (change == TChange::None) {
        return plan;
    }
    const QString savepoint = QString::fromLatin1(EditorBase::DesignSavepoint);
    // Change answers None without an edited copy, so the pointer is set from here on; past the New
    // case the same holds for the source.
    const TSQLiteVirtualTableInfo &dest = *FDestTableInfo;
    const QString schema = SchemaOrMain(dest.SchemaName());
    if (change == TChange::New) {
        plan.AddSavepoint(savepoint);
        plan.Add(TChangeStepKind::skDDL, GetCreateVirtualTableSQL(dest));
        ASecondHalf = int(plan.Steps().size());
        plan.AddRelease(savepoint);
        return plan;
    }
    const TSQLiteVirtualTableInfo &source = *FSourceTableInfo;
    const auto addRename = [&](const QString &AFrom, const QString &ATo) {
        // With the setting off, SQLite rewrites the references to the table in views and triggers
        // along with its name, which is what a rename by the user calls for.
        plan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("OFF"));
        plan.Add(TChangeStepKind::skAlter,
                 QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QualifiedName(schema, AFrom), QuoteName(ATo)));
        plan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
        plan.NameChanged = true;
    };
    if (change == TChange::Rename) {
        plan.AddSavepoint(savepoint);
        addRename(source.TableName(), dest.TableName());
        ASecondHalf = int(plan.Steps().size());
        plan.Add(TChangeStepKind::skDependents, QString());
        plan.AddRelease(savepoint);
        return plan;
    }
    // The new table is made under a free name and takes the old name only once
    // the old table is gone: views and triggers keep naming what they named.
    TDLSQLiteDatabase *database = nullptr;
    if (const auto *metadata = qobject_cast<TDLSQLiteMetadata *>(source.Owner())) {
        database = metadata->Database();
    }
    const QString prefix = QString::fromLatin1(EditorBase::TempTablePrefix);
    // Without an open connection no free name can be looked up, so the prefix with 1 stands in.
    const QString temp =
        database && database->Connected() ? database->GetUniqueTableName(schema, prefix) : prefix + u'1';
    const bool renames = !Identifiers::SameText(source.TableName(), dest.TableName());
    // The name is changed on a clone because dest is the user's edited copy and must keep the name
    // it was given.
    std::unique_ptr<TSQLiteVirtualTableInfo> working = CloneObject(&dest);
    working->SetTableName(temp);
    plan.AddSavepoint(savepoint);
    plan.Add(TChangeStepKind::skDDL, GetCreateVirtualTableSQL(*working));
    ASecondHalf = int(plan.Steps().size());
    const QString sourceName = QualifiedName(schema, source.TableName());
    ASourceTableName = Identifiers::MakeRawObjectName(schema, source.TableName());
    ANewTableName = Identifiers::MakeRawObjectName(schema, temp);
    if (AMapping == nullptr) {
        if (VirtualTables::IsExternalContent(dest.ModuleName(), dest.ModuleArguments())) {
            // The index is read again from its content table rather than copied.
            plan.Add(TChangeStepKind::skIndexRebuild, ChangePlan::IndexRebuildSQL(schema, temp));
        } else {
            // The last argument is the same test by which RebuildMapping adds its rowid pair.
            plan.AddCarryOver(schema, source.TableName(), temp, IsFullText(source) && IsFullText(dest));
        }
    } else {
        QStringList destColumns;
        QStringList sourceColumns;
        for (const TColumnMapping *mapping : *AMapping) {
            // A pair with one end empty is a column that is dropped or not filled. When no
            // complete pair is left, no INSERT is added and the new table takes over without rows.
            if (!mapping->DestField.isEmpty() && !mapping->SourceField.isEmpty()) {
                destColumns << QuoteName(mapping->DestField);
                sourceColumns << QuoteName(mapping->SourceField);
            }
        }
        if (!destColumns.isEmpty()) {
            plan.Add(TChangeStepKind::skCopy,
                     QStringLiteral("INSERT OR ABORT INTO %1 (%2)\r\nSELECT %3\r\nFROM %4")
                         .arg(QualifiedName(schema, temp), destColumns.join(QStringLiteral(", ")),
                              sourceColumns.join(QStringLiteral(", ")), sourceName),
                     QStringLiteral("SELECT count(*) FROM ") + sourceName);
        }
    }
    // What the rows went into is checked as the library reads it: an index
    // that does not match its rows would answer searches wrongly. A
    // contentless table has no rows to check it against.
    if (IsFullText(dest) && !VirtualTables::IsContentless(dest.ModuleName(), dest.ModuleArguments())) {
        // Placed after the fill and before the drop, while the old table still exists. The
        // statement uses the temporary name, the only one the new table has at this point; the
        // edited name goes along with the step.
        plan.Add(TChangeStepKind::skIndexCheck, ChangePlan::IndexCheckSQL(schema, temp, dest.ModuleName()),
                 dest.TableName());
    }
    plan.Add(TChangeStepKind::skDDL, QStringLiteral("DROP TABLE ") + sourceName);
    // On for this rename only. The old table is gone, so views and triggers name a table that does
    // not exist at the moment; with the setting off SQLite would check them and fail.
    plan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("ON"));
    plan.Add(
        TChangeStepKind::skAlter,
        QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QualifiedName(schema, temp), QuoteName(source.TableName())));
    plan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
    // The new table first takes the old name, then the edited one, with references following in
    // the second step only. Turning docs into notes runs temporary name to docs, then docs to
    // notes, and a view on docs ends up reading notes.
    if (renames) {
        addRename(source.TableName(), dest.TableName());
    }
    // Comes once the names are final and before the release, so it still runs inside the
    // savepoint.
    plan.Add(TChangeStepKind::skDependents, QString());
    plan.AddRelease(savepoint);
    return plan;
}

TChangePlan TSQLiteVirtualTableEditor::GetPlan()
{
    int secondHalf = 0;
    QString source;
    QString target;
    return BuildPlan(nullptr, secondHalf, source, target);
}

TChangePlan TSQLiteVirtualTableEditor::GetPlan(const TColumnMappings &AMapping)
{
    int secondHalf = 0;
    QString source;
    QString target;
    return BuildPlan(&AMapping, secondHalf, source, target);
}

// Cuts the plan in two around the copying of rows, so that a column mapping can be chosen in
// between. The first list opens the savepoint and creates the table; the second swaps the tables
// and releases. The steps that fill the new table go in neither, and GetPlan is the one that
// includes them.
void TSQLiteVirtualTableEditor::GetSplitSQL(QStringList &ASQL1, QStringList &ASQL2, QString &ASourceTableName,
                                            QString &ANewTableName)
{
    ASQL1.clear();
    ASQL2.clear();
    if (Change() != TChange::None) {
        // The mapping offered must fit the columns as they are now: a rebuild queued by
        // SetSourceTableInfo may not have run yet.
        RebuildMapping();
    }
    int secondHalf = 0;
    const TChangePlan plan = BuildPlan(nullptr, secondHalf, ASourceTableName, ANewTableName);
    const QStringList statements = plan.Statements();
    for (int i = 0; i < statements.size(); ++i) {
        // Relies on Statements() giving one entry for each step, in the same order.
        const TChangeStepKind kind = plan.Steps().at(i).Kind;
        const bool copy = kind == TChangeStepKind::skCopy || kind == TChangeStepKind::skCarryOver ||
                          kind == TChangeStepKind::skIndexRebuild;
        if (i < secondHalf) {
            ASQL1 << statements.at(i);
        } else if (!copy) {
            ASQL2 << statements.at(i);
        }
    }
    // The source name is set only for a changed definition, the one case with rows to move, so new
    // and merely renamed tables get no such note.
    if (!ASourceTableName.isEmpty()) {
        ASQL1 << QStringLiteral("-- Prompt for column mapping and then copy data from old table\r\n");
    }
}

// Joins both halves for display, with the note standing where the copy belongs. To apply the
// change with its rows, use GetPlan.
void TSQLiteVirtualTableEditor::GetSQL(QStringList &ASQL)
{
    QStringList second;
    QString source;
    QString target;
    GetSplitSQL(ASQL, second, source, target);
    ASQL << second;
}

// Writes the script whole and in its two halves into the edited copy, along with the old table's
// name, which is empty unless the definition changed.
void TSQLiteVirtualTableEditor::DoRefresh()
{
    if (FDestTableInfo) {
        QStringList first;
        QStringList second;
        QString source;
        QString target;
        GetSplitSQL(first, second, source, target);
        FDestTableInfo->SetChangeScript((first + second).join(QStringLiteral("\r\n")));
        FDestTableInfo->SetChangeScript1(first.join(QStringLiteral("\r\n")));
        FDestTableInfo->SetChangeScript2(second.join(QStringLiteral("\r\n")));
        FDestTableInfo->SetOldTableName(source);
    }
    SetModified(!SameObjectProperties(FSourceTableInfo, FDestTableInfo) &&
                !IsUndesigned(FSourceTableInfo, FDestTableInfo));
}
