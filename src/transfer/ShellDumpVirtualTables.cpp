// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/ShellDumpVirtualTables.h"

#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "system/Korrin.System.Exceptions.h"

#include <QHash>
#include <QSet>

#include <cctype>
#include <cstring>
#include <optional>
#include <memory>

namespace {

// Bytes from 0x80 up count as part of a name, so UTF-8 names are read whole. The cast is needed
// because isalnum is undefined for negative values.
bool IsIdentifierChar(char AChar)
{
    return std::isalnum(static_cast<unsigned char>(AChar)) || AChar == '_' || AChar == '$' ||
           static_cast<unsigned char>(AChar) >= 0x80;
}

// A cursor over a statement's text; white space and comments are passed
// before each token.
class TScanner {
public:
    // The text is not copied, so it has to outlive the scanner.
    TScanner(const char *AText, qsizetype ASize) : FStart(AText), FAt(AText), FEnd(AText + ASize) {}

    // The keyword or bare name AWord, in any letter case.
    bool Word(const char *AWord)
    {
        Skip();
        const size_t length = std::strlen(AWord);
        // The word must end where AWord does: "ON" is not found in "ONLY". On failure the cursor
        // has passed only white space and comments, so the caller can try another word at the same
        // place, as Take does with ON and OFF.
        if (size_t(FEnd - FAt) < length || qstrnicmp(FAt, AWord, length) != 0 ||
            (FAt + length < FEnd && IsIdentifierChar(FAt[length]))) {
            return false;
        }
        FAt += length;
        return true;
    }
    bool Char(char AChar)
    {
        Skip();
        if (FAt < FEnd && *FAt == AChar) {
            ++FAt;
            return true;
        }
        return false;
    }
    // A string literal's text.
    std::optional<QByteArray> String()
    {
        Skip();
        if (FAt >= FEnd || *FAt != '\'') {
            return std::nullopt;
        }
        return Quoted('\'');
    }
    // A name, bare or in any of SQLite's quotes.
    std::optional<QByteArray> Name()
    {
        Skip();
        if (FAt >= FEnd) {
            return std::nullopt;
        }
        switch (*FAt) {
        case '\'':
        case '"':
        case '`':
            return Quoted(*FAt);
        case '[': {
            // Brackets have no escape, so the name ends at the first "]".
            const char *close = static_cast<const char *>(memchr(FAt, ']', size_t(FEnd - FAt)));
            if (!close) {
                return std::nullopt;
            }
            QByteArray name(FAt + 1, close - FAt - 1);
            FAt = close + 1;
            return name;
        }
        default:
            break;
        }
        const char *start = FAt;
        while (FAt < FEnd && IsIdentifierChar(*FAt)) {
            ++FAt;
        }
        if (FAt == start) {
            return std::nullopt;
        }
        return QByteArray(start, FAt - start);
    }
    // Nothing but a ";" is left.
    bool AtEnd()
    {
        // The semicolon is optional, so a statement passes with or without it.
        Char(';');
        Skip();
        return FAt == FEnd;
    }
    qsizetype Offset() const { return FAt - FStart; }

private:
    void Skip()
    {
        while (FAt < FEnd) {
            if (std::isspace(static_cast<unsigned char>(*FAt))) {
                ++FAt;
            } else if (*FAt == '-' && FAt + 1 < FEnd && FAt[1] == '-') {
                const char *end = static_cast<const char *>(memchr(FAt, '\n', size_t(FEnd - FAt)));
                // A comment that is never closed runs to the end of the text, here and in the
                // block form below.
                FAt = end ? end + 1 : FEnd;
            } else if (*FAt == '/' && FAt + 1 < FEnd && FAt[1] == '*') {
                const char *end = static_cast<const char *>(memmem(FAt + 2, size_t(FEnd - FAt - 2), "*/", 2));
                FAt = end ? end + 2 : FEnd;
            } else {
                break;
            }
        }
    }
    // Text between AQuote and its partner, a doubled quote standing for one.
    std::optional<QByteArray> Quoted(char AQuote)
    {
        QByteArray text;
        for (const char *at = FAt + 1; at < FEnd; ++at) {
            if (*at != AQuote) {
                text.append(*at);
            } else if (at + 1 < FEnd && at[1] == AQuote) {
                // The second quote of a pair is skipped here, so 'it''s' yields it's.
                text.append(AQuote);
                ++at;
            } else {
                // The cursor moves only once the closing quote is found; without one it stays on
                // the opening quote and the result is empty.
                FAt = at + 1;
                return text;
            }
        }
        return std::nullopt;
    }

    const char *FStart;
    const char *FAt;
    const char *FEnd;
};

// The shadow tables each module keeps, by the suffix after "<table>_".
QStringList ShadowSuffixes(const QString &AModule)
{
    // The names are compared in lower case, which Take ensures when it stores the module.
    if (AModule == QLatin1String("fts5")) {
        return {QStringLiteral("data"), QStringLiteral("idx"), QStringLiteral("content"), QStringLiteral("docsize"),
                QStringLiteral("config")};
    }
    if (AModule == QLatin1String("fts3") || AModule == QLatin1String("fts4")) {
        return {QStringLiteral("content"), QStringLiteral("segments"), QStringLiteral("segdir"),
                QStringLiteral("docsize"), QStringLiteral("stat")};
    }
    if (AModule == QLatin1String("rtree") || AModule == QLatin1String("rtree_i32") ||
        AModule == QLatin1String("geopoly")) {
        return {QStringLiteral("node"), QStringLiteral("parent"), QStringLiteral("rowid")};
    }
    // With no suffixes OwnerOf finds no shadow tables, so tables named like those of another
    // module are created as ordinary ones.
    return {};
}

// The table or view a full-text table's content option names.
QString ContentTableOf(const QStringList &AArguments)
{
    for (const QString &argument : AArguments) {
        const qsizetype equals = argument.indexOf(u'=');
        // The whole key before the first "=" is compared, so content_rowid is not mistaken for
        // content. An argument such as content='docs' yields docs.
        if (equals > 0 && argument.left(equals).trimmed().compare(QLatin1String("content"), Qt::CaseInsensitive) == 0) {
            const QByteArray value = argument.mid(equals + 1).trimmed().toUtf8();
            TScanner scan(value.constData(), value.size());
            const std::optional<QByteArray> name = scan.Name();
            return name ? QString::fromUtf8(*name) : QString();
        }
    }
    return {};
}

// The schema is always written out, because a TEMP copy and the new table's own shadow table carry
// the same name, and a bare name would find the TEMP one.
QString TempName(const QString &AName)
{
    return QStringLiteral("temp.") + QuoteIdentifierAlways(AName);
}

QString MainName(const QString &AName)
{
    return QStringLiteral("main.") + QuoteIdentifierAlways(AName);
}

// Takes the list by value because QuoteIdentifiers changes it in place; the caller's names stay
// unquoted.
QString QuotedList(QStringList ANames)
{
    QuoteIdentifiers(ANames);
    return ANames.join(QStringLiteral(", "));
}

// The highest byte comes first: 00 00 01 02 gives 258. Each byte is widened before the shift,
// since a byte from 0x80 up would not fit a signed int when moved by 24 bits.
quint32 BigEndian32(const unsigned char *AData)
{
    return quint32(AData[0]) << 24 | quint32(AData[1]) << 16 | quint32(AData[2]) << 8 | quint32(AData[3]);
}

// R*Tree nodes are at most this deep.
constexpr int MaxTreeDepth = 40;

} // namespace

// ADatabase is kept by reference and has to outlive this object. ARun executes the statements made
// here, while queries go to the database directly.
TShellDumpVirtualTables::TShellDumpVirtualTables(TDLSQLiteDatabase &ADatabase,
                                                 std::function<void(const QByteArray &)> ARun)
    : FDatabase(ADatabase), FRun(std::move(ARun))
{
}

// Clears the TEMP copies of a table still pending when a run is given up. DropShadows lets no
// exception out, so this can run while another one is under way.
TShellDumpVirtualTables::~TShellDumpVirtualTables()
{
    for (TVirtualTable &table : FPending) {
        DropShadows(table);
    }
}

// Called for each statement of the script in order. A virtual table's schema row is held back, its
// shadow tables are created as TEMP copies, and their rows land there. The first statement that
// belongs to neither step makes CompletePending create the real table and fill it from the copies.
TShellDumpVirtualTables::TTake TShellDumpVirtualTables::Take(const char *AText, qsizetype ASize, QByteArray &ARewritten)
{
    {
        // The dump's own pragmas: with defensive mode on they would do nothing.
        TScanner scan(AText, ASize);
        if (scan.Word("PRAGMA") && scan.Word("writable_schema") && scan.Char('=')) {
            const bool on = scan.Word("ON");
            if ((on || scan.Word("OFF")) && scan.AtEnd()) {
                if (!on) {
                    CompletePending();
                }
                FInSection = on;
                return TTake::tkSkip;
            }
        }
    }
    if (FInSection) {
        TScanner scan(AText, ASize);
        std::optional<QByteArray> type;
        std::optional<QByteArray> name;
        std::optional<QByteArray> owner;
        std::optional<QByteArray> sql;
        // The row has to match from the first word to the last, with the type "table", root page 0
        // and equal name and owner. Any difference leaves the statement to the checks below. The
        // strings are assigned as the scan passes them, so the order of the conditions is the
        // order of the text.
        if (scan.Word("INSERT") && scan.Word("INTO") && (scan.Word("sqlite_schema") || scan.Word("sqlite_master")) &&
            scan.Char('(') && scan.Word("type") && scan.Char(',') && scan.Word("name") && scan.Char(',') &&
            scan.Word("tbl_name") && scan.Char(',') && scan.Word("rootpage") && scan.Char(',') && scan.Word("sql") &&
            scan.Char(')') && scan.Word("VALUES") && scan.Char('(') && (type = scan.String()) && scan.Char(',') &&
            (name = scan.String()) && scan.Char(',') && (owner = scan.String()) && scan.Char(',') && scan.Word("0") &&
            scan.Char(',') && (sql = scan.String()) && scan.Char(')') && scan.AtEnd() && *type == "table" &&
            *name == *owner) {
            const std::unique_ptr<TSQLStmt> statement = TryParseSQLStatement(QString::fromUtf8(*sql));
            // A text that does not parse, or parses as something else, gives null here and the
            // statement is not held back.
            const auto *create = dynamic_cast<const TCreateVirtualTableStmt *>(statement.get());
            const QString tableName = QString::fromUtf8(*name);
            if (create && Identifiers::SameText(UnquoteIdentifier(create->TableName()), tableName)) {
                // The previous virtual table is completed first, so its copies are gone before the
                // next one gathers its own.
                CompletePending();
                TVirtualTable table;
                table.Name = tableName;
                // Lower case here lets the other methods compare the module with plain equality.
                table.Module = UnquoteIdentifier(create->ModuleName()).toLower();
                table.SQL = *sql;
                const QString arguments = create->Arguments().join(QLatin1Char('\n'));
                table.Contentless = VirtualTables::IsContentless(table.Module, arguments);
                if (VirtualTables::IsExternalContent(table.Module, arguments)) {
                    table.ContentTable = ContentTableOf(create->Arguments());
                }
                FPending.push_back(std::move(table));
                return TTake::tkSkip;
            }
        }
    }
    if (FPending.empty()) {
        return TTake::tkRun;
    }
    TScanner scan(AText, ASize);
    if (scan.Word("INSERT")) {
        // Rows of a shadow table land in its TEMP copy, the first table of that name.
        return TTake::tkRun;
    }
    if (scan.Word("CREATE")) {
        const qsizetype afterCreate = scan.Offset();
        // Creating anything but a plain table, such as an index, a view or a trigger, ends the
        // wait, since it may refer to the virtual table.
        if (!scan.Word("TABLE")) {
            CompletePending();
            return TTake::tkRun;
        }
        if (scan.Word("IF") && scan.Word("NOT") && scan.Word("EXISTS")) {
            const std::optional<QByteArray> name = scan.Name();
            TVirtualTable *owner = name ? OwnerOf(QString::fromUtf8(*name)) : nullptr;
            if (owner) {
                const QString shadow = QString::fromUtf8(*name);
                // With IF NOT EXISTS the script's rows would go silently into the table already
                // there, and DropShadows would later delete it. So the run stops instead.
                if (TempTableExists(shadow)) {
                    throw EDatabaseError(QStringLiteral("The script's table %1 cannot be made: a temporary table of "
                                                        "that name is open on the database.")
                                             .arg(shadow));
                }
                // Recorded before the statement runs; if that fails, the drop still works because
                // it says "if exists".
                owner->Shadows.append(shadow);
                // The text is cut right behind CREATE, so "CREATE TABLE IF NOT EXISTS 'docs_data'"
                // becomes "CREATE TEMP TABLE IF NOT EXISTS 'docs_data'" and the rest stays byte
                // for byte.
                ARewritten =
                    QByteArray(AText, afterCreate) + " TEMP" + QByteArray(AText + afterCreate, ASize - afterCreate);
                return TTake::tkRunRewritten;
            }
        }
        // Other tables may hold a virtual table's content: it waits for them.
        return TTake::tkRun;
    }
    // Any other statement, COMMIT for one, finds the virtual tables complete, so they are made
    // before it takes effect.
    CompletePending();
    return TTake::tkRun;
}

// To be called after the last statement. By then the tables and views that hold content for
// full-text tables have been created, so those in FAwaitingContent can be indexed.
void TShellDumpVirtualTables::Finish()
{
    CompletePending();
    // The list is emptied before the loop, so a second call does not rebuild the same tables
    // again.
    for (const QString &table : std::exchange(FAwaitingContent, {})) {
        Rebuild(table);
    }
}

// Full-text modules take commands as an insert into a hidden column named like the table. This one
// makes the index anew from the content.
void TShellDumpVirtualTables::Rebuild(const QString &ATable)
{
    RunSQL(QStringLiteral("insert into %1(%2) values('rebuild')").arg(MainName(ATable), QuoteIdentifierAlways(ATable)));
}

// For an fts5 table docs, the name docs_data or DOCS_IDX finds its entry. The pointer leads into
// FPending and is valid only until that list changes.
TShellDumpVirtualTables::TVirtualTable *TShellDumpVirtualTables::OwnerOf(const QString &AName)
{
    for (TVirtualTable &table : FPending) {
        for (const QString &suffix : ShadowSuffixes(table.Module)) {
            if (Identifiers::SameText(AName, table.Name + QLatin1Char('_') + suffix)) {
                return &table;
            }
        }
    }
    return nullptr;
}

void TShellDumpVirtualTables::CompletePending()
{
    while (!FPending.empty()) {
        TVirtualTable table = std::move(FPending.front());
        // The entry leaves the list before any SQL runs, so a failure does not have the same table
        // tried again.
        FPending.erase(FPending.begin());
        // The guard drops the TEMP copies when the turn ends, whether Complete returns or throws.
        struct TDrop {
            TShellDumpVirtualTables &Owner;
            TVirtualTable &Table;
            ~TDrop() { Owner.DropShadows(Table); }
        } drop{*this, table};
        Complete(table);
    }
}

// Runs the stored CREATE statement, which lets the module make its own empty shadow tables, then
// fills the table in the way its module needs. For other modules the statement is all that runs,
// and no rows are copied.
void TShellDumpVirtualTables::Complete(TVirtualTable &ATable)
{
    FRun(ATable.SQL);
    if (ATable.Module == QLatin1String("fts5") || ATable.Module == QLatin1String("fts4") ||
        ATable.Module == QLatin1String("fts3")) {
        FillFullText(ATable, ATable.Module == QLatin1String("fts5"));
    } else if (ATable.Module == QLatin1String("rtree") || ATable.Module == QLatin1String("rtree_i32")) {
        FillRTree(ATable);
    } else if (ATable.Module == QLatin1String("geopoly")) {
        FillGeopoly(ATable);
    }
}

// There are three ways to fill the index: copy it as it is when no text is kept, rebuild it when
// the text lives in another table, or insert the stored rows again so the module indexes them.
void TShellDumpVirtualTables::FillFullText(const TVirtualTable &ATable, bool AVersion5)
{
    const QString table = MainName(ATable.Name);
    const QString self = QuoteIdentifierAlways(ATable.Name);
    // A contentless table has no text to index again, so the stored index is the only source.
    if (ATable.Contentless) {
        CopyIndex(ATable);
        return;
    }
    const QString config = ATable.Name + QStringLiteral("_config");
    // This comes before the rows so that the index is built under the script's settings. A row
    // with k = 'pgsz' and v = 1000 becomes the command pgsz with the value 1000. The version row
    // is left out because the new table has its own.
    if (AVersion5 && ATable.Shadows.contains(config, Qt::CaseInsensitive)) {
        // Settings such as pgsz and rank, through the table's own commands.
        RunSQL(QStringLiteral("insert into %1(%2, rank) select k, v from %3 where k <> 'version'")
                   .arg(table, self, TempName(config)));
    }
    const QString content = ATable.Name + QStringLiteral("_content");
    if (!ATable.Shadows.contains(content, Qt::CaseInsensitive)) {
        // The content lives in another table or view of the script, perhaps one it makes later.
        const QString source = ATable.ContentTable;
        // The value comes back as text, hence the comparison with "0". If the source does not
        // exist yet, Finish rebuilds the table later.
        if (!source.isEmpty() &&
            FDatabase.QuerySingleValue(QStringLiteral("select count(*) from main.sqlite_master where type in "
                                                      "('table', 'view') and name = %1 collate nocase")
                                           .arg(Literals::QuoteTextLiteral(source))) == QLatin1String("0")) {
            FAwaitingContent.append(ATable.Name);
            return;
        }
        Rebuild(ATable.Name);
        return;
    }
    // id (or docid), then one column a column of the table.
    InsertFrom(ATable, AVersion5 ? QStringLiteral("rowid") : QStringLiteral("docid"), TempColumns(content), content);
}

// Replaces the rows of the new table's shadow tables with those of the TEMP copies. Writing to
// shadow tables directly is normally refused in defensive mode, so all of it happens inside
// WithShadowTablesWritable.
void TShellDumpVirtualTables::CopyIndex(const TVirtualTable &ATable)
{
    FDatabase.WithShadowTablesWritable([&] {
        for (const QString &shadow : ATable.Shadows) {
            // Only the new table's own shadow tables, column by column as they are there.
            const QStringList columns = VisibleColumns(QStringLiteral("main"), shadow);
            // No columns means the new table has no shadow table of that name, so this copy is
            // left aside.
            if (columns.isEmpty()) {
                continue;
            }
            // Creating the table already puts some rows of the module's own there; left in place
            // they would clash with the script's keys.
            RunSQL(QStringLiteral("delete from ") + MainName(shadow));
            // The same list of names stands on both sides, so the copy does not depend on the
            // order of the columns.
            RunSQL(QStringLiteral("insert into %1(%2) select %2 from %3")
                       .arg(MainName(shadow), QuotedList(columns), TempName(shadow)));
        }
    });
    if (ATable.Module == QLatin1String("fts5")) {
        // The rows came from the script: the module checks that they make an index.
        try {
            RunSQL(QStringLiteral("insert into %1(%2) values('integrity-check')")
                       .arg(MainName(ATable.Name), QuoteIdentifierAlways(ATable.Name)));
        } catch (const std::exception &) {
            // Outside a transaction the table would stay behind, damaged.
            try {
                RunSQL(QStringLiteral("drop table ") + MainName(ATable.Name));
            } catch (...) {
            }
            // A failed drop is swallowed above so that this message, which names the real cause,
            // reaches the caller.
            throw EDatabaseError(QStringLiteral("The index of the full-text table %1 in the script is damaged; the "
                                                "table cannot be made from it.")
                                     .arg(ATable.Name));
        }
    }
}

void TShellDumpVirtualTables::FillGeopoly(const TVirtualTable &ATable)
{
    // rowid, nodeno, then the shape and the other columns.
    const QString rowid = ATable.Name + QStringLiteral("_rowid");
    const QStringList stored = TempColumns(rowid);
    // The second column, nodeno, is skipped because it points into the old tree and the new table
    // builds its own. With rowid, nodeno, a0, a1 stored, rowid, a0, a1 are read.
    InsertFrom(ATable, QStringLiteral("rowid"), stored.mid(0, 1) + stored.mid(2), rowid);
}

// AStored has to begin with the row's id, followed by one stored column for each visible column in
// the same order. They are paired by position because the names differ on the two sides.
void TShellDumpVirtualTables::InsertFrom(const TVirtualTable &ATable, const QString &ARowID, const QStringList &AStored,
                                         const QString &ASource)
{
    const QStringList columns = VisibleColumns(QStringLiteral("main"), ATable.Name);
    // A table with the columns title and body needs three stored ones, the id and two values. Any
    // other count would put values under the wrong columns.
    if (AStored.size() != columns.size() + 1) {
        throw EDatabaseError(QStringLiteral("The virtual table %1 cannot be rebuilt from the script: its rows do not "
                                            "match its columns.")
                                 .arg(ATable.Name));
    }
    // The replacements are made in a single call of arg, so a "%1" inside a table or column name
    // is not taken for a placeholder.
    RunSQL(QStringLiteral("insert into %1(%2, %3) select %4 from %5")
               .arg(MainName(ATable.Name), ARowID, QuotedList(columns), QuotedList(AStored), TempName(ASource)));
}

// The boxes are stored only inside the nodes, so the tree is walked from its root and each leaf
// cell is inserted into the new table, which builds its own nodes. The auxiliary columns come from
// the rowid table's copy.
void TShellDumpVirtualTables::FillRTree(const TVirtualTable &ATable)
{
    const QString nodeTable = ATable.Name + QStringLiteral("_node");
    const QString rowidTable = ATable.Name + QStringLiteral("_rowid");
    // Only builds the exception; the throw stands at the caller, where the end of the path is
    // visible.
    const auto fail = [&](const QString &AWhy) {
        return EDatabaseError(
            QStringLiteral("The R*Tree %1 cannot be rebuilt from the script: %2.").arg(ATable.Name, AWhy));
    };
    if (!ATable.Shadows.contains(nodeTable, Qt::CaseInsensitive) ||
        !ATable.Shadows.contains(rowidTable, Qt::CaseInsensitive)) {
        throw fail(QStringLiteral("its nodes are missing"));
    }
    const QStringList stored = TempColumns(rowidTable);
    const QStringList columns = VisibleColumns(QStringLiteral("main"), ATable.Name);
    const QStringList auxiliary = stored.mid(2);
    // What remains after the id and the auxiliary columns are the coordinates. With id, four
    // bounds and a label visible, and rowid, nodeno, a0 stored, that is 6 - 1 - 1 = 4.
    const qsizetype coordinates = columns.size() - 1 - auxiliary.size();
    // Coordinates come in pairs of minimum and maximum, so the count must be even, from 2 to 10
    // for one to five dimensions.
    if (stored.size() < 2 || coordinates < 2 || coordinates > 10 || coordinates % 2 != 0) {
        throw fail(QStringLiteral("its rows do not match its columns"));
    }
    const bool integers = ATable.Module == QLatin1String("rtree_i32");
    TSQLite3Driver &driver = *FDatabase.SQLite3Driver();

    // Every node by its number; each holds a depth (the root's only), a cell
    // count and the cells: an id (a child node's above the leaves) and the box.
    QHash<qint64, QByteArray> nodes;
    {
        const QString sql = QStringLiteral("select nodeno, data from %1").arg(TempName(nodeTable));
        TStatementGuard read(&driver);
        FDatabase.PrepareChecked(sql, read.Ref());
        for (;;) {
            const int result = FDatabase.Step(read.Get());
            if (result == SQLITE_DONE) {
                break;
            }
            if (result != SQLITE_ROW) {
                FDatabase.RaiseError(result, sql, nullptr);
            }
            const auto *data = static_cast<const char *>(driver.sqlite3_column_blob(read.Get(), 1));
            // The bytes are copied because SQLite's pointer is valid only until the next step.
            nodes.insert(driver.sqlite3_column_int64(read.Get(), 0),
                         QByteArray(data, driver.sqlite3_column_bytes(read.Get(), 1)));
        }
    }
    // The root has the number 1. If it is missing, value returns an empty array, which the size
    // check refuses.
    const QByteArray root = nodes.value(1);
    if (root.size() < 4) {
        throw fail(QStringLiteral("its root node is missing"));
    }
    const auto *rootBytes = reinterpret_cast<const unsigned char *>(root.constData());
    // Two bytes, the high one first: 00 02 means the root is at level 2 and the leaves at level 0,
    // two steps down.
    const int depth = rootBytes[0] << 8 | rootBytes[1];
    if (depth > MaxTreeDepth) {
        throw fail(QStringLiteral("its root node is damaged"));
    }

    QStringList marks;
    // With four coordinates this gives ?1 to ?5: the id, then the bounds in the order of the cell.
    for (int i = 1; i <= 1 + coordinates; ++i) {
        marks.append(QStringLiteral("?%1").arg(i));
    }
    for (const QString &column : auxiliary) {
        marks.append(QStringLiteral("r.") + QuoteIdentifierAlways(column));
    }
    // Joining from a one-row select yields a row even if the rowid table lacks the id; its
    // auxiliary values are then null.
    const QString insertSQL =
        QStringLiteral("insert into %1(%2) select %3 from (select 1) left join %4 r on r.rowid = ?1")
            .arg(MainName(ATable.Name), QuotedList(columns), marks.join(QStringLiteral(", ")), TempName(rowidTable));
    TStatementGuard insert(&driver);
    FDatabase.PrepareChecked(insertSQL, insert.Ref());
    // A cell is an 8-byte id and 4 bytes a coordinate, so 24 bytes with four coordinates.
    const qsizetype cellSize = 8 + 4 * coordinates;
    qint64 entries = 0;
    QSet<qint64> visited;
    struct TVisit {
        qint64 Node;
        int Level;
    };
    // An explicit stack replaces recursion, and each entry carries its level because only the root
    // stores the depth.
    std::vector<TVisit> stack{{1, depth}};
    while (!stack.empty()) {
        const TVisit visit = stack.back();
        stack.pop_back();
        const auto found = nodes.constFind(visit.Node);
        // A child that does not exist or was already visited stops the rebuild. Without the second
        // test, nodes that point to each other could be walked repeatedly and their entries
        // inserted twice.
        if (found == nodes.constEnd() || visited.contains(visit.Node)) {
            throw fail(QStringLiteral("its nodes are damaged"));
        }
        visited.insert(visit.Node);
        const auto *data = reinterpret_cast<const unsigned char *>(found->constData());
        // The count comes from the script, so it is checked against the node's real size before a
        // cell is read: 3 cells of 24 bytes need 4 + 72 = 76 bytes.
        if (found->size() < 4 || 4 + qsizetype(data[2] << 8 | data[3]) * cellSize > found->size()) {
            throw fail(QStringLiteral("its nodes are damaged"));
        }
        const qsizetype count = data[2] << 8 | data[3];
        for (qsizetype cell = 0; cell < count; ++cell) {
            const unsigned char *at = data + 4 + cell * cellSize;
            const qint64 id = qint64(quint64(BigEndian32(at)) << 32 | BigEndian32(at + 4));
            // Above the leaves the id is the number of a child node, which is queued one level
            // lower; its box is not needed.
            if (visit.Level > 0) {
                stack.push_back({id, visit.Level - 1});
                continue;
            }
            driver.sqlite3_bind_int64(insert.Get(), 1, id);
            for (qsizetype k = 0; k < coordinates; ++k) {
                const quint32 bits = BigEndian32(at + 8 + 4 * k);
                if (integers) {
                    // The cast to qint32 restores the sign, so FFFFFFFF is bound as -1. Parameter
                    // 1 is the id, hence the offset of 2.
                    driver.sqlite3_bind_int64(insert.Get(), int(k) + 2, qint32(bits));
                } else {
                    float value = 0;
                    // The bits are taken over as a float, not converted: 3F800000 becomes 1.0.
                    // Binding it as a double loses nothing.
                    std::memcpy(&value, &bits, sizeof value);
                    driver.sqlite3_bind_double(insert.Get(), int(k) + 2, value);
                }
            }
            const int result = FDatabase.Step(insert.Get());
            // The statement has to be reset before new values can be bound for the next cell. The
            // result was kept beforehand, so an error is still reported.
            driver.sqlite3_reset(insert.Get());
            if (result != SQLITE_DONE) {
                FDatabase.RaiseError(result, insertSQL, nullptr);
            }
            ++entries;
        }
    }
    // Catches entries that the rowid table lists but the tree does not reach. The count is
    // compared as text because the query returns text.
    if (QString::number(entries) !=
        FDatabase.QuerySingleValue(QStringLiteral("select count(*) from %1").arg(TempName(rowidTable)))) {
        throw fail(QStringLiteral("its nodes do not hold every entry"));
    }
}

// The list is emptied as it is taken, so a second call for the same table does nothing.
void TShellDumpVirtualTables::DropShadows(TVirtualTable &ATable) noexcept
{
    for (const QString &shadow : std::exchange(ATable.Shadows, {})) {
        try {
            RunSQL(QStringLiteral("drop table if exists ") + TempName(shadow));
        } catch (...) {
            // A TEMP table goes with the connection at the latest.
        }
    }
}

// SQLite tables have at least one column, so an empty list means there is no such table.
bool TShellDumpVirtualTables::TempTableExists(const QString &AName)
{
    return !TempColumns(AName).isEmpty();
}

// In table_xinfo, field 1 is the name and field 6 the hidden flag. Only columns with the flag 0
// are kept, which leaves out a full-text table's hidden command column.
QStringList TShellDumpVirtualTables::VisibleColumns(const QString &ASchema, const QString &ATable)
{
    const QString sql =
        QStringLiteral("pragma %1.table_xinfo(%2)").arg(QuoteIdentifierAlways(ASchema), QuoteIdentifierAlways(ATable));
    QStringList names;
    QStringList hidden;
    FDatabase.QueryValueList(sql, names, 1);
    FDatabase.QueryValueList(sql, hidden, 6);
    QStringList visible;
    for (qsizetype i = 0; i < names.size() && i < hidden.size(); ++i) {
        if (hidden.at(i) == QLatin1String("0")) {
            visible.append(names.at(i));
        }
    }
    return visible;
}

// The columns come in the order of their declaration, which the callers rely on when they take
// them by position. A missing table gives an empty list.
QStringList TShellDumpVirtualTables::TempColumns(const QString &ATable)
{
    QStringList names;
    FDatabase.QueryValueList(QStringLiteral("pragma temp.table_info(%1)").arg(QuoteIdentifierAlways(ATable)), names, 1);
    return names;
}

// Goes through the same FRun as the stored CREATE statement, so a failure there reaches the caller
// in the same way.
void TShellDumpVirtualTables::RunSQL(const QString &ASQL)
{
    FRun(ASQL.toUtf8());
}
