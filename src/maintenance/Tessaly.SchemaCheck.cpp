// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.SchemaCheck.h"

#include "maintenance/CheckQueries.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/SQLiteCatalog.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include "system/Korrin.System.Exceptions.h"

#include <algorithm>

namespace {

// Takes the text of the application's own exceptions as the QString they carry; for others what()
// is read as UTF-8.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// The work list of one schema, collected before the first probe so that the total for the progress
// is known.
struct TSchemaObjects {
    QString Schema;
    QStringList Views;
    QStringList TriggerTables;
};

} // namespace

QString FirstLineOf(const QString &AText)
{
    QString text = AText.trimmed();
    const qsizetype cr = text.indexOf(u'\r');
    const qsizetype lf = text.indexOf(u'\n');
    // A search that finds nothing gives -1, so the smaller index counts only when both breaks are
    // there. In "bad \r\nmore" cr is 4 and lf is 5: the cut at 4 leaves "bad ", and the loop below
    // takes off the blank.
    const qsizetype lineBreak = cr < 0 ? lf : (lf < 0 ? cr : qMin(cr, lf));
    if (lineBreak >= 0) {
        text.truncate(lineBreak);
        while (!text.isEmpty() && text.back().isSpace()) {
            text.chop(1);
        }
    }
    return text;
}

TSchemaChecker::TSchemaChecker(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase) {}

// Matches on SQLite's English wording, such as "cannot modify v because it is a view" or "table
// sqlite_master may not be modified", after lowering the case.
bool TSchemaChecker::IsReadOnlyTargetError(const QString &AMessage)
{
    const QString text = AMessage.toLower();
    return text.contains(QLatin1String("cannot modify")) || text.contains(QLatin1String("may not be modified"));
}

// Works in two passes: the first lists the views and the tables with triggers of each schema, the
// second probes them. A cancelled run returns early and keeps the problems found so far.
void TSchemaChecker::Execute()
{
    FProblems.clear();
    // Cleared at the start, so a cancel set before Execute has no effect on the run.
    FCancelled = false;
    FPosition = 0;
    FTotal = 0;
    QStringList schemas;
    FDatabase.GetDatabaseNames(schemas);
    if (schemas.isEmpty()) {
        schemas.append(QStringLiteral("main"));
    }
    QList<TSchemaObjects> objects;
    for (const QString &schema : std::as_const(schemas)) {
        const QString master = SQLiteCatalog::SchemaTable(schema);
        TSchemaObjects listed{schema, {}, {}};
        listed.Views = CheckQueries::FirstColumn(
            FDatabase, QStringLiteral("select name from %1 where [type] = 'view' order by name").arg(master));
        listed.TriggerTables = CheckQueries::FirstColumn(
            FDatabase,
            QStringLiteral("select distinct tbl_name from %1 where [type] = 'trigger' order by tbl_name").arg(master));
        // Counts steps, not statements: 2 views and 3 tables with triggers add 5, although a table
        // is probed for up to three events.
        FTotal += int(listed.Views.size() + listed.TriggerTables.size());
        objects.append(listed);
    }
    for (const TSchemaObjects &schema : std::as_const(objects)) {
        for (const QString &view : schema.Views) {
            if (FCancelled) {
                return;
            }
            Progress(schema.Schema, view);
            // Asked again because the progress handler receives FCancelled by reference and may
            // just have set it.
            if (FCancelled) {
                return;
            }
            TSchemaProblem problem;
            problem.Kind = TSchemaProblemKind::spkView;
            problem.DatabaseName = schema.Schema;
            problem.ObjectName = view;
            problem.ProbeSQL =
                QStringLiteral("explain select * from ") + Identifiers::MakeRawObjectName(schema.Schema, view);
            Probe(problem);
        }
        for (const QString &table : schema.TriggerTables) {
            if (FCancelled) {
                return;
            }
            CheckTable(schema.Schema, table);
        }
    }
}

// Counts up before reporting, so the first object is shown as position 1. The count advances even
// without a handler.
void TSchemaChecker::Progress(const QString &ASchema, const QString &AName)
{
    ++FPosition;
    if (OnProgress) {
        OnProgress(this, Identifiers::MakeRawObjectName(ASchema, AName), FPosition, FTotal, FCancelled);
    }
}

void TSchemaChecker::Probe(const TSchemaProblem &AProblem)
{
    try {
        FDatabase.CheckValidSQL(AProblem.ProbeSQL);
    } catch (const std::exception &error) {
        const QString message = MessageOf(error);
        // For a trigger probe such an error concerns the target, so it is dropped; a view's probe
        // reports whatever error it gets.
        if (AProblem.Kind == TSchemaProblemKind::spkTrigger && IsReadOnlyTargetError(message)) {
            return;
        }
        // Works on a copy, since CheckTable goes on to reuse its problem for the next event and
        // its message must stay empty.
        TSchemaProblem problem = AProblem;
        problem.ErrorMessage = FirstLineOf(message);
        FProblems.append(problem);
    }
}

// Builds one EXPLAIN statement for each of the three events and hands it to Probe. SQLite compiles
// the triggers of an event along with the statement that would fire them, so an error in a trigger
// body shows up as an error of the probe.
void TSchemaChecker::CheckTable(const QString &ASchema, const QString &ATable)
{
    Progress(ASchema, ATable);
    if (FCancelled) {
        return;
    }
    const QString master = SQLiteCatalog::SchemaTable(ASchema);
    const QString literal = Literals::QuoteTextLiteral(ATable);
    const QStringList triggers = CheckQueries::FirstColumn(
        FDatabase, QStringLiteral("select name from %1 where [type] = 'trigger' and tbl_name = %2 order by name")
                       .arg(master, literal));
    const QString target = Identifiers::MakeRawObjectName(ASchema, ATable);

    QStringList assignments;
    try {
        const QStringList columns =
            CheckQueries::FirstColumn(FDatabase, QStringLiteral("select name from pragma_table_info(%1, %2)")
                                                     .arg(literal, Literals::QuoteTextLiteral(ASchema)));
        for (const QString &column : columns) {
            const QString quoted = QuoteIdentifierAlways(column);
            // Assigning every listed column to itself also brings in the UPDATE OF triggers.
            // Columns a and b give a = a, b = b, with the names quoted, so a trigger on either one
            // is compiled.
            assignments.append(quoted + QStringLiteral(" = ") + quoted);
        }
    } catch (const std::exception &) {
        // A table whose columns cannot be listed gets no UPDATE probe.
    }

    TSchemaProblem problem;
    problem.Kind = TSchemaProblemKind::spkTrigger;
    problem.DatabaseName = ASchema;
    problem.ObjectName = ATable;
    problem.TriggerNames = triggers.join(QStringLiteral(", "));
    problem.Event = QStringLiteral("INSERT");
    // DEFAULT VALUES spares the probe a column list and values of its own.
    problem.ProbeSQL = QStringLiteral("explain insert into %1 default values").arg(target);
    Probe(problem);
    if (!assignments.isEmpty()) {
        problem.Event = QStringLiteral("UPDATE");
        problem.ProbeSQL =
            QStringLiteral("explain update %1 set %2").arg(target, assignments.join(QStringLiteral(", ")));
        Probe(problem);
    }
    problem.Event = QStringLiteral("DELETE");
    problem.ProbeSQL = QStringLiteral("explain delete from %1").arg(target);
    Probe(problem);

    CheckGeneratedColumns(ASchema, ATable);
}

// Covers what the UPDATE probe cannot reach: a trigger whose column list names generated columns
// alone. It finds those columns first, then parses the text of each trigger on the table.
void TSchemaChecker::CheckGeneratedColumns(const QString &ASchema, const QString &ATable)
{
    const QString literal = Literals::QuoteTextLiteral(ATable);
    QStringList generated;
    try {
        generated = CheckQueries::FirstColumn(
            FDatabase, QStringLiteral("select name from pragma_table_xinfo(%1, %2) where hidden in (2, 3)")
                           .arg(literal, Literals::QuoteTextLiteral(ASchema)));
    } catch (const std::exception &) {
        return;
    }
    if (generated.isEmpty()) {
        return;
    }
    const QList<QStringList> triggers = CheckQueries::Rows(
        FDatabase, QStringLiteral("select name, sql from %1 where [type] = 'trigger' and tbl_name = %2 order by name")
                       .arg(SQLiteCatalog::SchemaTable(ASchema), literal));
    for (const QStringList &trigger : triggers) {
        if (FCancelled) {
            return;
        }
        const TSQLiteParserRef parser = TSQLiteParser::GetParser(trigger.value(1));
        const auto *statement = dynamic_cast<const TCreateTriggerStmt *>(parser->MainStmt());
        // A trigger that this parser cannot read is passed over without a finding.
        if (!parser->Successful() || statement == nullptr) {
            continue;
        }
        // simplified() reduces runs of white space to one blank, so UPDATE and OF on separate
        // lines still compare equal.
        const QString event = statement->DatabaseEvent().simplified();
        if (event.compare(QLatin1String("UPDATE OF"), Qt::CaseInsensitive) != 0 &&
            event.compare(QLatin1String("UPDATE"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QStringList columns = statement->Columns();
        // An UPDATE trigger without a column list is not limited to generated columns. The test is
        // also needed because all_of is true for an empty list.
        if (columns.isEmpty()) {
            continue;
        }
        const auto isGenerated = [&generated](const QString &AColumn) {
            const QString name = UnquoteIdentifier(AColumn);
            return std::any_of(generated.cbegin(), generated.cend(),
                               [&name](const QString &AName) { return Identifiers::SameText(AName, name); });
        };
        // With g generated and a ordinary, UPDATE OF g is reported; UPDATE OF g, a is not, as an
        // update of a can fire it.
        const bool allGenerated = std::all_of(columns.cbegin(), columns.cend(), isGenerated);
        if (allGenerated) {
            TSchemaProblem problem;
            problem.Kind = TSchemaProblemKind::spkTrigger;
            problem.DatabaseName = ASchema;
            problem.ObjectName = ATable;
            problem.Event = QStringLiteral("UPDATE");
            problem.TriggerNames = trigger.value(0);
            problem.ErrorMessage = QString::fromLatin1(GeneratedColumnTrigger);
            FProblems.append(problem);
        }
    }
}
