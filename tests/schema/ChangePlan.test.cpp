// SPDX-License-Identifier: GPL-3.0-or-later
// The apply protocol of change plans on a real database, once per library:
// one statement a step, the checks it makes, and a database and settings left
// exactly as they were when a step fails.
#include "schema/ChangePlan.h"

#include "schema/ChangeScriptFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

class TChangePlanTest : public TChangeScriptTest {
protected:
    // A plan in the design savepoint whose middle steps are AMiddle.
    static TChangePlan Wrapped(const std::function<void(TChangePlan &)> &AMiddle)
    {
        TChangePlan plan;
        plan.AddSavepoint(QStringLiteral("tessaly_apply_design_transaction"));
        AMiddle(plan);
        plan.AddRelease(QStringLiteral("tessaly_apply_design_transaction"));
        return plan;
    }
};

TEST(TChangePlanNames, QuotesEveryNameWithDoubleQuotes)
{
    EXPECT_EQ(ChangePlan::QuoteName(QStringLiteral("x] RENAME TO [z]; --")),
              QStringLiteral("\"x] RENAME TO [z]; --\""));
    EXPECT_EQ(ChangePlan::QuoteName(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    EXPECT_EQ(ChangePlan::QualifiedName(QString(), QStringLiteral("t")), QStringLiteral("\"main\".\"t\""));

    // Stored texts as the library keeps them, made to run in their schema.
    const struct {
        const char *Stored;
        const char *Schema;
        bool TempTrigger;
        const char *Expected;
    } cases[] = {
        {"CREATE INDEX ix on t(a)", "aux", false, "CREATE INDEX \"aux\".ix on t(a)"},
        {"CREATE UNIQUE INDEX IF NOT EXISTS [i x] ON t(a)", "main", false,
         "CREATE UNIQUE INDEX IF NOT EXISTS \"main\".[i x] ON t(a)"},
        {"CREATE TRIGGER tr after insert on t begin select 1; end", "aux", false,
         "CREATE TRIGGER \"aux\".tr after insert on t begin select 1; end"},
        {"CREATE TRIGGER tt after insert on main.t begin select 1; end", "temp", true,
         "CREATE TEMP TRIGGER tt after insert on main.t begin select 1; end"},
        {"CREATE INDEX aux.ix ON t(a)", "main", false, "CREATE INDEX aux.ix ON t(a)"},
        {"CREATE TABLE t(a)", "main", false, ""},
        {"not sql", "main", false, ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Stored);
        EXPECT_EQ(ChangePlan::StoredCreateFor(QString::fromUtf8(item.Stored), QString::fromUtf8(item.Schema),
                                              item.TempTrigger),
                  QString::fromUtf8(item.Expected));
    }
}

TEST_P(TChangePlanTest, AFailedStepLeavesDatabaseAndSettingsAsTheyWere)
{
    Setup(QStringLiteral("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3); CREATE TABLE y(v);"));
    const QStringList schema = SchemaRows();
    const struct {
        const char *Name;
        std::function<void(TChangePlan &)> Steps;
        const char *Error;
    } failures[] = {
        {"two statements in one step",
         [](TChangePlan &APlan) {
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE a(x); DROP TABLE y"));
         },
         "more than one statement"},
        {"a statement that does not prepare, after one that ran",
         [](TChangePlan &APlan) {
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE a(x)"));
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("INSERT INTO nowhere VALUES (1)"));
         },
         "no such table"},
        {"a copy that wrote fewer rows than the source has",
         [](TChangePlan &APlan) {
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE a(x)"));
             APlan.Add(TChangeStepKind::skCopy, QStringLiteral("INSERT OR ABORT INTO a SELECT a FROM t WHERE a > 1"),
                       QStringLiteral("SELECT count(*) FROM t"));
         },
         "rows, so the change was not applied"},
        {"a failing statement after legacy mode went on",
         [](TChangePlan &APlan) {
             APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("ON"));
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("DROP TABLE y"));
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE t(b)"));
         },
         "already exists"},
        {"a refusal", [](TChangePlan &APlan) { APlan.Add(TChangeStepKind::skRefusal, QStringLiteral("Not today.")); },
         "Not today."},
        // Fault pinned: rows copied into a full-text index of external
        // content left it answering searches wrongly, and the apply said so
        // nowhere.
        {"a full-text index that does not match its rows",
         [](TChangePlan &APlan) {
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE docs(id INTEGER PRIMARY KEY, body)"));
             APlan.Add(TChangeStepKind::skDDL, QStringLiteral("INSERT INTO docs SELECT a, 'word' || a FROM t"));
             APlan.Add(TChangeStepKind::skDDL,
                       QStringLiteral("CREATE VIRTUAL TABLE f USING fts5(body, content='docs', content_rowid='id')"));
             APlan.Add(TChangeStepKind::skIndexCheck,
                       ChangePlan::IndexCheckSQL(QStringLiteral("main"), QStringLiteral("f"), QStringLiteral("fts5")),
                       QStringLiteral("f"));
         },
         "the full-text index of f would not match its rows"},
    };
    for (const bool transaction : {false, true}) {
        for (const auto &failure : failures) {
            SCOPED_TRACE(std::string(failure.Name) + (transaction ? " in a transaction" : ""));
            if (transaction) {
                FDatabase.Execute(QStringLiteral("BEGIN; INSERT INTO t VALUES (4)"));
            }
            const QString settings = Settings();
            const TChangePlan plan = Wrapped(failure.Steps);
            const QString error = Apply(plan);
            EXPECT_TRUE(error.contains(QLatin1String(failure.Error))) << error.toStdString();
            EXPECT_EQ(Settings(), settings);
            EXPECT_EQ(SchemaRows(), schema);
            // The user's own change in the open transaction is kept.
            EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(a) FROM t")),
                      transaction ? QStringLiteral("1,2,3,4") : QStringLiteral("1,2,3"));
            if (transaction) {
                FDatabase.Execute(QStringLiteral("ROLLBACK"));
            }
        }
    }
}

TEST_P(TChangePlanTest, SettingsChangedBeforeComeBackAfterASuccess)
{
    Setup(QStringLiteral("CREATE TABLE t(a)"));
    FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA legacy_alter_table = ON"));
    const QString settings = Settings();
    TChangePlan plan;
    plan.AddForeignKeysOff();
    plan.AddSavepoint(QStringLiteral("s"));
    plan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("OFF"));
    plan.Add(TChangeStepKind::skAlter, QStringLiteral("ALTER TABLE t RENAME TO u"));
    plan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
    plan.AddRelease(QStringLiteral("s"));
    EXPECT_EQ(Apply(plan), QString());
    EXPECT_EQ(Settings(), settings);
    EXPECT_EQ(Values(QStringLiteral("SELECT name FROM sqlite_master")), QStringList{"u"});

    // Foreign keys cannot be turned off inside a transaction: such a plan is refused before it starts.
    FDatabase.Execute(QStringLiteral("BEGIN"));
    const QString error = Apply(plan);
    EXPECT_TRUE(error.contains(QLatin1String("inside the open transaction"))) << error.toStdString();
    FDatabase.Execute(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(Values(QStringLiteral("SELECT name FROM sqlite_master")), QStringList{"u"});
}

TEST_P(TChangePlanTest, NewlyBrokenViewsFailUnlessTheUserWasWarned)
{
    Setup(QStringLiteral("CREATE TABLE t(a, b); CREATE VIEW v AS SELECT b FROM t; CREATE TABLE gone(x);"
                         "CREATE VIEW old_broken AS SELECT x FROM gone; DROP TABLE gone;"));
    const QStringList schema = SchemaRows();
    TChangePlan plan = Wrapped([](TChangePlan &APlan) {
        APlan.Add(TChangeStepKind::skDDL, QStringLiteral("DROP TABLE t"));
        APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE t(a)"));
        APlan.Add(TChangeStepKind::skDependents, QString());
    });
    const QString error = Apply(plan);
    // A view broken before does not count against the change.
    EXPECT_TRUE(error.contains(QLatin1String("view v: no such column: b"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("old_broken"))) << error.toStdString();
    EXPECT_EQ(SchemaRows(), schema);

    plan.AcceptedBreaks << QStringLiteral("V");
    ChangePlan::TApplyResult result;
    EXPECT_EQ(Apply(plan, &result), QString());
    EXPECT_EQ(result.BrokenDependents, QStringList{"view v: no such column: b"});
}

// Schema texts written under writable_schema: each only while it still holds
// the text it was computed from, read again by the library at once, and the
// whole plan skipped when a rewritten view or trigger would read or write
// anything else than before.
TEST_P(TChangePlanTest, RewritesSchemaTextsWithoutChangingWhatTheyMean)
{
    Setup(QStringLiteral(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, \"current_date\" TEXT);"
        "INSERT INTO t VALUES (1, 'yesterday'), (2, NULL);"
        "CREATE VIEW v AS SELECT id, \"current_date\" FROM t;"
        "CREATE TABLE log(x);"
        "CREATE TRIGGER tr AFTER UPDATE ON t BEGIN INSERT INTO log VALUES (new.\"current_date\"); END;"));
    const QStringList viewRows = Values(QStringLiteral("SELECT id || '|' || ifnull(\"current_date\", '-') FROM v"));
    const struct {
        const char *Name;
        const char *Type;
        const char *ObjectName;
        // The text the UPDATE must find; null: the one stored.
        const char *Guard;
        const char *NewText;
        bool Skipped;
        bool Written;
        const char *Error = "";
    } cases[] = {
        {"a bare keyword would read today's date", "view", "v", nullptr,
         "CREATE VIEW v AS SELECT id, current_date FROM t", true, false},
        {"a trigger that would no longer read the new row", "trigger", "tr", nullptr,
         "CREATE TRIGGER tr AFTER UPDATE ON t BEGIN INSERT INTO log VALUES (current_date); END", true, false},
        {"a row that no longer holds what was read is left alone", "view", "v", "CREATE VIEW v AS SELECT 1",
         "CREATE VIEW v AS SELECT 2", false, false},
        {"a text the library cannot read fails the plan", "view", "v", nullptr, "CREATE VIEW v AS SELECT id FROM",
         false, false, "malformed database schema"},
        {"a bracketed name reads the column", "view", "v", nullptr, "CREATE VIEW v AS SELECT id, [current_date] FROM t",
         false, true},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        const QString type = QString::fromLatin1(item.Type);
        const QString name = QString::fromLatin1(item.ObjectName);
        const QString before = Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(name));
        TChangeObject object;
        object.Kind = type;
        object.Schema = QStringLiteral("main");
        object.Name = name;
        object.TableSchema = QStringLiteral("main");
        object.Table = QStringLiteral("t");
        TChangePlan plan;
        plan.AddSavepoint(QStringLiteral("s"));
        plan.AddSetting(QStringLiteral("writable_schema"), QStringLiteral("ON"));
        plan.Add(TChangeStepKind::skSchemaText,
                 ChangePlan::SchemaRowUpdate(QStringLiteral("main"), type, name,
                                             item.Guard ? QString::fromUtf8(item.Guard) : before,
                                             QString::fromUtf8(item.NewText)));
        plan.AddSchemaVersion(QStringLiteral("main"));
        plan.AddRestoreSetting(QStringLiteral("writable_schema"));
        plan.AddSchemaReload(QStringLiteral("main"));
        plan.AddReadSets({object});
        plan.AddRelease(QStringLiteral("s"));
        const QString settings = Settings();
        ChangePlan::TApplyResult result;
        const QString error = Apply(plan, &result);
        EXPECT_TRUE(*item.Error ? error.contains(QLatin1String(item.Error)) : error.isEmpty()) << error.toStdString();
        EXPECT_EQ(!result.Skipped.isEmpty(), item.Skipped) << result.Skipped.toStdString();
        EXPECT_EQ(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(name)),
                  item.Written ? QString::fromUtf8(item.NewText) : before);
        EXPECT_EQ(Settings(), settings);
        EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(Values(QStringLiteral("SELECT id || '|' || ifnull(\"current_date\", '-') FROM v")), viewRows);
    }
}

// A failure before any step leaves the database and the settings as they
// were; once the plan's savepoint is released the change is made, and what
// fails after it does not report the change as failed.
TEST_P(TChangePlanTest, AFailureBeforeAnyStepChangesNothing)
{
    Setup(QStringLiteral("CREATE TABLE t(a); INSERT INTO t VALUES (1);"));
    FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    TChangePlan plan;
    plan.AddForeignKeysOff();
    plan.AddSavepoint(QStringLiteral("s"));
    plan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("ON"));
    plan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE u(b)"));
    plan.Add(TChangeStepKind::skAlter, QStringLiteral("ALTER TABLE t RENAME TO t2"));
    plan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
    plan.AddRelease(QStringLiteral("s"));
    plan.AddRestoreSetting(QStringLiteral("foreign_keys"));
    const QStringList schema = SchemaRows();
    const QString settings = Settings();
    for (int at = 0; at < plan.Steps().size(); ++at) {
        SCOPED_TRACE(at);
        QString error;
        try {
            ChangePlan::Apply(FDatabase, plan, &FModel, [at](int AStep) {
                if (AStep == at) {
                    throw EDatabaseError(QStringLiteral("injected"));
                }
            });
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        }
        EXPECT_EQ(Settings(), settings);
        if (plan.Steps().at(at - 1 < 0 ? 0 : at - 1).Kind == TChangeStepKind::skRelease) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(Values(QStringLiteral("SELECT name FROM sqlite_master ORDER BY 1")), (QStringList{"t2", "u"}));
            FDatabase.Execute(
                QStringLiteral("DROP TABLE u; DROP TABLE t2; CREATE TABLE t(a); INSERT INTO t VALUES (1)"));
        } else {
            EXPECT_EQ(error, QStringLiteral("injected"));
        }
        EXPECT_EQ(SchemaRows(), schema);
        EXPECT_EQ(Value(QStringLiteral("SELECT a FROM t")), QStringLiteral("1"));
    }
}

// Fault: a view that named a column in double quotes read a text constant
// once the column was gone, and the change reported no broken view.
TEST_P(TChangePlanTest, AViewThatLosesAColumnIsBrokenThoughItStillCompiles)
{
    Setup(
        QStringLiteral("CREATE TABLE t(a, b); CREATE VIEW v AS SELECT a, \"b\" FROM t; INSERT INTO t VALUES (1, 2);"));
    TChangePlan plan = Wrapped([](TChangePlan &APlan) {
        APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE n(a)"));
        APlan.Add(TChangeStepKind::skCopy, QStringLiteral("INSERT INTO n(a) SELECT a FROM t"),
                  QStringLiteral("SELECT count(*) FROM t"));
        APlan.Add(TChangeStepKind::skDDL, QStringLiteral("DROP TABLE t"));
        APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("ON"));
        APlan.Add(TChangeStepKind::skAlter, QStringLiteral("ALTER TABLE n RENAME TO t"));
        APlan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
        APlan.Add(TChangeStepKind::skDependents, QString());
    });
    plan.Changed.Schema = plan.Changed.DestSchema = QStringLiteral("main");
    plan.Changed.Table = plan.Changed.DestTable = QStringLiteral("t");
    plan.Changed.Columns = {{QStringLiteral("a"), QStringLiteral("a")}};
    const QStringList schema = SchemaRows();
    const QString broken = QStringLiteral("view v: it would no longer read column b of table t");
    const QString error = Apply(plan);
    EXPECT_TRUE(error.contains(broken)) << error.toStdString();
    EXPECT_EQ(SchemaRows(), schema);

    plan.AcceptedBreaks << QStringLiteral("v");
    ChangePlan::TApplyResult result;
    EXPECT_EQ(Apply(plan, &result), QString());
    EXPECT_EQ(result.BrokenDependents, QStringList{broken});
}

// Faults pinned: a view over a "SELECT *" view counted as reading every column
// of the table, so dropping one it never names was refused; a read of the
// table without a column (count(*)) was reported as losing a column of no
// name; and a view that reads the column only as one a "*" stands for (its
// own, a sub-query's) was refused, though the library's DROP COLUMN leaves it
// working.
TEST_P(TChangePlanTest, AViewLosesOnlyWhatItReadsByName)
{
    Setup(QStringLiteral("CREATE TABLE t(a, e); INSERT INTO t VALUES (1, 2);"
                         "CREATE VIEW v AS SELECT * FROM t;"
                         "CREATE VIEW vv AS SELECT a FROM v;"
                         "CREATE VIEW vs AS SELECT * FROM v;"
                         "CREATE VIEW vy AS SELECT a FROM (SELECT * FROM v);"
                         "CREATE VIEW vc AS SELECT count(*) AS n FROM t;"
                         "CREATE VIEW vn AS SELECT * FROM v NATURAL JOIN (SELECT 2 AS e) AS k;"
                         "CREATE VIEW vq AS SELECT \"e\" AS x FROM v;"));
    TChangePlan plan = Wrapped([](TChangePlan &APlan) {
        APlan.Add(TChangeStepKind::skDDL, QStringLiteral("CREATE TABLE n(a)"));
        APlan.Add(TChangeStepKind::skCopy, QStringLiteral("INSERT INTO n(a) SELECT a FROM t"),
                  QStringLiteral("SELECT count(*) FROM t"));
        APlan.Add(TChangeStepKind::skDDL, QStringLiteral("DROP TABLE t"));
        APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("ON"));
        APlan.Add(TChangeStepKind::skAlter, QStringLiteral("ALTER TABLE n RENAME TO t"));
        APlan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
        APlan.Add(TChangeStepKind::skDependents, QString());
    });
    plan.Changed.Schema = plan.Changed.DestSchema = QStringLiteral("main");
    plan.Changed.Table = plan.Changed.DestTable = QStringLiteral("t");
    plan.Changed.Columns = {{QStringLiteral("a"), QStringLiteral("a")}};
    const QStringList schema = SchemaRows();
    // Those that read e by a name (one that would read the text 'e' through
    // v, a NATURAL join on it) lose it; vv reads only a, vc no column at all,
    // and v, vs and vy only as one of the columns a "*" stands for.
    QStringList broken;
    for (const char *view : {"vn", "vq"}) {
        broken << QStringLiteral("view %1: it would no longer read column e of table t").arg(QLatin1String(view));
    }
    const QString error = Apply(plan);
    for (const QString &line : broken) {
        EXPECT_TRUE(error.contains(line)) << error.toStdString();
    }
    for (const char *kept : {"view v:", "view vs:", "view vy:", "view vv:", "view vc:", "column  "}) {
        EXPECT_FALSE(error.contains(QLatin1String(kept))) << kept << error.toStdString();
    }
    EXPECT_EQ(SchemaRows(), schema);

    plan.AcceptedBreaks << QStringLiteral("vn") << QStringLiteral("vq");
    ChangePlan::TApplyResult result;
    EXPECT_EQ(Apply(plan, &result), QString());
    result.BrokenDependents.sort();
    EXPECT_EQ(result.BrokenDependents, broken);
    EXPECT_EQ(Values(QStringLiteral("SELECT a FROM vv")), QStringList{"1"});
    EXPECT_EQ(Values(QStringLiteral("SELECT * FROM vy")), QStringList{"1"});
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TChangePlanTest);
