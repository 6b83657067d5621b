// SPDX-License-Identifier: GPL-3.0-or-later
// The generated 50 MB script the SQL benchmarks share, so the splitter and the
// highlighter are measured on the same text: mixed statements, triggers with
// CASE ... END, comments over lines and long strings, pure ASCII.
#pragma once

#include <QString>

namespace GeneratedScript {

// Counted in QString characters, which are also bytes of the ASCII script. In memory the text
// takes twice as much, as QString holds UTF-16.
constexpr qsizetype ScriptSize = qsizetype(50) * 1000 * 1000;

// The first call builds the text and later calls return the same one, so a benchmark should call
// it once before its timed part.
inline const QString &Script()
{
    static const QString script = [] {
        QString text;
        // The loop may pass ScriptSize by less than one statement. The longest kind stays under
        // 1000 characters, so the spare 4096 saves a reallocation of the whole text.
        text.reserve(ScriptSize + 4096);
        QString longText;
        for (int i = 0; i < 20; ++i) {
            // The doubled quote keeps the string literal open, so the semicolon and the dashes are
            // text in it, neither a statement's end nor a comment.
            longText += QStringLiteral("word%1; it''s \"quoted\" -- not a comment ").arg(i);
        }
        // The size is tested between statements, so the script ends with a whole one.
        for (int i = 0; text.size() < ScriptSize; ++i) {
            switch (i % 6) {
            case 0:
                text +=
                    QStringLiteral("INSERT INTO [log table] (id, `note`) VALUES (%1, '%2');\n").arg(i).arg(longText);
                break;
            case 1:
                text += QStringLiteral("-- row %1; keep going\nSELECT a.b, \"c;d\" FROM t%1 WHERE x >= 1.5e3 AND y <> "
                                       ":p /* inline; */ ORDER BY 1;\n")
                            .arg(i);
                break;
            case 2:
                // The semicolons in the body don't end the statement, nor does the END of the
                // CASE; only the last END with its semicolon does.
                text += QStringLiteral("CREATE TRIGGER tr%1 AFTER INSERT ON a BEGIN UPDATE b SET x = CASE WHEN "
                                       "new.v > 0 THEN 'pos;' ELSE 'neg' END; DELETE FROM c WHERE id = new.id; END;\n")
                            .arg(i);
                break;
            case 3:
                text += QStringLiteral("UPDATE t SET v = v + 1, s = 'a;b' WHERE id IN (1, 2, 3);\n");
                break;
            case 4:
                text +=
                    QStringLiteral("/* block comment %1;\n   over lines */ CREATE TABLE IF NOT EXISTS t%1 (id INTEGER "
                                   "PRIMARY KEY, name TEXT DEFAULT 'x');\n")
                        .arg(i);
                break;
            default:
                // The semicolon in the comment ends nothing: the statement goes on in the next
                // line.
                text += QStringLiteral("DELETE FROM t -- note\t; still comment\nWHERE id = %1;\n").arg(i);
                break;
            }
        }
        return text;
    }();
    return script;
}

// AStatements statements of ten kinds in turn, each a line; the SELECTs name table
// t<n>, or t alone where a database must hold the tables.
inline QString MixedStatements(int AStatements, bool ANumberedTables = true)
{
    QString text;
    // About 90 characters a statement, an estimate only, as the text grows when needed. The cast
    // comes before the product, so a large count can't overflow int.
    text.reserve(qsizetype(AStatements) * 90);
    for (int i = 0; i < AStatements; ++i) {
        // The kind follows from the last digit of i: 25 statements hold kinds 0 to 4 three times
        // and the others twice.
        switch (i % 10) {
        case 0:
            // Statement 20 reads from t20, or from t without numbered tables.
            text += QStringLiteral("SELECT a, b + 1 AS n FROM %1 WHERE x >= 1.5e3 AND y <> :p ORDER BY a DESC;\n")
                        .arg(ANumberedTables ? QStringLiteral("t%1").arg(i) : QStringLiteral("t"));
            break;
        case 1:
            text += QStringLiteral("INSERT INTO log (id, note) VALUES (%1, 'it''s row %1');\n").arg(i);
            break;
        case 2:
            text += QStringLiteral("UPDATE t SET v = v + 1, s = 'x' WHERE id IN (1, 2, 3) RETURNING id;\n");
            break;
        case 3:
            text += QStringLiteral("DELETE FROM t WHERE id = %1 AND name LIKE 'a%';\n").arg(i);
            break;
        case 4:
            text += QStringLiteral("SELECT t.id, count(*) OVER (PARTITION BY g) FROM t JOIN u ON u.id = t.id "
                                   "GROUP BY t.id;\n");
            break;
        case 5:
            // The number makes each name new (c5, c15, c25), so no statement of one script names a
            // table that an earlier one made.
            text += QStringLiteral("CREATE TABLE IF NOT EXISTS c%1 (id INTEGER PRIMARY KEY, name TEXT NOT NULL "
                                   "DEFAULT '', CHECK (id > 0));\n")
                        .arg(i);
            break;
        case 6:
            text +=
                QStringLiteral("WITH r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r;\n");
            break;
        case 7:
            text += QStringLiteral("INSERT INTO kv (k, v) VALUES ('k%1', %1) ON CONFLICT (k) DO UPDATE SET v = "
                                   "excluded.v;\n")
                        .arg(i);
            break;
        case 8:
            text += QStringLiteral("SELECT CASE WHEN a IS NULL THEN 0 ELSE CAST(a AS INTEGER) END FROM t;\n");
            break;
        default:
            text += QStringLiteral("PRAGMA cache_size = -2000;\n");
            break;
        }
    }
    return text;
}

} // namespace GeneratedScript
