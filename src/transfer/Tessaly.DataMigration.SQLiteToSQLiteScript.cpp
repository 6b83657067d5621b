// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/FileIdentity.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"

#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr qsizetype FlushSize = 1 << 20;
const char *const LineBreak = "\r\n";

// Strict UTF-8 without NUL: such text survives a trip through a text file and
// any reader that decodes it. Anything else is written by its bytes.
bool PlainUtf8(const unsigned char *AText, int ASize)
{
    for (int i = 0; i < ASize;) {
        const unsigned char c = AText[i];
        if (c == 0) {
            return false;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > ASize) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((AText[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (AText[i + k] & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void AppendHex(QByteArray &AOut, const unsigned char *ABytes, int ASize)
{
    static const char digits[] = "0123456789ABCDEF";
    const qsizetype at = AOut.size();
    AOut.resize(at + 2 * qsizetype(ASize));
    char *out = AOut.data() + at;
    for (int i = 0; i < ASize; ++i) {
        *out++ = digits[ABytes[i] >> 4];
        *out++ = digits[ABytes[i] & 0x0F];
    }
}

// The literal that gives back the column's value in its storage class.
void AppendLiteral(QByteArray &AOut, TSQLite3Driver &ADriver, sqlite3_stmt *AStatement, int AColumn)
{
    char number[32];
    switch (ADriver.sqlite3_column_type(AStatement, AColumn)) {
    case SQLITE_INTEGER: {
        const auto result =
            std::to_chars(number, number + sizeof number, qint64(ADriver.sqlite3_column_int64(AStatement, AColumn)));
        AOut.append(number, result.ptr - number);
        break;
    }
    case SQLITE_FLOAT: {
        const double value = ADriver.sqlite3_column_double(AStatement, AColumn);
        if (std::isinf(value)) {
            AOut.append(value < 0 ? "-1e999" : "1e999");
            break;
        }
        // The shortest text that reads back as the same double, kept REAL.
        const auto result = std::to_chars(number, number + sizeof number, value);
        const qsizetype length = result.ptr - number;
        AOut.append(number, length);
        if (std::string_view(number, size_t(length)).find_first_of(".e") == std::string_view::npos) {
            AOut.append(".0");
        }
        break;
    }
    case SQLITE_TEXT: {
        const auto *text = ADriver.sqlite3_column_text(AStatement, AColumn);
        const int size = ADriver.sqlite3_column_bytes(AStatement, AColumn);
        if (!PlainUtf8(text, size)) {
            AOut.append("CAST(X'");
            AppendHex(AOut, text, size);
            AOut.append("' AS TEXT)");
            break;
        }
        AOut.append('\'');
        const char *start = reinterpret_cast<const char *>(text);
        const char *end = start + size;
        for (const char *quote; (quote = static_cast<const char *>(memchr(start, '\'', size_t(end - start))));) {
            AOut.append(start, quote - start + 1);
            AOut.append('\'');
            start = quote + 1;
        }
        AOut.append(start, end - start);
        AOut.append('\'');
        break;
    }
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const unsigned char *>(ADriver.sqlite3_column_blob(AStatement, AColumn));
        AOut.append("X'");
        AppendHex(AOut, bytes, ADriver.sqlite3_column_bytes(AStatement, AColumn));
        AOut.append('\'');
        break;
    }
    default:
        AOut.append("NULL");
        break;
    }
}

} // namespace

TSQLiteToSQLiteScriptOptions::TSQLiteToSQLiteScriptOptions(QObject *AParent) : TSQLiteToSQLiteOptions(AParent) {}

TSQLiteToSQLiteScriptOptions::~TSQLiteToSQLiteScriptOptions() = default;

TSQLiteToSQLiteScript::TSQLiteToSQLiteScript() : TSQLiteToSQLite(std::make_unique<TSQLiteToSQLiteScriptOptions>()) {}

TSQLiteToSQLiteScript::~TSQLiteToSQLiteScript() = default;

const QMetaObject *TSQLiteToSQLiteScript::DestClass() const
{
    return &QIODevice::staticMetaObject;
}

TSQLiteToSQLiteScriptOptions &TSQLiteToSQLiteScript::Options() const
{
    return static_cast<TSQLiteToSQLiteScriptOptions &>(TSQLiteToSQLite::Options());
}

QIODevice *TSQLiteToSQLiteScript::DestStream() const
{
    return static_cast<QIODevice *>(Dest());
}

void TSQLiteToSQLiteScript::SetDestStream(QIODevice *AValue)
{
    SetDest(AValue);
}

QString TSQLiteToSQLiteScript::CommentSafe(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1String("*/"), QLatin1String("* /"));
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029)) {
            c = u' ';
        }
    }
    return text;
}

QString TSQLiteToSQLiteScript::Terminated(const QString &ASQL)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const QByteArray text = ASQL.toUtf8();
    if (driver.sqlite3_complete(text.constData())) {
        return ASQL;
    }
    // A ";" after a trailing "--" comment would be part of the comment.
    if (driver.sqlite3_complete((text + ';').constData())) {
        return ASQL + QLatin1Char(';');
    }
    return ASQL + QLatin1String("\r\n;");
}

void TSQLiteToSQLiteScript::WriteBytes(const QByteArray &ABytes)
{
    FBuffer.append(ABytes);
    if (FBuffer.size() >= FlushSize) {
        Flush();
    }
}

void TSQLiteToSQLiteScript::Flush()
{
    if (FBuffer.isEmpty()) {
        return;
    }
    QIODevice &stream = *DestStream();
    if (stream.write(FBuffer) != FBuffer.size()) {
        FBuffer.clear();
        throw EInOutError(QStringLiteral("The script could not be written: %1").arg(stream.errorString()));
    }
    FBuffer.clear();
}

QByteArray TSQLiteToSQLiteScript::Encoded(const QString &AText)
{
    const TEncoding &encoding = *Options().Encoding();
    QByteArray bytes = encoding.GetBytes(AText);
    const bool plain = std::all_of(AText.begin(), AText.end(), [](QChar AChar) { return AChar.unicode() < 0x80; });
    if (plain || encoding.CodePage() == TEncoding::CP_UTF16LE || encoding.CodePage() == TEncoding::CP_UTF16BE ||
        encoding.IsUTF32() || encoding.GetString(bytes) == AText) {
        return bytes;
    }
    // A character the encoding cannot hold would be written as "?": refuse instead.
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const qsizetype length = AText.at(i).isHighSurrogate() && i + 1 < AText.size() ? 2 : 1;
        const QString character = AText.mid(i, length);
        if (encoding.GetString(encoding.GetBytes(character)) != character) {
            const char32_t code =
                length == 2 ? QChar::surrogateToUcs4(AText.at(i), AText.at(i + 1)) : AText.at(i).unicode();
            FUnencodableText = QStringLiteral("The character \"%1\" (U+%2) cannot be written in %3.")
                                   .arg(character)
                                   .arg(uint(code), 4, 16, QLatin1Char('0'))
                                   .arg(QString::fromLatin1(encoding.Name()));
            break;
        }
        i += length - 1;
    }
    if (FUnencodableText.isEmpty()) {
        FUnencodableText =
            QStringLiteral("The text cannot be written in %1.").arg(QString::fromLatin1(encoding.Name()));
    }
    throw EInOutError(FUnencodableText);
}

void TSQLiteToSQLiteScript::WriteText(const QString &AText)
{
    if (!AText.isEmpty()) {
        WriteBytes(FUtf8 ? AText.toUtf8() : Encoded(AText));
    }
}

void TSQLiteToSQLiteScript::WriteLine(const QString &AText)
{
    WriteText(AText + QLatin1String(LineBreak));
}

void TSQLiteToSQLiteScript::WriteComment(const QString &AText)
{
    if (Options().IncludeComments()) {
        WriteLine(QStringLiteral("/* ") + CommentSafe(AText) + QStringLiteral(" */"));
    }
}

void TSQLiteToSQLiteScript::WriteSection(const QString &AComment)
{
    WriteLine(QString());
    WriteComment(AComment);
}

void TSQLiteToSQLiteScript::ExecuteSQL(const QString &ASQL)
{
    WriteLine(Terminated(ASQL));
}

void TSQLiteToSQLiteScript::InsertRecord(const TSQLiteSourceRow &ARow, const QString &ADestTableName)
{
    if (FInsertPrefix.isEmpty() || FInsertTable != ADestTableName || FInsertFields != ARow.FieldNames) {
        FInsertTable = ADestTableName;
        FInsertFields = ARow.FieldNames;
        QString prefix = QStringLiteral("INSERT INTO ") + QuoteObjectName(ADestTableName);
        if (Options().PreserveRowID() || Options().IncludeColumnList()) {
            QStringList names;
            for (const QString &name : ARow.FieldNames) {
                names.append(QuoteIdentifierAlways(name));
            }
            prefix += QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        prefix += QStringLiteral(" VALUES(");
        FInsertPrefix = prefix.toUtf8();
    }
    TSQLite3Driver &driver = *ARow.Database->SQLite3Driver();
    QByteArray line = FInsertPrefix;
    const int count = int(ARow.FieldNames.size());
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            line.append(", ");
        }
        AppendLiteral(line, driver, ARow.Statement, i);
    }
    line.append(");");
    line.append(LineBreak);
    // Literals are ASCII but for plain UTF-8 text, which another encoding converts.
    WriteBytes(FUtf8 ? line : Encoded(QString::fromUtf8(line)));
}

void TSQLiteToSQLiteScript::TransferDatabaseProperties()
{
    WriteSection(QStringLiteral("Database properties"));
    TSQLiteToSQLite::TransferDatabaseProperties();
}

void TSQLiteToSQLiteScript::EmptyTable(const TSQLiteTableInfo &ATable)
{
    if (Options().EmptyDestination()) {
        WriteSection(QStringLiteral("Empty table ") + QuoteIdentifierAlways(ATable.TableName()));
    }
    TSQLiteToSQLite::EmptyTable(ATable);
}

void TSQLiteToSQLiteScript::DropTable(const TSQLiteTableInfo &ATable)
{
    if (Options().DropDestination()) {
        WriteSection(QStringLiteral("Drop table ") + QuoteIdentifierAlways(ATable.TableName()));
    }
    TSQLiteToSQLite::DropTable(ATable);
}

void TSQLiteToSQLiteScript::CreateTable(const TSQLiteTableInfo &ATable, bool ANoConstraints)
{
    WriteSection(QStringLiteral("Table structure ") + QuoteIdentifierAlways(ATable.TableName()));
    TSQLiteToSQLite::CreateTable(ATable, ANoConstraints);
}

void TSQLiteToSQLiteScript::CreateTableTriggers(const TSQLiteTableInfo &ATable)
{
    if (ATable.Triggers().Count() > 0) {
        WriteSection(QStringLiteral("Table triggers ") + QuoteIdentifierAlways(ATable.TableName()));
    }
    TSQLiteToSQLite::CreateTableTriggers(ATable);
}

void TSQLiteToSQLiteScript::DropView(const TSQLiteViewInfo &AView)
{
    if (Options().DropDestination()) {
        WriteSection(QStringLiteral("Drop view ") + QuoteIdentifierAlways(AView.ViewName()));
    }
    TSQLiteToSQLite::DropView(AView);
}

void TSQLiteToSQLiteScript::CreateView(const TSQLiteViewInfo &AView)
{
    WriteSection(QStringLiteral("View structure ") + QuoteIdentifierAlways(AView.ViewName()));
    TSQLiteToSQLite::CreateView(AView);
}

void TSQLiteToSQLiteScript::CreateViewTriggers(const TSQLiteViewInfo &AView)
{
    if (AView.Triggers().Count() > 0) {
        WriteSection(QStringLiteral("View triggers ") + QuoteIdentifierAlways(AView.ViewName()));
    }
    TSQLiteToSQLite::CreateViewTriggers(AView);
}

void TSQLiteToSQLiteScript::EmptyVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    if (Options().EmptyDestination()) {
        WriteSection(QStringLiteral("Empty virtual table ") + QuoteIdentifierAlways(AVirtualTable.TableName()));
    }
    TSQLiteToSQLite::EmptyVirtualTable(AVirtualTable);
}

void TSQLiteToSQLiteScript::DropVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    if (Options().DropDestination()) {
        WriteSection(QStringLiteral("Drop virtual table ") + QuoteIdentifierAlways(AVirtualTable.TableName()));
    }
    TSQLiteToSQLite::DropVirtualTable(AVirtualTable);
}

void TSQLiteToSQLiteScript::CreateVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    WriteSection(QStringLiteral("Virtual table structure ") + QuoteIdentifierAlways(AVirtualTable.TableName()));
    TSQLiteToSQLite::CreateVirtualTable(AVirtualTable);
}

void TSQLiteToSQLiteScript::CopyData(const QString &ASourceTableName, const QString &ADestTableName)
{
    WriteLine(QString());
    if (Options().IncludeComments()) {
        const QString count = SourceDatabase()->QuerySingleValue(QStringLiteral("select count(*) from ") +
                                                                 QuoteObjectName(ASourceTableName));
        WriteComment(QStringLiteral("Table data ") + QuoteObjectName(ADestTableName) +
                     QStringLiteral(" Record count: ") + count);
    }
    TSQLiteToSQLite::CopyData(ASourceTableName, ADestTableName);
}

void TSQLiteToSQLiteScript::Execute()
{
    const bool sorted = SortObjectOptions();
    SetAborted(false);
    try {
        if (Options().Encoding() == nullptr) {
            throw EAssertionFailed(QStringLiteral("The script's encoding is not set"));
        }
        RunScript(sorted);
    } catch (const std::exception &error) {
        DoTransferError(ErrorMessage(error));
        if (!Options().HideExceptions()) {
            throw;
        }
    }
}

void TSQLiteToSQLiteScript::RunScript(bool ASorted)
{
    FBuffer.clear();
    FInsertPrefix.clear();
    FUnencodableText.clear();
    const TEncoding &encoding = *Options().Encoding();
    FUtf8 = encoding.CodePage() == TEncoding::CP_UTF8;
    if (Options().WriteEncodingPreamble()) {
        WriteBytes(encoding.GetPreamble());
    }
    WriteComment(QStringLiteral("Disable foreign keys"));
    DisableForeignKeys();
    if (Options().UseTransaction()) {
        WriteSection(QStringLiteral("Begin transaction"));
        ExecuteSQL(GetBeginSQL());
    }
    // An unfinished script never commits: whatever of it runs is undone.
    const auto closeIncomplete = [&] {
        if (Options().UseTransaction()) {
            WriteSection(QStringLiteral("Roll back: the script is incomplete"));
            ExecuteSQL(QStringLiteral("ROLLBACK"));
        }
        WriteLine(QStringLiteral("-- This script is incomplete: the export did not finish."));
        WriteSection(QStringLiteral("Enable foreign keys"));
        EnableForeignKeys();
        Flush();
    };
    try {
        TransferObjects(ASorted);
    } catch (...) {
        try {
            closeIncomplete();
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    if (Aborted()) {
        closeIncomplete();
    } else {
        if (Options().UseTransaction()) {
            WriteSection(QStringLiteral("Commit transaction"));
            ExecuteSQL(GetCommitSQL());
        }
        WriteSection(QStringLiteral("Enable foreign keys"));
        EnableForeignKeys();
        Flush();
    }
    LogSkippedSummary();
    DoTransferComplete();
}

bool TSQLiteToSQLiteScript::ExportToFile(const QString &AFileName)
{
    const auto fail = [&](const QString &AMessage) {
        DoTransferError(AMessage);
        if (!Options().HideExceptions()) {
            throw EInOutError(AMessage);
        }
        return false;
    };
    if (SourceDatabase() && FileIdentity::IsFileOrCompanion(AFileName, SourceDatabase()->FileName())) {
        return fail(
            QStringLiteral("The script cannot be written over the database it is exported from: %1").arg(AFileName));
    }
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    SetDestStream(&file);
    bool failed = false;
    const TTransferErrorEvent outer = OnTransferError;
    OnTransferError = [&](TDataMigrationService *ASender, const QString &AError) {
        failed = true;
        if (outer) {
            outer(ASender, AError);
        }
    };
    struct TRestore {
        TSQLiteToSQLiteScript &Service;
        TTransferErrorEvent Handler;
        ~TRestore() { Service.OnTransferError = std::move(Handler); }
    } restore{*this, outer};
    Execute();
    if (failed || Aborted()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        return fail(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    return true;
}
