// SPDX-License-Identifier: GPL-3.0-or-later
// The script splitter over any text: both strategies, the one SplitSQLStatements
// picks, the completeness question and the cached split. Ranges lie in the
// script, in order, without overlapping, and the cached split gives the texts
// of the uncached one.
#include "FuzzSupport.h"

#include "sql/Korrin.SQLite3.TinyParser.h"
#include "system/Korrin.System.Exceptions.h"

namespace {

void CheckRanges(const TinyParser::TSQLStatementRanges &ARanges, const QString &AScript)
{
    int end = 0;
    for (const TinyParser::TSQLStatementRange &range : ARanges) {
        FuzzSupport::Check(range.Start >= end && range.Length >= 0, "ranges come in order, none overlapping");
        FuzzSupport::Check(range.Start + range.Length <= AScript.size(), "a range lies inside the script");
        end = range.Start + range.Length;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString script = FuzzSupport::Utf16Text(AData, ASize);
    try {
        CheckRanges(TinyParser::SplitRangesFast(script), script);
        CheckRanges(TinyParser::SplitRangesWithTriggers(script), script);
        const TinyParser::TSQLStatementRanges ranges = TinyParser::SplitRanges(script);
        CheckRanges(ranges, script);
        TinyParser::IsComplete(ranges);
        TinyParser::IsCompleteSQL(script);

        QStringList statements;
        SplitSQLStatements(script, statements);
        FuzzSupport::Check(statements == TinyParser::RangeTexts(script, ranges),
                           "the cached split gives the texts of the split");
        SplitSQLStatementsFast(script, statements);
        SplitSQLStatementsWithTriggers(script, statements);
    } catch (const ECustomException &) {
    }
    return 0;
}
