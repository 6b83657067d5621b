// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL script import of the transfer wizard: the script's statement ends,
// found in one pass a block at a time, are those sqlite3_complete finds asking
// from each statement's start at every semicolon, up to the first NUL byte;
// and the script run into a new database leaves what running those statements
// one by one leaves (up to the first failure, the run's savepoint and the
// script's own transaction statements seen to as the import sees to them),
// failing exactly when they fail. The first byte picks the block size and
// whether the run has its savepoint.
#include "FuzzSupport.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "system/Korrin.System.Exceptions.h"
#include "transfer/ScriptStatementEnds.h"
#include "transfer/Tessaly.DataMigration.SQLiteScriptToSQLite.h"

#include <QBuffer>
#include <QRegularExpression>

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using TRanges = std::vector<std::pair<qsizetype, qsizetype>>;

// What sqlite3_complete says, asked from each statement's start at every
// semicolon, over the text up to its first NUL (where SQLite's reader stops).
TRanges ReferenceEnds(const QByteArray &AText)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const qsizetype nul = AText.indexOf('\0');
    const QByteArray text = nul >= 0 ? AText.left(nul) : AText;
    TRanges ranges;
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(';'); at >= 0; at = text.indexOf(';', at + 1)) {
        const QByteArray candidate = text.mid(start, at + 1 - start);
        if (driver.sqlite3_complete(candidate.constData()) != 0) {
            ranges.emplace_back(start, at + 1);
            start = at + 1;
        }
    }
    return ranges;
}

// The scanner fed ABlock bytes at a time, dropping what it has passed, as the import feeds it.
TRanges ScannedEnds(const QByteArray &AText, qsizetype ABlock, qsizetype &ANulAt)
{
    TScriptStatementEnds ends;
    TRanges ranges;
    QByteArray pending;
    qsizetype dropped = 0;
    qsizetype start = 0;
    ANulAt = -1;
    for (qsizetype at = 0; at < AText.size() && ANulAt < 0; at += ABlock) {
        pending.append(AText.mid(at, ABlock));
        for (qsizetype end = ends.NextEnd(pending); end >= 0; end = ends.NextEnd(pending)) {
            ranges.emplace_back(dropped + start, dropped + end);
            start = end;
        }
        if (ends.NulAt() >= 0) {
            ANulAt = dropped + ends.NulAt();
        }
        pending.remove(0, start);
        ends.Drop(start);
        dropped += start;
        start = 0;
    }
    return ranges;
}

// Scripts whose run could not end soon, would reach past the in-memory
// database or give other values on a second run (random, the clock); and a
// shell dump's schema section, which the import rewrites.
bool Runnable(const QByteArray &AText)
{
    static const QRegularExpression refused(
        QStringLiteral(
            "recursive|series|zeroblob|randomblob|printf|format|vacuum|writable_schema|load_extension|"
            "attach|readfile|writefile|fts3_tokenizer|hard_heap_limit|soft_heap_limit|mmap|journal_mode|random|now|"
            "current_"),
        QRegularExpression::CaseInsensitiveOption);
    return !refused.match(QString::fromUtf8(AText)).hasMatch();
}

std::unique_ptr<TDLSQLiteDatabase> NewDatabase()
{
    auto database = std::make_unique<TDLSQLiteDatabase>();
    database->SetFileName(QStringLiteral(":memory:"));
    database->SetConnected(true);
    return database;
}

// Every schema row and every row of every ordinary table, values with their types.
QString Contents(TDLSQLiteDatabase &ADatabase)
{
    TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
    const auto rows = [&](const QByteArray &ASQL) {
        QStringList lines;
        TStatementGuard statement(&driver);
        if (driver.sqlite3_prepare_v2(ADatabase.Handle(), ASQL.constData(), int(ASQL.size()), &statement.Ref(),
                                      nullptr) != SQLITE_OK ||
            statement.Get() == nullptr) {
            return QStringList{QStringLiteral("unreadable: ") + QString::fromUtf8(ASQL)};
        }
        int result = SQLITE_ROW;
        while ((result = driver.sqlite3_step(statement.Get())) == SQLITE_ROW) {
            QString line;
            for (int i = 0; i < driver.sqlite3_column_count(statement.Get()); ++i) {
                const int type = driver.sqlite3_column_type(statement.Get(), i);
                const auto *bytes = static_cast<const char *>(driver.sqlite3_column_blob(statement.Get(), i));
                line +=
                    QString::number(type) + u':' +
                    QString::fromLatin1(QByteArray(bytes, driver.sqlite3_column_bytes(statement.Get(), i)).toHex()) +
                    u'|';
            }
            lines << line;
        }
        if (result != SQLITE_DONE) {
            lines << QStringLiteral("failed: ") + QString::fromUtf8(ASQL);
        }
        return lines;
    };
    QStringList out;
    QStringList tables;
    for (const char *schema : {"main", "temp"}) {
        const QByteArray master = QByteArray(schema) + ".sqlite_master";
        out << rows("select type, name, tbl_name, sql from " + master + " order by type, name");
        TStatementGuard statement(&driver);
        const QByteArray names = "select name from " + master +
                                 " where type = 'table' and name not like "
                                 "'sqlite_%' order by name";
        driver.sqlite3_prepare_v2(ADatabase.Handle(), names.constData(), int(names.size()), &statement.Ref(), nullptr);
        while (statement.Get() && driver.sqlite3_step(statement.Get()) == SQLITE_ROW) {
            const QString name = SQLiteStatement::ColumnText(&driver, statement.Get(), 0);
            tables << QString::fromLatin1(schema) + u'.' + u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) +
                          u'"';
        }
    }
    for (const QString &table : tables) {
        out << table << rows("select * from " + table.toUtf8());
    }
    return out.join(u'\n');
}

int DenyOutside(void *, int AAction, const char *, const char *ASecond, const char *, const char *)
{
    if (AAction == SQLITE_ATTACH || AAction == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    if (AAction == SQLITE_FUNCTION && ASecond && qstricmp(ASecond, "load_extension") == 0) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// The first word of a statement past spaces and comments, upper case; AAt moves past it.
QByteArray Word(const QByteArray &AText, qsizetype &AAt)
{
    for (;;) {
        while (AAt < AText.size() && std::strchr(" \t\n\r\f\v", AText.at(AAt)) && AText.at(AAt) != '\0') {
            ++AAt;
        }
        if (AText.mid(AAt, 2) == "--") {
            const qsizetype end = AText.indexOf('\n', AAt);
            AAt = end < 0 ? AText.size() : end;
        } else if (AText.mid(AAt, 2) == "/*") {
            const qsizetype end = AText.indexOf("*/", AAt + 2);
            AAt = end < 0 ? AText.size() : end + 2;
        } else {
            break;
        }
    }
    QByteArray word;
    while (AAt < AText.size() && (std::isalnum(static_cast<unsigned char>(AText.at(AAt))) || AText.at(AAt) == '_')) {
        word += char(std::toupper(static_cast<unsigned char>(AText.at(AAt++))));
    }
    return word;
}

// The statements run one by one as the import promises to run them; false when one fails.
bool RunReference(TDLSQLiteDatabase &ADatabase, const QByteArray &AText, const TRanges &AEnds, bool ASavepoint)
{
    TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
    const auto handle = ADatabase.Handle();
    const auto exec = [&](const char *ASQL) { return driver.sqlite3_exec(handle, ASQL, nullptr, nullptr, nullptr); };
    driver.sqlite3_set_authorizer(handle, &DenyOutside, nullptr);
    const bool foreignKeys = ADatabase.QuerySingleValue(QStringLiteral("pragma foreign_keys")) == u'1';
    exec("pragma foreign_keys = off");
    if (ASavepoint) {
        exec("savepoint tessaly_data_transfer");
    }
    TRanges statements = AEnds;
    const qsizetype nul = AText.indexOf('\0');
    const qsizetype last = AEnds.empty() ? 0 : AEnds.back().second;
    if (nul < 0 && last < AText.size()) {
        statements.emplace_back(last, AText.size());
    }
    bool ok = true;
    for (const auto &[start, end] : statements) {
        const QByteArray statement = AText.mid(start, end - start);
        if (ASavepoint) {
            qsizetype at = 0;
            const QByteArray first = Word(statement, at);
            if (first == "BEGIN" || first == "COMMIT" || first == "END") {
                continue;
            }
            if (first == "ROLLBACK") {
                QByteArray next = Word(statement, at);
                if (next == "TRANSACTION") {
                    next = Word(statement, at);
                }
                if (next != "TO") {
                    ok = false;
                    break;
                }
            }
        }
        TStatementGuard prepared(&driver);
        const char *tail = nullptr;
        if (driver.sqlite3_prepare_v2(handle, statement.constData(), int(statement.size()), &prepared.Ref(), &tail) !=
            SQLITE_OK) {
            ok = false;
            break;
        }
        if (prepared.Get() == nullptr) {
            continue;
        }
        if (tail && tail < statement.constData() + statement.size()) {
            TStatementGuard next(&driver);
            driver.sqlite3_prepare_v2(handle, tail, int(statement.constData() + statement.size() - tail), &next.Ref(),
                                      nullptr);
            if (next.Get() != nullptr) {
                ok = false;
                break;
            }
        }
        int result = SQLITE_ROW;
        while ((result = driver.sqlite3_step(prepared.Get())) == SQLITE_ROW) {
        }
        if (result != SQLITE_DONE) {
            ok = false;
            break;
        }
    }
    if (nul >= 0) {
        ok = false;
    }
    const bool inTransaction = driver.sqlite3_get_autocommit(handle) == 0;
    if (ASavepoint) {
        if (!ok && inTransaction) {
            exec("rollback");
        } else if (ok && !inTransaction) {
            ok = false;
        } else if (ok) {
            exec("release tessaly_data_transfer");
        }
    }
    driver.sqlite3_set_authorizer(handle, nullptr, nullptr);
    if (foreignKeys && driver.sqlite3_get_autocommit(handle) != 0) {
        exec("pragma foreign_keys = on");
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const std::uint8_t mode = AData[0];
    const QByteArray bytes(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
    // The import drops a byte-order mark before it reads statements.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    static const qsizetype blocks[] = {1, 2, 3, 7, 64, 4096, 262144, 1 << 30};
    const qsizetype block = blocks[mode & 7];
    const bool savepoint = (mode & 8) != 0;

    const TRanges wanted = ReferenceEnds(text);
    qsizetype nulAt = -1;
    const TRanges scanned = ScannedEnds(text, block, nulAt);
    FuzzSupport::Check(scanned == wanted, "the statements end where sqlite3_complete says they end");
    FuzzSupport::Check(nulAt == text.indexOf('\0'), "the scan stops at the first NUL");

    if (!Runnable(text)) {
        return 0;
    }
    const std::unique_ptr<TDLSQLiteDatabase> imported = NewDatabase();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TSQLiteScriptToSQLite runner;
    runner.InitGlobalOptions();
    runner.Options().SetUseTransaction(savepoint);
    runner.SetSourceStream(&buffer);
    runner.SetDestDatabase(imported.get());
    if (block < bytes.size()) {
        runner.SetBlockSize(block);
        runner.SetAlwaysInBlocks(true);
    }
    bool failed = false;
    try {
        runner.Execute();
    } catch (const ECustomException &) {
        failed = true;
    }
    const std::unique_ptr<TDLSQLiteDatabase> reference = NewDatabase();
    const bool referenceFailed = !RunReference(*reference, text, wanted, savepoint);
    FuzzSupport::Check(failed == referenceFailed, "the import fails exactly when a statement fails");
    FuzzSupport::Check(Contents(*imported) == Contents(*reference),
                       "the import leaves what its statements run one by one leave");
    return 0;
}
