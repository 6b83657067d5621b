// SPDX-License-Identifier: GPL-3.0-or-later
// Turns schema-model objects into SQL: the only place where the program
// writes DDL. Every statement is filled into the parser's statement model and
// printed by it, so keyword case, name quoting and layout follow the
// code-generation settings and every text parses again. Model names are raw;
// each is quoted exactly once, here. Results carry no terminating ";".
// The change scripts, the designers' generated text and the data transfer
// call it; main thread (the format settings are snapshots, so any thread may).
#pragma once

#include "schema/Korrin.SQLite3.Metadata.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>

class TColumnDef;
class TTokenizer;

// One source-to-destination column pair of a table rebuild or data copy.
class TColumnMapping : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString SourceField MEMBER SourceField)
    Q_PROPERTY(QString DestField MEMBER DestField)
    Q_PROPERTY(bool IsRowID MEMBER IsRowID)
public:
    Q_INVOKABLE explicit TColumnMapping(QObject *AParent = nullptr) : QObject(AParent) {}
    TColumnMapping(const QString &ASourceField, const QString &ADestField, bool AIsRowID = false)
        : SourceField(ASourceField), DestField(ADestField), IsRowID(AIsRowID)
    {
    }

    QString SourceField;
    QString DestField;
    bool IsRowID = false;
    // The destination column itself, for an owner that follows it through
    // renames and moves (DestField then reads its current name); nil for a
    // pair by name, or once the column is gone (FollowsColumn tells which).
    QPointer<QObject> DestColumn;
    bool FollowsColumn = false;
};

using TColumnMappings = TKorrinObjectList<TColumnMapping>;

// CREATE statements.
QString GetCreateTableSQL(const TSQLiteTableInfo &ATable, bool ANoConstraints = false);
std::unique_ptr<TColumnDef> GetColumnDef(const TSQLiteTableInfo &ATable, const TBaseFieldInfo &AField,
                                         bool ANoConstraints = false);
QString GetColumnDefSQL(const TSQLiteTableInfo &ATable, const TBaseFieldInfo &AField);
QString GetBaseCreateTableSQL(const TBaseTableInfo &ATable, bool ANoConstraints = false,
                              const QString &ANewName = QString());
TBaseIndexInfo *FindPrimaryIndex(const TBaseTableInfo &ATable);
QString GetCreateIndexSQL(const TSQLiteTableInfo &ATable, const TSQLiteIndexInfo &AIndex);
QString GetBaseCreateIndexSQL(const TBaseTableInfo &ATable, const TBaseIndexInfo &AIndex,
                              const QString &ANewTableName = QString());
// AOwnerSchema and AOwnerName name the table or view the trigger watches.
QString GetCreateTriggerSQLForOwner(const QString &AOwnerSchema, const QString &AOwnerName,
                                    const TSQLiteTriggerInfo &ATrigger);
QString GetTableCreateTriggerSQL(const TBaseTableInfo &ATable, const TSQLiteTriggerInfo &ATrigger);
QString GetViewCreateTriggerSQL(const TBaseViewInfo &AView, const TSQLiteTriggerInfo &ATrigger);
QString GetCreateViewSQL(const TSQLiteViewInfo &AView);
QString GetCreateVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable);
// The CREATE text with the table's indexes and triggers, joined by blank lines.
QString GetFullCreateTableSQL(const TSQLiteTableInfo &ATable);
QString GetFullCreateViewSQL(const TSQLiteViewInfo &AView);

// DELETE, DROP and ALTER statements. An empty schema is "main".
QString GetDeleteFromSQL(const QString &ASchema, const QString &ATableName);
QString GetDeleteFromTableSQL(const TBaseTableInfo &ATable);
QString GetDeleteFromVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable);
QString GetDropTableSQL(const QString &ASchema, const QString &ATableName);
QString GetDropTableInfoSQL(const TBaseTableInfo &ATable);
QString GetDropVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable);
QString GetDropIndexSQL(const TBaseTableInfo &ATable, const TBaseIndexInfo &AIndex);
QString GetDropTriggerSQLForSchema(const QString &ASchema, const TBaseTriggerInfo &ATrigger);
QString GetDropTableTriggerSQL(const TBaseTableInfo &ATable, const TBaseTriggerInfo &ATrigger);
QString GetDropViewSQL(const TBaseViewInfo &AView);
// The new name is a bare name: a table keeps its schema when renamed.
QString GetRenameTableSQL(const QString &ASchema, const QString &AOldName, const QString &ANewName);
QString GetRenameTableInfoSQL(const TBaseTableInfo &ATable, const QString &ANewName);
QString GetRenameVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable, const QString &ANewName);
QString GetAddColumnSQL(const TSQLiteTableInfo &ATable, const TBaseFieldInfo &AField);

// The change-script forms of ALTER TABLE: keywords in upper case and names
// always quoted, whatever the settings.
QString GetAlterTablePrefix(const TBaseTableInfo &ATable);
QString GetDropColumnSQL(const TBaseTableInfo &ATable, const QString &AColumn);
QString GetRenameColumnSQL(const TBaseTableInfo &ATable, const QString &AOldName, const QString &ANewName);
QString GetAlterColumnNotNullSQL(const TBaseTableInfo &ATable, const QString &AColumn, bool ANotNull,
                                 const QString &AConflictClause);
QString GetAddCheckConstraintSQL(const TBaseTableInfo &ATable, const TSQLiteCheckConstraintInfo &ACheck);
QString GetDropConstraintSQL(const TBaseTableInfo &ATable, const QString &AConstraintName);

// Transactions and pragmas.
QString GetBeginSQL();
QString GetCommitSQL();
QString GetSavepointSQL(const QString &AName);
QString GetRollbackToSQL(const QString &AName);
QString GetReleaseSQL(const QString &AName);
// The value is written as it stands when it is a literal, a number or a bare word, else as a string literal.
QString GetPragmaSQL(const QString &ASchema, const QString &APragmaName, const QString &AValue);
QString GetPragmaIntSQL(const QString &ASchema, const QString &APragmaName, qint64 AValue);

// Data copies and the schema table.
QString GetInsertSelectSQL(const QString &ASourceSchema, const QString &ASourceName, const QString &ADestSchema,
                           const QString &ADestName, const TColumnMappings &AMappings);
// "sqlite_temp_master" for temp, else schema.sqlite_master, formatted as an object.
QString GetSchemaTableName(const QString &ASchema);
QString GetSchemaRowWhereClause(const QString &AType, const QString &AName);
// Sets the CREATE text of one schema row (needs PRAGMA writable_schema).
QString GetUpdateSchemaSQL(const QString &ASchema, const QString &AType, const QString &AName, const QString &ASQL);

// Whether the parser turns the text into a statement.
bool IsParsableStatement(const QString &AText);
// The position of the object-name token of a tokenized CREATE TABLE, INDEX or
// TRIGGER statement (the table for indexes and triggers), or -1.
int FindCreateNameToken(TTokenizer &ATokenizer, bool &AIsTable);
// The table or view a stored CREATE TRIGGER text names after ON (unquoted),
// and the schema that qualifies it there (empty when none). False when the
// text does not read as a trigger.
bool ReadTriggerTarget(const QString &ASQL, QString &ASchema, QString &ATable);

// Rewriting stored CREATE texts (.Rewrite.cpp): the ALTER TABLE path of the
// table change script and the quoting restore after a rename.

// Whether AText holds AName (ASCII letters folded) where neither the character
// before nor the one after is a word character (letters, digits, "_", "$" and
// everything above code 127).
bool MentionsIdentifier(const QString &AText, const QString &AName);
// ACreateSQL, a stored CREATE TABLE text, with AColumnDef on a line of its own
// right after the last column definition (before any table constraint), with
// that definition's indentation and line break. False, AResult empty, when the
// last column definition does not start its own line or the result does not parse.
bool InsertColumnDefBeforeConstraints(const QString &ACreateSQL, const QString &AColumnDef, QString &AResult);
// The stored text SQLite makes of ACreateSQL when ALTER TABLE ... ADD COLUMN
// adds AColumnDef: ", " and the definition in front of the comma before the
// first table constraint, or in front of the closing parenthesis. Empty when
// the text does not read as a CREATE TABLE with a column list.
QString AddedColumnStoredSQL(const QString &ACreateSQL, const QString &AColumnDef);
// The text SQLite keeps of a CREATE TABLE statement: "CREATE TABLE " and the
// statement from the unqualified name on (no TEMP, no schema, no ";"). Empty
// when it does not read as one.
QString StoredCreateTableSQL(const QString &ACreateSQL);
// Puts the configured quoting back into the places where a rename made SQLite
// write ANewName in double quotes: AOldText is an object's CREATE text before
// the rename (which held AOldName there), ANewText the text after it. Only
// quoted forms and plain identifiers that are not keywords are written, so what
// the text means stays. False, AResult empty, when the texts differ in any
// other way, when there is nothing to restore or the result would not parse.
bool RestoreNameQuoting(const QString &AOldText, const QString &ANewText, const QString &AOldName,
                        const QString &ANewName, QString &AResult);
// AExpression, an expression over the columns of one table (a CHECK, a
// generated column, an index column or WHERE), with every column name that
// ARenames names (old, new; ASCII letters folded) written as the new name in
// double quotes, all at once. Names of functions and collations, qualifiers,
// keywords and string literals stay as they are.
QString RenameColumnsInExpression(const QString &AExpression, const QList<QPair<QString, QString>> &ARenames);
// AExpression, an expression over the columns of one table, with the
// qualifier taken off every column it qualifies by one of ATables (and a
// schema before it): the same columns, read in a table of any name.
QString UnqualifyColumnsInExpression(const QString &AExpression, const QStringList &ATables);
