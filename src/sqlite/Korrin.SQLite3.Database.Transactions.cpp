// SPDX-License-Identifier: GPL-3.0-or-later
// Transactions and the savepoint list of the connection, the pragma table with its
// checked writes, and the three settings of a new database.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/NumberFormat.h"
#include "system/TextFormat.h"

namespace {

constexpr int ReadOnly = int(TPragmaFlag::pfRead);
constexpr int ReadWrite = int(TPragmaFlag::pfRead) | int(TPragmaFlag::pfWrite);

// Values has two uses. For an enum it lists the words, and a word's position also serves as its
// number when reading and writing, so the order matters: "full" at position 2 of synchronous is
// what a read of 2 means. For an integer it lists the only numbers accepted, and an empty list
// accepts any.
struct TPragmaRow {
    const char *Name;
    TPragmaCategory Category;
    TPragmaType Type;
    int Flags;
    QStringList Values;
};

// Built on the first call and shared by every connection afterwards, hence handed out as const.
const std::vector<TPragmaRow> &PragmaRows()
{
    using C = TPragmaCategory;
    using T = TPragmaType;
    static const std::vector<TPragmaRow> rows = {
        {"analysis_limit", C::pcLibrary, T::ptInteger, ReadWrite, {}},
        {"application_id", C::pcDatabase, T::ptInteger, ReadWrite, {}},
        {"auto_vacuum", C::pcDatabase, T::ptEnum, ReadWrite, {"none", "full", "incremental"}},
        {"automatic_index", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"busy_timeout", C::pcLibrary, T::ptInteger, ReadWrite, {}},
        {"cache_size", C::pcDatabase, T::ptInteger, ReadWrite, {}},
        {"cache_spill", C::pcLibrary, T::ptInteger, ReadWrite, {}},
        {"case_sensitive_like", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"cell_size_check", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"checkpoint_fullfsync", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"collation_list", C::pcDatabase, T::ptList, ReadOnly, {}},
        {"compile_options", C::pcLibrary, T::ptList, ReadOnly, {}},
        {"data_version", C::pcLibrary, T::ptInteger, ReadOnly, {}},
        {"defer_foreign_keys", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"encoding", C::pcDatabase, T::ptEnum, ReadWrite, {"UTF-8", "UTF-16", "UTF-16le", "UTF-16be"}},
        {"foreign_keys", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"freelist_count", C::pcDatabase, T::ptInteger, ReadOnly, {}},
        {"fullfsync", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"hard_heap_limit", C::pcLibrary, T::ptInteger, ReadWrite, {}},
        {"ignore_check_constraints", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"journal_mode",
         C::pcDatabase,
         T::ptEnum,
         ReadWrite,
         {"delete", "truncate", "persist", "memory", "wal", "off"}},
        {"journal_size_limit", C::pcDatabase, T::ptInteger, ReadWrite, {}},
        {"legacy_alter_table", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"locking_mode", C::pcLibrary, T::ptEnum, ReadWrite, {"normal", "exclusive"}},
        {"max_page_count", C::pcDatabase, T::ptInteger, ReadWrite, {}},
        {"mmap_size", C::pcDatabase, T::ptInteger, ReadWrite, {}},
        {"page_count", C::pcDatabase, T::ptInteger, ReadOnly, {}},
        {"page_size",
         C::pcDatabase,
         T::ptInteger,
         ReadWrite,
         {"512", "1024", "2048", "4096", "8192", "16384", "32768", "65536"}},
        {"query_only", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"read_uncommitted", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"recursive_triggers", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"reverse_unordered_selects", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"schema_version", C::pcDatabase, T::ptInteger, ReadWrite, {}},
        {"secure_delete", C::pcLibrary, T::ptEnum, ReadWrite, {"off", "on", "fast"}},
        {"soft_heap_limit", C::pcLibrary, T::ptInteger, ReadWrite, {}},
        {"synchronous", C::pcLibrary, T::ptEnum, ReadWrite, {"off", "normal", "full"}},
        {"temp_store", C::pcLibrary, T::ptEnum, ReadWrite, {"default", "file", "memory"}},
        {"threads", C::pcLibrary, T::ptInteger, ReadWrite, {}},
        {"trusted_schema", C::pcLibrary, T::ptBoolean, ReadWrite, {}},
        {"user_version", C::pcDatabase, T::ptInteger, ReadWrite, {}},
        {"wal_autocheckpoint", C::pcLibrary, T::ptInteger, ReadWrite, {}},
        {"writable_schema", C::pcDatabase, T::ptBoolean, ReadWrite, {}},
    };
    return rows;
}

// Compares whole words without trimming, so callers pass trimmed text. AValue is left as it was
// when the result is false.
bool ParseBoolean(const QString &AText, bool &AValue)
{
    static const QLatin1String onWords[] = {QLatin1String("on"), QLatin1String("yes"), QLatin1String("true"),
                                            QLatin1String("1")};
    static const QLatin1String offWords[] = {QLatin1String("off"), QLatin1String("no"), QLatin1String("false"),
                                             QLatin1String("0")};
    for (const QLatin1String &word : onWords) {
        if (AText.compare(word, Qt::CaseInsensitive) == 0) {
            AValue = true;
            return true;
        }
    }
    for (const QLatin1String &word : offWords) {
        if (AText.compare(word, Qt::CaseInsensitive) == 0) {
            AValue = false;
            return true;
        }
    }
    return false;
}

// Judges the list by its first entry alone, so a row must not mix words and numbers. An empty list
// does not count as numbers.
bool ValuesAreNumbers(const QStringList &AValues)
{
    std::int64_t number = 0;
    return !AValues.isEmpty() && NumberFormat::TryStrToInt64(AValues.first(), number);
}

} // namespace

// ---------------------------------------------------------------------------
// Savepoints

int TSavepointList::LastIndexOf(const QString &AName) const
{
    // Searched from the end because SQLite allows a name to be used twice and means the innermost
    // one: with a, b, A open, "a" finds index 2.
    for (qsizetype i = FItems.size() - 1; i >= 0; --i) {
        if (FItems.at(i).compare(AName, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

// The reference points into the list, so it must not be kept across a Release or Rollback.
const QString &TSavepointList::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FItems.size()) {
        throw ERangeError(TextFormat::Format(QStringLiteral("Argument out of range (%d)"), {AIndex}));
    }
    return FItems.at(AIndex);
}

// RELEASE ends the named savepoint and those opened after it: a, b, c released to b leaves a. An
// unknown name changes nothing.
void TSavepointList::Release(const QString &AName)
{
    const int index = LastIndexOf(AName);
    if (index >= 0) {
        FItems.erase(FItems.begin() + index, FItems.end());
    }
}

// Unlike Release, the named savepoint itself stays open, as in SQLite: a, b, c rolled back to b
// leaves a, b. An empty name stands for a full rollback, which ends them all.
void TSavepointList::Rollback(const QString &AName)
{
    if (AName.isEmpty()) {
        FItems.clear();
        return;
    }
    const int index = LastIndexOf(AName);
    if (index >= 0) {
        FItems.erase(FItems.begin() + index + 1, FItems.end());
    }
}

// ---------------------------------------------------------------------------
// Transactions

bool TDLSQLiteDatabase::InTransaction() const
{
    // Autocommit is off inside a transaction, however it was started, so a BEGIN in a script or an
    // outermost SAVEPOINT counts too. The FDB test keeps a null handle from the library.
    return FDB && FSQLite3Driver->sqlite3_get_autocommit(FDB) == 0;
}

// SQLite does not nest BEGIN, so an open transaction is refused here with a message of our own. A
// plain BEGIN is deferred: locks are taken only at the first read or write.
void TDLSQLiteDatabase::BeginTransaction()
{
    CheckConnected();
    if (InTransaction()) {
        throw CreateError(QStringLiteral("Transaction already open"), false);
    }
    Execute(QStringLiteral("BEGIN TRANSACTION"));
}

void TDLSQLiteDatabase::Commit()
{
    CheckConnected();
    if (!InTransaction()) {
        throw CreateError(QStringLiteral("No open transaction"), false);
    }
    Execute(QStringLiteral("COMMIT"));
}

// The library may have rolled back by itself after a serious error; this then throws, as nothing
// is open any more. DoDisconnect catches and logs what is thrown here.
void TDLSQLiteDatabase::Rollback()
{
    CheckConnected();
    if (!InTransaction()) {
        throw CreateError(QStringLiteral("No open transaction"), false);
    }
    Execute(QStringLiteral("ROLLBACK"));
}

// ---------------------------------------------------------------------------
// The pragma table

TSQLitePragmaOption::TSQLitePragmaOption(TSQLitePragmaOptions *AOwner, const QString &AName, TPragmaCategory ACategory,
                                         TPragmaType AType, TPragmaFlags AFlags, const QStringList &AValues)
    : FOwner(AOwner), FName(AName), FPragmaType(AType), FValues(AValues), FFlags(AFlags), FPragmaCategory(ACategory)
{
    // The order gives the words their numbers: GetValue turns a read of 0 into "off" and 1 into
    // "on".
    if (FPragmaType == TPragmaType::ptBoolean && FValues.isEmpty()) {
        FValues = QStringList{QStringLiteral("off"), QStringLiteral("on")};
    }
}

QString TSQLitePragmaOption::QualifiedName(const QString &ADatabase) const
{
    // The schema is quoted whatever it holds, so that it stays one name.
    return ADatabase.isEmpty() ? FName : QuoteIdentifierAlways(UnquoteIdentifier(ADatabase)) + u'.' + FName;
}

// Gives text for display, not the library's raw answer: lists become one line of quoted names, and
// numbers with a known word become that word. SetValue relies on the same form when it reads back.
QString TSQLitePragmaOption::GetValue(const QString &ADatabase) const
{
    TDLSQLiteDatabase &database = *FOwner->Database();
    if (FPragmaType == TPragmaType::ptList) {
        QStringList items;
        if (FName.compare(QLatin1String("collation_list"), Qt::CaseInsensitive) == 0) {
            // The schema's collations by name; the library lists them newest first.
            database.GetCollationNames(ADatabase, items);
        } else {
            database.QueryValueList(QStringLiteral("pragma ") + QualifiedName(ADatabase), items, 0);
        }
        for (QString &item : items) {
            item = QuoteIdentifier(item);
        }
        return items.join(QStringLiteral(", "));
    }
    // SQLite has no way to read case_sensitive_like, so its effect is probed: 'a' not like 'A'
    // gives 1 when case counts and 0 otherwise, which the lines below turn into "on" or "off".
    const QString text = FName.compare(QLatin1String("case_sensitive_like"), Qt::CaseInsensitive) == 0
                             ? database.QuerySingleValue(QStringLiteral("select 'a' not like 'A';"))
                             : database.QuerySingleValue(QStringLiteral("pragma ") + QualifiedName(ADatabase));
    // Text already in the list is kept, so a page size is never taken for a position. Otherwise a
    // number picks its word: synchronous 1 gives "normal". A number past the end, such as 3 there,
    // is returned unchanged.
    if (!FValues.isEmpty() && !FValues.contains(text, Qt::CaseInsensitive)) {
        int index = 0;
        if (NumberFormat::TryStrToInt(text, index) && index >= 0 && index < FValues.size()) {
            return FValues.at(index);
        }
    }
    return text;
}

QString TSQLitePragmaOption::ValidatedLiteral(const QString &AValue) const
{
    const QString value = AValue.trimmed();
    TDLSQLiteDatabase &database = *FOwner->Database();
    auto invalid = [&] {
        return database.CreateError(
            TextFormat::Format(QStringLiteral("Invalid value for pragma %s: %s"), {FName, AValue}), false);
    };
    switch (FPragmaType) {
    case TPragmaType::ptInteger: {
        std::int64_t number = 0;
        // The list is compared as text: for page_size 4096 passes and 5000 is refused.
        if (!NumberFormat::TryStrToInt64(value, number) || (!FValues.isEmpty() && !FValues.contains(value))) {
            throw invalid();
        }
        return QString::number(number);
    }
    case TPragmaType::ptBoolean: {
        bool on = false;
        if (!ParseBoolean(value, on)) {
            throw invalid();
        }
        return on ? QStringLiteral("1") : QStringLiteral("0");
    }
    case TPragmaType::ptEnum: {
        qsizetype index = FValues.size() - 1;
        while (index >= 0 && FValues.at(index).compare(value, Qt::CaseInsensitive) != 0) {
            --index;
        }
        if (index >= 0) {
            // A value of the table, never the caller's text.
            return ValuesAreNumbers(FValues) ? FValues.at(index) : u'\'' + FValues.at(index) + u'\'';
        }
        // A position is accepted in place of a word and stays a number: synchronous "2" gives the
        // literal 2, while "3" is refused because the list has three entries.
        int number = 0;
        if (!ValuesAreNumbers(FValues) && NumberFormat::TryStrToInt(value, number) && number >= 0 &&
            number < FValues.size()) {
            return QString::number(number);
        }
        throw invalid();
    }
    // No row has type ptString, and the ptList rows are read-only, so SetValue turns them away
    // before this point.
    case TPragmaType::ptString:
    case TPragmaType::ptList:
        break;
    }
    throw invalid();
}

// Compares by meaning, as both sides are spelled differently: a boolean is written as 1 and read
// back as "on". Text that does not parse counts as different, so an empty read of a number or
// boolean is reported as a failed write.
bool TSQLitePragmaOption::SameValue(const QString &ALiteral, const QString &ARead) const
{
    switch (FPragmaType) {
    case TPragmaType::ptInteger: {
        std::int64_t written = 0;
        std::int64_t read = 0;
        return NumberFormat::TryStrToInt64(ALiteral, written) && NumberFormat::TryStrToInt64(ARead, read) &&
               written == read;
    }
    case TPragmaType::ptBoolean: {
        bool written = false;
        bool read = false;
        return ParseBoolean(ALiteral, written) && ParseBoolean(ARead, read) && written == read;
    }
    case TPragmaType::ptEnum: {
        QString written = ALiteral;
        // Undoes the quoting of ValidatedLiteral: 'wal' has five characters, and the middle three
        // are kept.
        if (written.startsWith(u'\'')) {
            written = written.mid(1, written.size() - 2);
        } else if (!ValuesAreNumbers(FValues)) {
            // An unquoted literal is a position, already checked against the list by
            // ValidatedLiteral, so at() stays in range.
            written = FValues.at(written.toInt());
        }
        // "UTF-16" stands for the native byte order, which is what reads back.
        if (written.compare(QLatin1String("UTF-16"), Qt::CaseInsensitive) == 0) {
            return ARead.startsWith(written, Qt::CaseInsensitive);
        }
        return ARead.compare(written, Qt::CaseInsensitive) == 0;
    }
    case TPragmaType::ptString:
    case TPragmaType::ptList:
        break;
    }
    return false;
}

void TSQLitePragmaOption::SetValue(const QString &ADatabase, const QString &AValue)
{
    TDLSQLiteDatabase &database = *FOwner->Database();
    if (!Writable()) {
        throw database.CreateError(TextFormat::Format(QStringLiteral("Pragma %s is read-only"), {FName}), false);
    }
    // Validated before anything runs, so a refused value leaves the database untouched.
    const QString literal = ValidatedLiteral(AValue);
    database.Execute(QStringLiteral("pragma ") + QualifiedName(ADatabase) + QStringLiteral(" = ") + literal);
    // SQLite ignores some writes without an error (inside a transaction, in
    // defensive mode, a page size once the file has pages): say so.
    const QString read = GetValue(ADatabase);
    // For example, journal_mode set to wal on an in-memory database still reads "memory", which
    // ends here as an error.
    if (!SameValue(literal, read)) {
        throw database.CreateError(
            TextFormat::Format(QStringLiteral("SQLite did not change pragma %s to %s: it still reads %s"),
                               {FName, AValue.trimmed(), read}),
            false);
    }
}

// Runs while the database object is still under construction, so it only stores the pointer and
// queries nothing. Each option is allocated on its own, which keeps its address fixed while the
// vector grows.
TSQLitePragmaOptions::TSQLitePragmaOptions(TDLSQLiteDatabase *ADatabase) : FDatabase(ADatabase)
{
    for (const TPragmaRow &row : PragmaRows()) {
        FItems.push_back(std::make_unique<TSQLitePragmaOption>(this, QString::fromLatin1(row.Name), row.Category,
                                                               row.Type, row.Flags, row.Values));
    }
}

// The option stays owned by this list; callers must not delete it.
TSQLitePragmaOption *TSQLitePragmaOptions::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw ERangeError(TextFormat::Format(QStringLiteral("Argument out of range (%d)"), {AIndex}));
    }
    return FItems[size_t(AIndex)].get();
}

TSQLitePragmaOption *TSQLitePragmaOptions::GetByName(const QString &AName) const
{
    for (const auto &item : FItems) {
        if (item->Name().compare(AName, Qt::CaseInsensitive) == 0) {
            return item.get();
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Settings of a new database

int TSQLiteDatabaseParams::AutoVacuum() const
{
    // Reads the library's number directly, since the option's GetValue would give a word such as
    // "full", which toInt turns into 0.
    return FOwner->QuerySingleValue(QStringLiteral("pragma auto_vacuum")).toInt();
}

// Takes 0 to 2, the positions in the table; other numbers throw. With 2, the literal is 2, the
// read gives "incremental", and SameValue maps 2 to the same word. The row must stay in the table,
// as the option is used without a null test.
void TSQLiteDatabaseParams::SetAutoVacuum(int AValue)
{
    FOwner->GetPragmaByName(QStringLiteral("auto_vacuum"))->SetValue(QString(), QString::number(AValue));
}

int TSQLiteDatabaseParams::PageSize() const
{
    return FOwner->QuerySingleValue(QStringLiteral("pragma page_size")).toInt();
}

// Only the listed sizes pass, so 0 throws instead of meaning a default. CreateDatabase calls this
// first, while the file has no pages and the size can still change.
void TSQLiteDatabaseParams::SetPageSize(int AValue)
{
    FOwner->GetPragmaByName(QStringLiteral("page_size"))->SetValue(QString(), QString::number(AValue));
}

QString TSQLiteDatabaseParams::Encoding() const
{
    return FOwner->QuerySingleValue(QStringLiteral("pragma encoding"));
}

// SQLite fixes the encoding once the database has been created; a later attempt to change it is
// ignored by the library and surfaces as SetValue's error. Asking for "UTF-16" succeeds when
// "UTF-16le" reads back.
void TSQLiteDatabaseParams::SetEncoding(const QString &AValue)
{
    FOwner->GetPragmaByName(QStringLiteral("encoding"))->SetValue(QString(), AValue);
}
