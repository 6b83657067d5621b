// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's highlighters (SQLite, SQL in the dialect the first byte picks,
// JSON) over any text, line by line as the editor hands lines over, each line
// starting in the range the one before ended in. Every character of a line is
// in exactly one token, so every scan moves on.
#include "FuzzSupport.h"

#include "ui/highlighters/JSONHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQL.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include <memory>

namespace {

// The lines of AText, each with its line break, as the editor hands them over.
QStringList Lines(const QString &AText)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == u'\n' || AText[i] == u'\r') {
            if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') {
                ++i;
            }
            lines.append(AText.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    lines.append(AText.mid(start));
    return lines;
}

void Scan(TSynCustomHighlighter &AHighlighter, const QStringList &ALines)
{
    AHighlighter.ResetRange();
    int range = AHighlighter.GetRange();
    for (const QString &line : ALines) {
        AHighlighter.SetRange(range);
        AHighlighter.SetLine(line);
        int next = 0;
        while (!AHighlighter.GetEol()) {
            FuzzSupport::Check(AHighlighter.GetTokenPos() == next, "a token starts where the one before ended");
            FuzzSupport::Check(AHighlighter.GetTokenLength() > 0, "every token holds a character: the scan moves on");
            AHighlighter.GetTokenKind();
            AHighlighter.GetTokenAttribute();
            next = AHighlighter.GetTokenPos() + AHighlighter.GetTokenLength();
            AHighlighter.Next();
        }
        FuzzSupport::Check(next == line.size(), "the tokens cover the line");
        range = AHighlighter.GetRange();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    // The keyword and function lists follow the loaded library, as in the program.
    FuzzSupport::LoadBundledSQLite();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const QStringList lines = Lines(FuzzSupport::Utf16Text(AData + 1, ASize - 1));
    static TKorrinSynSQLiteSyn sqlite;
    static TSynJSONSyn json;
    static std::unique_ptr<TKorrinSynSQLSyn> sql = std::make_unique<TKorrinSynSQLSyn>();
    sql->SetSQLDialect(TKorrinSynSQLSyn::TSQLDialect(AData[0] % 11));
    Scan(sqlite, lines);
    Scan(*sql, lines);
    Scan(json, lines);
    return 0;
}
