// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteCatalog.h"

#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "sqlite/SQLiteStatementFacts.h"

#include "dataset/Korrin.Data.Identifier.h"

namespace {

// The DDL dictionary's key: both parts quoted, so that no name can pass for another.
QString DDLKey(const QString &ASchema, const QString &AName)
{
    // Without the quotes, schema a|b with name c and schema a with name b|c would both give a|b|c.
    return QuoteIdentifierAlways(ASchema) + u'|' + QuoteIdentifierAlways(AName);
}

// A table name ending and the modules whose virtual tables have a shadow table with it. The list
// does not own its elements, so ShadowOwner copies them into the result while the rules are still
// alive.
struct TShadowRule {
    QLatin1String Suffix;
    std::initializer_list<const char *> Modules;
};

std::optional<SQLiteCatalog::TShadowOwner> ShadowOwner(const QString &AName, std::initializer_list<TShadowRule> ARules)
{
    for (const TShadowRule &rule : ARules) {
        // The name must be longer than the suffix, so a table called just _content has no owner.
        // Docs_SEGDIR matches _segdir and leaves Docs, in its own letter case. The first match
        // wins, but no suffix in either rule table ends with another one, so their order there
        // does not matter.
        if (AName.size() > rule.Suffix.size() && AName.endsWith(rule.Suffix, Qt::CaseInsensitive)) {
            SQLiteCatalog::TShadowOwner owner{AName.chopped(rule.Suffix.size()), {}};
            for (const char *module : rule.Modules) {
                owner.Modules.append(QString::fromLatin1(module));
            }
            return owner;
        }
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------
// The catalog state

QStringList TSQLiteCatalog::Databases() const
{
    QStringList lines;
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        lines.append(FNames.at(i) + u'=' + FFiles.at(i));
    }
    return lines;
}

void TSQLiteCatalog::SetDatabases(const IRecordSet &ARows)
{
    // The new rows replace the old list. Name and file are appended in the same pass, which keeps
    // both lists the same length with matching indexes.
    Clear();
    for (int i = 0; i < ARows.GetRecordCount(); ++i) {
        FNames.append(ARows.GetValueByName(i, QStringLiteral("name")));
        FFiles.append(ARows.GetValueByName(i, QStringLiteral("file")));
    }
}

void TSQLiteCatalog::Clear()
{
    // Only the database list goes; the CREATE texts, answers and capabilities stay. Until the list
    // is refilled, IsAttachedSchema accepts nothing but the empty schema.
    FNames.clear();
    FFiles.clear();
}

bool TSQLiteCatalog::IsAttachedSchema(const QString &ASchema) const
{
    return ASchema.isEmpty() || ListContainsIdentifier(FNames, ASchema);
}

std::optional<QString> TSQLiteCatalog::FindDDL(const QString &ASchema, const QString &AName) const
{
    const auto found = FDDL.constFind(DDLKey(ASchema, AName));
    // No value means that the text was not stored, which differs from a stored empty text.
    if (found == FDDL.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void TSQLiteCatalog::StoreDDL(const QString &ASchema, const QString &AName, const QString &ADDL)
{
    FDDL.insert(DDLKey(ASchema, AName), ADDL);
}

const std::any *TSQLiteCatalog::FindAnswer(const QString &AKey) const
{
    const auto found = FAnswers.constFind(AKey);
    // The pointer leads into the hash, so use it before the next StoreAnswer or ForgetSchema,
    // which may move or delete the value.
    return found == FAnswers.constEnd() ? nullptr : &*found;
}

void TSQLiteCatalog::StoreAnswer(const QString &AKey, std::any AValue)
{
    FAnswers.insert(AKey, std::move(AValue));
}

void TSQLiteCatalog::SetAnswersSignature(const QString &AValue)
{
    if (AValue != FAnswersSignature) {
        // Must come before the assignment, because ForgetSchema also clears the signature.
        ForgetSchema();
        FAnswersSignature = AValue;
    }
}

void TSQLiteCatalog::ForgetSchema()
{
    FDDL.clear();
    FAnswers.clear();
    // The signature describes the answers just dropped, so it goes with them.
    FAnswersSignature.clear();
}

void TSQLiteCatalog::SetCapabilities(TSQLiteLibraryCapabilities AValue, uint32_t AGeneration, bool AKnown)
{
    // The three fields belong together: a set stored as known for generation 3 is reported as
    // unknown when asked for generation 4.
    FCapabilities = AValue;
    FCapabilitiesGeneration = AGeneration;
    FCapabilitiesKnown = AKnown;
}

void TSQLiteCatalog::Opened()
{
    // The database list is left to SetDatabases and Clear, and the capabilities stay because they
    // depend on the loaded library, not on the database.
    ForgetSchema();
    FSupportsTableList = -1;
}

// ---------------------------------------------------------------------------
// Rules

bool SQLiteCatalog::ChangesDatabaseList(const TStatementFacts &AFacts)
{
    // Creating a table, view or trigger counts because it can bring the temp database into the
    // list. Commands not named here, unrecognised ones included, leave the list as it is, unlike
    // in ChangesSchema.
    switch (AFacts.Command) {
    case TInspectedCommand::icAttach:
    case TInspectedCommand::icCreateTable:
    case TInspectedCommand::icCreateTrigger:
    case TInspectedCommand::icCreateView:
    case TInspectedCommand::icCreateVirtualTable:
    case TInspectedCommand::icDetach:
    case TInspectedCommand::icDropTable:
    case TInspectedCommand::icDropView:
        return true;
    default:
        return false;
    }
}

bool SQLiteCatalog::ChangesSchema(const TStatementFacts &AFacts, bool ASchemaWritable)
{
    // Lists what is known to leave the CREATE texts alone and treats the rest as a change: a
    // needless reread costs only time, while a stale text would be wrong.
    switch (AFacts.Command) {
    case TInspectedCommand::icAnalyze:
    case TInspectedCommand::icBegin:
    case TInspectedCommand::icCommit:
    case TInspectedCommand::icExplain:
    case TInspectedCommand::icPragma:
    case TInspectedCommand::icReindex:
    case TInspectedCommand::icRelease:
    case TInspectedCommand::icSavepoint:
    case TInspectedCommand::icSelect:
    case TInspectedCommand::icVacuum:
        return false;
    case TInspectedCommand::icDelete:
    case TInspectedCommand::icInsert:
    case TInspectedCommand::icUpdate:
        // With a writable schema table, a row change can edit a CREATE text directly.
        return ASchemaWritable;
    default:
        return true;
    }
}

QString SQLiteCatalog::SchemaTable(const QString &ASchema)
{
    if (SameIdentifier(ASchema, QStringLiteral("temp"))) {
        return QStringLiteral("sqlite_temp_master");
    }
    if (ASchema.isEmpty()) {
        return QStringLiteral("sqlite_master");
    }
    return Identifiers::MakeRawObjectName(ASchema, QStringLiteral("sqlite_master"));
}

QString SQLiteCatalog::ObjectNameIfNeeded(const QString &ASchema, const QString &AName)
{
    // Raw names: a table really named [x] must come back quoted, not as x.
    const QString name = Identifiers::QuoteRawIdentifierIfNeeded(AName);
    // Each part is quoted separately, so the dot stays outside the quotes as the separator;
    // quoting the joined text would make it one name.
    return ASchema.isEmpty() ? name : Identifiers::QuoteRawIdentifierIfNeeded(ASchema) + u'.' + name;
}

bool SQLiteCatalog::IsSystemName(const QString &AName)
{
    // SQLite reserves this prefix for its own objects. SQLite_Stat1 matches, sqlitedata does not,
    // as the underscore is part of the test.
    return AName.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

std::optional<SQLiteCatalog::TShadowOwner> SQLiteCatalog::FtsShadowOwner(const QString &AName)
{
    // Judges by the name alone: an ordinary table user_data also gets an answer, owner user with
    // module fts5. The caller has to check that the owner exists and uses one of the modules.
    return ShadowOwner(AName, {
                                  {QLatin1String("_content"), {"fts3", "fts4", "fts5"}},
                                  {QLatin1String("_segdir"), {"fts3", "fts4"}},
                                  {QLatin1String("_segments"), {"fts3", "fts4"}},
                                  {QLatin1String("_stat"), {"fts4"}},
                                  {QLatin1String("_docsize"), {"fts4", "fts5"}},
                                  {QLatin1String("_config"), {"fts5"}},
                                  {QLatin1String("_data"), {"fts5"}},
                                  {QLatin1String("_idx"), {"fts5"}},
                              });
}

std::optional<SQLiteCatalog::TShadowOwner> SQLiteCatalog::RtreeShadowOwner(const QString &AName)
{
    // Works like FtsShadowOwner: map_node gives owner map, which must use rtree or rtree_i32.
    return ShadowOwner(AName, {
                                  {QLatin1String("_node"), {"rtree", "rtree_i32"}},
                                  {QLatin1String("_rowid"), {"rtree", "rtree_i32"}},
                                  {QLatin1String("_parent"), {"rtree", "rtree_i32"}},
                              });
}
