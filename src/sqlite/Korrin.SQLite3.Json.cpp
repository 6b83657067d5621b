// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Json.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/DataParams.h"
#include "dataset/Fields.h"

#include <QScopeGuard>

namespace {

// Decides whether a value is JSON text or JSONB by asking the connection's own SQLite library,
// converts between the two forms and lays JSON text out for display. What the library offers is
// probed once per load and picks the SQL used afterwards. A field's bytes go from its dataset's
// connection through the JSONB check to the conversion, and the display functions fall back to the
// caller's default text when that check fails. The verdict cache at the end spares repeated checks
// of the same bytes until the library is loaded anew.
constexpr int JsonTextFlag = 1;
constexpr int JsonbStrictFlag = 8;
constexpr int JsonbArray = 11;
constexpr int JsonbObject = 12;

// Reads the first byte, so ABytes must not be empty. Example: 0x2B & 0x0F is 11, an array; 0x13
// gives 3 and is refused.
bool JsonbHoldsContainer(const QByteArray &ABytes)
{
    const int type = uchar(ABytes.front()) & 0x0F;
    return type == JsonbArray || type == JsonbObject;
}

// What one loaded library offers; probed again after every load.
struct TJsonSupport {
    const TSQLite3Driver *Driver = nullptr;
    std::uint32_t Generation = 0;
    bool Probed = false;
    bool ValidFlags = false;
    bool Jsonb = false;
};

// A library that lacks the function or the argument form raises an error, which counts as "not
// offered" here.
bool Probe(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    try {
        return ADatabase.QuerySingleValue(ASQL) == QStringLiteral("1");
    } catch (const std::exception &) {
        return false;
    }
}

// Keeps a single entry, refilled when another driver or load generation comes along. A closed
// connection gets a constant all-false answer and leaves the entry as it was, since nothing can be
// probed through it.
const TJsonSupport &Support(TDLSQLiteDatabase &ADatabase)
{
    static TJsonSupport support;
    static const TJsonSupport closed;
    if (!ADatabase.Connected()) {
        return closed;
    }
    const TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    if (!support.Probed || support.Driver != driver || support.Generation != driver->LoadGeneration()) {
        support.Driver = driver;
        support.Generation = driver->LoadGeneration();
        support.ValidFlags = Probe(ADatabase, QStringLiteral("select json_valid('[1]', 1)"));
        // This probe itself needs the two-argument json_valid, so it runs only after the first one
        // succeeded.
        support.Jsonb = support.ValidFlags && Probe(ADatabase, QStringLiteral("select json_valid(jsonb('[1]'), 8)"));
        support.Probed = true;
    }
    return support;
}

// Runs ASQL with one parameter and hands the first column of the first row to ARead.
template <class TRead>
void RunJsonStatement(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const Variant &AValue, TFieldType AType,
                      TRead ARead)
{
    TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    TStatementGuard stmt(driver);
    ADatabase.PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return;
    }
    TParams params;
    params.Add(QString(), AType, AValue);
    ADatabase.BindParamsToStatement(stmt.Get(), params, ASQL);
    // ARead does not run without a row or on NULL, so the caller's variable keeps its initial
    // value: false, or an empty text or byte array.
    if (ADatabase.CheckResult(ADatabase.Step(stmt.Get()), ASQL) == SQLITE_ROW &&
        driver->sqlite3_column_type(stmt.Get(), 0) != SQLITE_NULL) {
        ARead(driver, stmt.Get());
    }
}

bool ValidAnswer(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const Variant &AValue, TFieldType AType)
{
    bool valid = false;
    RunJsonStatement(ADatabase, ASQL, AValue, AType, [&](TSQLite3Driver *ADriver, sqlite3_stmt *AStmt) {
        valid = ADriver->sqlite3_column_int64(AStmt, 0) == 1;
    });
    return valid;
}

} // namespace

// Gives null for a dataset that does not implement ISQLiteDataSetConnection, and also for a field
// without a dataset, because dynamic_cast passes null through.
TDLSQLiteDatabase *SQLiteJson::FieldConnection(TField *AField)
{
    if (!AField) {
        return nullptr;
    }
    const auto *source = dynamic_cast<const ISQLiteDataSetConnection *>(AField->DataSet());
    return source ? source->SQLiteConnection() : nullptr;
}

bool SQLiteJson::SupportsJsonb(TDLSQLiteDatabase *ADatabase)
{
    return ADatabase && ADatabase->Connected() && Support(*ADatabase).Jsonb;
}

bool IsJsonText(TDLSQLiteDatabase *ADatabase, const QString &AText)
{
    if (!ADatabase || AText.isEmpty()) {
        return false;
    }
    // Libraries before the flags argument know only text JSON: their one-argument form says the same.
    const QString sql = Support(*ADatabase).ValidFlags ? QStringLiteral("select json_valid(:v, %1)").arg(JsonTextFlag)
                                                       : QStringLiteral("select json_valid(:v)");
    return ValidAnswer(*ADatabase, sql, Variant(AText), TFieldType::ftWideString);
}

// Picks the statement for IsJsonTextApart, which has only a driver and so cannot consult the
// probed support itself. The empty result for a closed connection makes that function return no
// verdict.
QByteArray SQLiteJson::ValiditySQL(TDLSQLiteDatabase *ADatabase)
{
    if (!ADatabase || !ADatabase->Connected()) {
        return QByteArray();
    }
    return Support(*ADatabase).ValidFlags ? QByteArrayLiteral("select json_valid(?1, 1)")
                                          : QByteArrayLiteral("select json_valid(?1)");
}

// Works on a private in-memory database opened for this one call, so no existing connection is
// used. An empty optional means the question could not be answered; false means the library
// answered that the text is not JSON.
std::optional<bool> SQLiteJson::IsJsonTextApart(TSQLite3Driver &ADriver, const QByteArray &ASQL,
                                                const QByteArray &AText)
{
    sqlite3 *handle = nullptr;
    // Set up before the open because sqlite3_open_v2 can hand out a handle even when it fails, and
    // that handle must be closed too.
    const auto close = qScopeGuard([&] {
        if (handle) {
            ADriver.sqlite3_close(handle);
        }
    });
    if (ASQL.isEmpty() || ADriver.sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY,
                                                  nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    sqlite3_stmt *stmt = nullptr;
    if (ADriver.sqlite3_prepare_v2(handle, ASQL.constData(), int(ASQL.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        return std::nullopt;
    }
    // Declared after the close guard and therefore run before it: sqlite3_close refuses a
    // connection that still has an unfinalized statement.
    const auto finalize = qScopeGuard([&] { ADriver.sqlite3_finalize(stmt); });
    // SQLITE_STATIC makes SQLite use the caller's buffer without copying it; AText outlives the
    // statement, which is finalized on return.
    if (ADriver.sqlite3_bind_text(stmt, 1, AText.constData(), int(AText.size()), SQLITE_STATIC) != SQLITE_OK ||
        ADriver.sqlite3_step(stmt) != SQLITE_ROW) {
        return std::nullopt;
    }
    return ADriver.sqlite3_column_int64(stmt, 0) == 1;
}

// The cheap tests on the bytes come first, so most other BLOBs cost no query. The first byte is
// only a hint; the library's strict check of the whole BLOB decides.
bool IsJsonbBlob(TDLSQLiteDatabase *ADatabase, const QByteArray &ABytes)
{
    // A one-byte BLOB such as x'00' or x'01' passes as the JSONB of null or true:
    // only an array or an object (the element type in the first byte's low four
    // bits) is taken for JSON, so no BLOB reads as a bare scalar.
    if (!ADatabase || ABytes.isEmpty() || !JsonbHoldsContainer(ABytes) || !Support(*ADatabase).Jsonb) {
        return false;
    }
    return ValidAnswer(*ADatabase, QStringLiteral("select json_valid(:v, %1)").arg(JsonbStrictFlag), Variant(ABytes),
                       TFieldType::ftBlob);
}

// Callers here pass only bytes that IsJsonbBlob accepted, as json() raises an error on malformed
// input.
QString JsonbToText(TDLSQLiteDatabase *ADatabase, const QByteArray &ABytes)
{
    QString text;
    if (!ADatabase) {
        return text;
    }
    RunJsonStatement(
        *ADatabase, QStringLiteral("select json(:v)"), Variant(ABytes), TFieldType::ftBlob,
        [&](TSQLite3Driver *ADriver, sqlite3_stmt *AStmt) { text = SQLiteStatement::ColumnText(ADriver, AStmt, 0); });
    return text;
}

QByteArray TextToJsonb(TDLSQLiteDatabase *ADatabase, const QString &AText)
{
    QByteArray bytes;
    if (!ADatabase) {
        return bytes;
    }
    RunJsonStatement(*ADatabase, QStringLiteral("select jsonb(:v)"), Variant(AText), TFieldType::ftWideString,
                     [&](TSQLite3Driver *ADriver, sqlite3_stmt *AStmt) {
                         // The pointer belongs to the statement and dies with it, so the bytes are
                         // copied while the row is still current.
                         const void *data = ADriver->sqlite3_column_blob(AStmt, 0);
                         bytes = QByteArray(static_cast<const char *>(data), ADriver->sqlite3_column_bytes(AStmt, 0));
                     });
    return bytes;
}

bool BytesJsonbText(TField *AField, const QByteArray &ABytes, QString &AText)
{
    AText.clear();
    TDLSQLiteDatabase *database = SQLiteJson::FieldConnection(AField);
    if (!database || !IsJsonbBlob(database, ABytes)) {
        return false;
    }
    AText = JsonbToText(database, ABytes);
    return true;
}

// Asks for the connection and for NULL first, so the value's bytes are fetched only where they
// could be JSONB.
bool FieldJsonbText(TField *AField, QString &AText)
{
    AText.clear();
    if (!SQLiteJson::FieldConnection(AField) || AField->IsNull()) {
        return false;
    }
    return BytesJsonbText(AField, AField->AsBytes(), AText);
}

QString BlobDisplayText(TField *AField, const QString &ADefault)
{
    QString text;
    return FieldJsonbText(AField, text) ? text : ADefault;
}

QString BytesDisplayText(TField *AField, const QByteArray &ABytes, const QString &ADefault)
{
    QString text;
    return BytesJsonbText(AField, ABytes, text) ? text : ADefault;
}

// Works token by token without checking the grammar, and drops the whitespace between tokens. With
// an indent of 2, {"a":[1,2]} becomes the lines {, "a": [ indented by 2, 1, and 2 indented by 4, ]
// indented by 2, and }.
QString FormatJsonText(const QString &AText, int AIndentSize)
{
    QString out;
    if (AText.isEmpty()) {
        return out;
    }
    out.reserve(AText.size() * 2);
    const qsizetype length = AText.size();
    int level = 0;
    bool lineBreak = false;
    auto isSpace = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    };
    auto newLine = [&] {
        out += QLatin1String("\r\n");
        out += QString(qsizetype(level) * AIndentSize, QLatin1Char(' '));
    };
    qsizetype i = 0;
    while (i < length) {
        const QChar c = AText.at(i);
        if (isSpace(c)) {
            ++i;
            continue;
        }
        // The break after a comma or an opening bracket waits for the next token, so text ending
        // there gets no trailing empty line.
        if (lineBreak) {
            newLine();
            lineBreak = false;
        }
        switch (c.unicode()) {
        case '"': {
            out += c;
            ++i;
            while (i < length) {
                const QChar s = AText.at(i++);
                out += s;
                // The character after a backslash is copied unexamined, so \" does not end the
                // string, while in \\" the quote does.
                if (s == QLatin1Char('\\') && i < length) {
                    out += AText.at(i++);
                } else if (s == QLatin1Char('"')) {
                    break;
                }
            }
            break;
        }
        case ',':
            out += c;
            lineBreak = true;
            ++i;
            break;
        case ':':
            out += QLatin1String(": ");
            ++i;
            break;
        case '[':
        case '{': {
            out += c;
            ++i;
            qsizetype next = i;
            while (next < length && isSpace(AText.at(next))) {
                ++next;
            }
            // An empty container stays on one line, as [] or {}. Its closing bracket is consumed
            // here, so the level must not be raised.
            if (next < length && (AText.at(next) == QLatin1Char(']') || AText.at(next) == QLatin1Char('}'))) {
                out += AText.at(next);
                i = next + 1;
            } else {
                lineBreak = true;
                ++level;
            }
            break;
        }
        case ']':
        case '}':
            // Held at 0 so that a surplus closing bracket cannot produce a negative indent.
            level = std::max(0, level - 1);
            newLine();
            out += c;
            ++i;
            break;
        default:
            // Copies a number, literal or other run up to the next separator. The separators are
            // the whitespace and the characters handled by the cases above, so at least one
            // character is taken and the outer loop advances.
            while (i < length) {
                const QChar l = AText.at(i);
                if (l.unicode() <= 255 && (isSpace(l) || QStringView(u"\",:[]{}").contains(l))) {
                    break;
                }
                out += l;
                ++i;
            }
            break;
        }
    }
    return out;
}

// A 64-bit FNV-1a hash with the length mixed in last. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended over the whole hash.
std::uint64_t TJsonbVerdictCache::Key(const QByteArray &ABytes)
{
    constexpr std::uint64_t OffsetBasis = 14695981039346656037ULL;
    constexpr std::uint64_t Prime = 1099511628211ULL;
    std::uint64_t hash = OffsetBasis;
    for (const char b : ABytes) {
        hash ^= static_cast<unsigned char>(b);
        hash *= Prime;
    }
    hash ^= static_cast<std::uint64_t>(ABytes.size());
    hash *= Prime;
    return hash;
}

// A full cache is emptied at once instead of dropping single entries. Replacing an existing key
// does not grow it, so adding text to a stored verdict leaves the others in place.
void TJsonbVerdictCache::Store(std::uint64_t AKey, const TVerdict &AVerdict)
{
    if (FVerdicts.size() >= MaxEntries && !FVerdicts.contains(AKey)) {
        FVerdicts.clear();
    }
    FVerdicts.insert(AKey, AVerdict);
}

bool TJsonbVerdictCache::Lookup(TDLSQLiteDatabase *ADatabase, const QByteArray &ABytes, bool ANeedText, bool AFormatted,
                                QString &AText)
{
    if (!ADatabase || ABytes.isEmpty()) {
        return false;
    }
    const std::uint32_t generation = ADatabase->SQLite3Driver()->LoadGeneration();
    // Another library may judge the same bytes differently, so verdicts last for one load
    // generation only.
    if (generation != FGeneration) {
        FVerdicts.clear();
        FGeneration = generation;
    }
    // Large BLOBs are neither hashed nor stored: they are checked anew on each call, and the key 0
    // is not used.
    const bool large = ABytes.size() > MaxCachedBytes;
    const std::uint64_t key = large ? 0 : Key(ABytes);
    TVerdict verdict;
    auto found = large ? FVerdicts.end() : FVerdicts.find(key);
    if (found == FVerdicts.end()) {
        verdict.IsJsonb = IsJsonbBlob(ADatabase, ABytes);
        if (!large) {
            // A negative verdict is stored as well, which saves the query when the same bytes come
            // again.
            Store(key, verdict);
        }
    } else {
        verdict = found.value();
    }
    // AText is left untouched on this path.
    if (!ANeedText || !verdict.IsJsonb) {
        return verdict.IsJsonb;
    }
    // One text is kept per BLOB, either plain or formatted. Asking for the other form converts
    // again and replaces it.
    if (verdict.HasText && verdict.Formatted == AFormatted) {
        AText = verdict.Text;
        return true;
    }
    AText = JsonbToText(ADatabase, ABytes);
    if (AFormatted) {
        AText = FormatJsonText(AText, 2);
    }
    // A text over the limit is returned but not kept; the verdict stored earlier still spares the
    // validity check next time.
    if (!large && AText.size() <= MaxCachedText) {
        verdict.HasText = true;
        verdict.Formatted = AFormatted;
        verdict.Text = AText;
        Store(key, verdict);
    }
    return true;
}
