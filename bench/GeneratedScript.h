// SPDX-License-Identifier: GPL-3.0-or-later
// The generated 50 MB script the SQL benchmarks share, so the splitter and the
// highlighter are measured on the same text: mixed statements, triggers with
// CASE ... END, comments over lines and long strings, pure ASCII.
#pragma once

#include <QString>

namespace GeneratedScript {

constexpr qsizetype ScriptSize = qsizetype(50) * 1000 * 1000;

inline const QString &Script()
{
    static const QString script = [] {
        QString text;
        text.reserve(ScriptSize + 4096);
        QString longText;
        for (int i = 0; i < 20; ++i) {
            longText += QStringLiteral("word%1; it''s \"quoted\" -- not a comment ").arg(i);
        }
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
                text += QStringLiteral("DELETE FROM t -- note\t; still comment\nWHERE id = %1;\n").arg(i);
                break;
            }
        }
        return text;
    }();
    return script;
}

} // namespace GeneratedScript
