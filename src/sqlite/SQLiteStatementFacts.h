// SPDX-License-Identifier: GPL-3.0-or-later
// What the connection needs to know about a statement it runs: its main command
// and the names and keys it carries (savepoint, schema, encryption key, pragma
// name and value). The connection asks the process-wide inspector: the parser
// facade, with the tokenizer answering what the grammar rejects. The unit also finds
// the secrets of key pragmas and ATTACH ... KEY, so that none leaves the
// connection in a log, the SQL log or an error text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The statement kinds the connection acts on; everything else is icOther.
enum class TInspectedCommand {
    icUnknown,
    icAlterTable,
    icAnalyze,
    icAttach,
    icBegin,
    icCommit,
    icCreateIndex,
    icCreateTable,
    icCreateTrigger,
    icCreateView,
    icCreateVirtualTable,
    icDelete,
    icDetach,
    icDropIndex,
    icDropTable,
    icDropTrigger,
    icDropView,
    icExplain,
    icInsert,
    icPragma,
    icReindex,
    icRelease,
    icRollback,
    icSavepoint,
    icSelect,
    icUpdate,
    icVacuum,
    icOther
};

// The facts of the first statement of a text. Names are unquoted.
struct TStatementFacts {
    TInspectedCommand Command = TInspectedCommand::icUnknown;
    // SAVEPOINT, RELEASE, ROLLBACK TO (empty for a plain ROLLBACK).
    QString SavepointName;
    // ATTACH ... AS name, DETACH name, PRAGMA name.pragma (empty without a schema).
    QString DatabaseName;
    // ATTACH ... KEY literal: raw bytes for x'..', else the text's UTF-8 bytes.
    QByteArray EncryptionKey;
    // ATTACH ... KEY ?, :k, @k, $k or ?n: the parameter as written (the key is bound).
    QString KeyParameter;
    // PRAGMA [schema.]name [= value | (value)]: the value as written, quotes kept.
    QString PragmaName;
    QString PragmaValue;
};

class ISQLiteStatementInspector {
public:
    virtual ~ISQLiteStatementInspector() = default;
    virtual TStatementFacts Inspect(const QString &ASQL) const = 0;
};

// The answer from the tokens alone: enough for the connection's bookkeeping, and
// it copes with unfinished or invalid text (icUnknown when nothing is recognised).
class TTokenStatementInspector : public ISQLiteStatementInspector {
public:
    TStatementFacts Inspect(const QString &ASQL) const override;
};

// The answer of the parser facade (its cache, so each text is parsed once); a
// text the grammar does not accept is answered from the tokens, so that SQL the
// library runs is never left without its command. Any thread.
class TParserStatementInspector : public ISQLiteStatementInspector {
public:
    TStatementFacts Inspect(const QString &ASQL) const override;

private:
    TTokenStatementInspector FTokens;
};

namespace SQLiteStatementFacts {

// The process-wide inspector (the parser inspector unless a test sets a counting
// one). Read from any thread.
std::shared_ptr<const ISQLiteStatementInspector> Inspector();
void SetInspector(std::shared_ptr<const ISQLiteStatementInspector> AInspector);
TStatementFacts Inspect(const QString &ASQL);
// Moves on with every SetInspector: facts kept from before then may not be what
// the inspector now in place answers.
int InspectorGeneration();

// The text of a quoted value without its quotes, the doubled quote inside undoubled
// once; other text unchanged.
QString UnquoteValue(const QString &AValue);
// The key bytes a key literal stands for: x'..' gives its bytes, a quoted text the
// UTF-8 bytes of its unquoted form, anything else its own UTF-8 bytes.
QByteArray KeyLiteralToBytes(const QString &ALiteral);

// The secret texts of ASQL as written and unquoted: the values of the key
// pragmas, the literal of ATTACH ... KEY and key parameters of file URIs. The connection scrubs them from the
// library's messages (which quote the token near an error); RedactSecrets of the
// statement model masks them in SQL text.
QStringList SecretTexts(const QString &ASQL);
// AText with every one of ASecrets that stands as a word of its own masked.
QString ScrubSecrets(QString AText, QStringList ASecrets);
// ASQL as logs, events and messages may show it: masked by the statement model's
// SqlSecrets::RedactSecrets (which masks the known keys too), and any secret word that it
// left scrubbed as well.
QString ShownSQL(const QString &ASQL);
// AText, a message or field about ASQL (which may be empty), as it may be shown:
// the secret texts of ASQL scrubbed, and key pragmas, key parameters and the
// keys the process's connections know masked wherever they stand in it.
QString ShownText(const QString &AText, const QString &ASQL);

} // namespace SQLiteStatementFacts
