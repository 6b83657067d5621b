// SPDX-License-Identifier: GPL-3.0-or-later
// Writes objects of a SQLite database and their rows as an SQL script into a
// stream: the statements of the SQLite-to-SQLite passes, each section under a
// comment, and one INSERT per row whose literals give back every value in its
// storage class. ExportToFile writes through a temporary file that replaces
// the target only when the whole script was written. Main thread.
#pragma once

#include "transfer/Tessaly.DataMigration.SQLiteToSQLite.h"

#include <QByteArray>

#include <memory>

class QIODevice;
class TEncoding;

class TSQLiteToSQLiteScriptOptions : public TSQLiteToSQLiteOptions {
    Q_OBJECT
    Q_PROPERTY(bool WriteEncodingPreamble READ WriteEncodingPreamble WRITE SetWriteEncodingPreamble)
    Q_PROPERTY(bool IncludeComments READ IncludeComments WRITE SetIncludeComments)
    Q_PROPERTY(bool IncludeColumnList READ IncludeColumnList WRITE SetIncludeColumnList)
public:
    Q_INVOKABLE explicit TSQLiteToSQLiteScriptOptions(QObject *AParent = nullptr);
    ~TSQLiteToSQLiteScriptOptions() override;

    bool WriteEncodingPreamble() const { return FWriteEncodingPreamble; }
    void SetWriteEncodingPreamble(bool AValue) { FWriteEncodingPreamble = AValue; }
    bool IncludeComments() const { return FIncludeComments; }
    void SetIncludeComments(bool AValue) { FIncludeComments = AValue; }
    // The script's text encoding; not owned, required before Execute.
    const TEncoding *Encoding() const { return FEncoding; }
    void SetEncoding(const TEncoding *AValue) { FEncoding = AValue; }
    bool IncludeColumnList() const { return FIncludeColumnList; }
    void SetIncludeColumnList(bool AValue) { FIncludeColumnList = AValue; }

private:
    bool FWriteEncodingPreamble = true;
    bool FIncludeComments = false;
    const TEncoding *FEncoding = nullptr;
    bool FIncludeColumnList = false;
};

class TSQLiteToSQLiteScript : public TSQLiteToSQLite {
public:
    TSQLiteToSQLiteScript();
    ~TSQLiteToSQLiteScript() override;

    const QMetaObject *DestClass() const override;
    TSQLiteToSQLiteScriptOptions &Options() const;
    QIODevice *DestStream() const;
    void SetDestStream(QIODevice *AValue);

    // Writes the script into DestStream. An abort or a failure ends it with
    // ROLLBACK (inside the script's transaction) and a line saying it is
    // incomplete, never with COMMIT. Raises unless HideExceptions is on.
    void Execute() override;
    // Execute into AFileName through a temporary file beside it, which replaces
    // the file only when the script is complete; otherwise the file is left as
    // it was. True when replaced. Write errors are raised (or reported through
    // OnTransferError with HideExceptions).
    bool ExportToFile(const QString &AFileName);

    // Why the last run stopped at a character its encoding cannot hold; empty
    // when it did not. Such a run fails rather than write "?" for the character.
    const QString &UnencodableText() const { return FUnencodableText; }

    // A name made safe inside a /* */ comment: no "*/", no line break.
    static QString CommentSafe(const QString &AText);
    // ASQL with its ";": on a line of its own after a trailing "--" comment.
    static QString Terminated(const QString &ASQL);

protected:
    void ExecuteSQL(const QString &ASQL) override;
    void InsertRecord(const TSQLiteSourceRow &ARow, const QString &ADestTableName) override;

    void TransferDatabaseProperties() override;
    void EmptyTable(const TSQLiteTableInfo &ATable) override;
    void DropTable(const TSQLiteTableInfo &ATable) override;
    void CreateTable(const TSQLiteTableInfo &ATable, bool ANoConstraints) override;
    void CreateTableTriggers(const TSQLiteTableInfo &ATable) override;
    void DropView(const TSQLiteViewInfo &AView) override;
    void CreateView(const TSQLiteViewInfo &AView) override;
    void CreateViewTriggers(const TSQLiteViewInfo &AView) override;
    void EmptyVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable) override;
    void DropVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable) override;
    void CreateVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable) override;
    void CopyData(const QString &ASourceTableName, const QString &ADestTableName) override;
    // As a shell dump writes it, which the sqlite3 shell and the script runner
    // both read back: the table as a row of the schema table, then its shadow
    // tables with their rows, between writable_schema pragmas.
    void CarryContentlessTable(const TSQLiteVirtualTableInfo &ASource, const TSQLiteVirtualTableInfo &ADest) override;

private:
    // AText in the script's encoding; raises for a character it cannot hold.
    QByteArray Encoded(const QString &AText);
    void WriteBytes(const QByteArray &ABytes);
    void WriteText(const QString &AText);
    void WriteLine(const QString &AText);
    void WriteComment(const QString &AText);
    void WriteSection(const QString &AComment);
    void Flush();
    void RunScript(bool ASorted);

    class TOutput;
    class TLine;
    // Output waits here and goes to the stream in large writes.
    std::unique_ptr<TOutput> FOutput;
    // A row's text before its conversion, for a script that is not UTF-8.
    std::unique_ptr<TLine> FLine;
    bool FUtf8 = true;
    // The INSERT text up to VALUES( for the table being written, and its key.
    QString FInsertTable;
    QStringList FInsertFields;
    QByteArray FInsertPrefix;
    QString FUnencodableText;
};
