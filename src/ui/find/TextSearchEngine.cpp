// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/TextSearchEngine.h"

// Finds and replaces text in a QString, by plain comparison or with PCRE2; the constructor settles
// which, and a null FRegex means plain. FindNext and FindPrev clamp the scope, take raw hits and
// drop those that fail the whole-word test. Replacement repeats a match to recover its groups
// before it expands the text. Regex matches of one engine overwrite the same match data, so two
// threads must not share an engine. The width has to be set before pcre2.h, so that its unsuffixed
// names work on UTF-16.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>

namespace {

QString PcreMessage(int ACode)
{
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(ACode, buffer, sizeof(buffer) / sizeof(buffer[0]));
    return length > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length) : QString();
}

bool IsWordChar(QChar AChar)
{
    return AChar.isLetterOrNumber() || AChar == QLatin1Char('_');
}

// One character further, a surrogate pair counting as one.
qsizetype StepOver(const QString &AText, qsizetype APos)
{
    // A pair at 3 gives 5; a lone surrogate counts as one. At the text's end the result is size +
    // 1, which ends the search loops.
    if (APos < AText.size() && AText.at(APos).isHighSurrogate() && APos + 1 < AText.size() &&
        AText.at(APos + 1).isLowSurrogate()) {
        return APos + 2;
    }
    return APos + 1;
}

PCRE2_SPTR16 Subject(const QString &AText)
{
    return reinterpret_cast<PCRE2_SPTR16>(AText.utf16());
}

} // namespace

struct TTextSearchEngine::TRegex {
    pcre2_code *Code = nullptr;
    pcre2_match_context *Context = nullptr;
    pcre2_jit_stack *JitStack = nullptr;
    pcre2_match_data *Data = nullptr;

    ~TRegex()
    {
        // The free functions accept null, so this also cleans up when the constructor throws after
        // a failed compile.
        pcre2_match_data_free(Data);
        pcre2_jit_stack_free(JitStack);
        pcre2_match_context_free(Context);
        pcre2_code_free(Code);
    }

    // Matches at AFrom in the first ALength units of AText; the match, or none.
    TSearchMatch Match(const QString &AText, qsizetype AFrom, qsizetype ALength, uint32_t AOptions) const
    {
        // The subject is cut at ALength, so "$" and lookaheads see the scope's end as the end of
        // the text, while a lookbehind still sees what precedes AFrom.
        const int rc =
            pcre2_match(Code, Subject(AText), PCRE2_SIZE(ALength), PCRE2_SIZE(AFrom), AOptions, Data, Context);
        if (rc == PCRE2_ERROR_NOMATCH) {
            return {};
        }
        if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
            rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            throw ESearchPattern(QStringLiteral("The search was stopped: the regular expression is too complex "
                                                "for this text"));
        }
        if (rc < 0) {
            throw ESearchPattern(QStringLiteral("The search failed: ") + PcreMessage(rc));
        }
        const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(Data);
        // \K in a lookahead can put the start past the end; such a match selects nothing.
        const qsizetype start = qsizetype(vector[0]);
        const qsizetype end = std::max(start, qsizetype(vector[1]));
        return {start, end - start};
    }
};

TTextSearchEngine::TTextSearchEngine(const QString &APattern, const TTextSearchOptions &AOptions)
    : FPattern(APattern), FOptions(AOptions)
{
    if (!FOptions.Regex || FPattern.isEmpty()) {
        return;
    }
    FRegex = std::make_unique<TRegex>();
    pcre2_compile_context *compileContext = pcre2_compile_context_create(nullptr);
    // Editors hold CR LF, CR or LF line ends; "$" and "." treat each as one.
    pcre2_set_newline(compileContext, PCRE2_NEWLINE_ANYCRLF);
    // UCP lets \w and \b follow Unicode, MATCH_INVALID_UTF keeps unpaired surrogates from failing
    // the search, and MULTILINE lets "^" and "$" match at line breaks.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE;
    if (!FOptions.MatchCase) {
        options |= PCRE2_CASELESS;
    }
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    FRegex->Code =
        pcre2_compile(Subject(FPattern), PCRE2_SIZE(FPattern.size()), options, &error, &errorOffset, compileContext);
    pcre2_compile_context_free(compileContext);
    if (FRegex->Code == nullptr) {
        throw ESearchPattern(QStringLiteral("Invalid regular expression at position %1: %2")
                                 .arg(qsizetype(errorOffset) + 1)
                                 .arg(PcreMessage(error)));
    }
    FRegex->Context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(FRegex->Context, MatchLimit);
    pcre2_set_depth_limit(FRegex->Context, DepthLimit);
    FJit = pcre2_jit_compile(FRegex->Code, PCRE2_JIT_COMPLETE) == 0;
    if (FJit) {
        FRegex->JitStack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
        pcre2_jit_stack_assign(FRegex->Context, nullptr, FRegex->JitStack);
    }
    FRegex->Data = pcre2_match_data_create_from_pattern(FRegex->Code, nullptr);
}

TTextSearchEngine::~TTextSearchEngine() = default;

TSearchMatch TTextSearchEngine::RawNext(const QString &AText, qsizetype AFrom, qsizetype AScopeEnd) const
{
    if (FPattern.isEmpty() || AFrom > AScopeEnd) {
        return {};
    }
    if (FRegex) {
        return FRegex->Match(AText, AFrom, AScopeEnd, 0);
    }
    const qsizetype start =
        AText.indexOf(FPattern, AFrom, FOptions.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    // indexOf searches the whole text. If the first hit crosses the scope's end, later ones do
    // too, so none is left.
    if (start < 0 || start + FPattern.size() > AScopeEnd) {
        return {};
    }
    return {start, FPattern.size()};
}

bool TTextSearchEngine::IsWholeWord(const QString &AText, const TSearchMatch &AMatch) const
{
    if (!FOptions.WholeWord) {
        return true;
    }
    // The neighbours come from the whole text, not the scope: with only "cat" of "cats" in scope,
    // the "s" still rules it out.
    return (AMatch.Start == 0 || !IsWordChar(AText.at(AMatch.Start - 1))) &&
           (AMatch.End() >= AText.size() || !IsWordChar(AText.at(AMatch.End())));
}

TSearchMatch TTextSearchEngine::FindNext(const QString &AText, qsizetype AFrom, qsizetype AScopeStart,
                                         qsizetype AScopeEnd) const
{
    AScopeEnd = std::clamp<qsizetype>(AScopeEnd, 0, AText.size());
    qsizetype from = std::clamp<qsizetype>(AFrom, std::max<qsizetype>(AScopeStart, 0), AScopeEnd);
    for (;;) {
        const TSearchMatch match = RawNext(AText, from, AScopeEnd);
        if (!match.Found() || IsWholeWord(AText, match)) {
            return match;
        }
        // Goes on one character after the rejected start, not after its end, since matches may
        // overlap: for the whole word "a-a" in "ba-a-a", the hit at 1 fails and the one at 3
        // passes.
        from = StepOver(AText, match.Start);
    }
}

TSearchMatch TTextSearchEngine::FindPrev(const QString &AText, qsizetype ABefore, qsizetype AScopeStart,
                                         qsizetype AScopeEnd) const
{
    AScopeEnd = std::clamp<qsizetype>(AScopeEnd, 0, AText.size());
    AScopeStart = std::clamp<qsizetype>(AScopeStart, 0, AScopeEnd);
    // One past the scope's end is allowed so that an empty match at the end counts; a larger value
    // would keep the regex loop below on that match, since FindNext clamps its start.
    ABefore = std::min(ABefore, AScopeEnd + 1);
    if (!FRegex) {
        if (FPattern.isEmpty()) {
            return {};
        }
        const Qt::CaseSensitivity cs = FOptions.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        // The match may not run past the scope's end.
        qsizetype from = std::min(ABefore - 1, AScopeEnd - FPattern.size());
        // A pattern longer than the scope starts below AScopeStart and skips the loop, so
        // lastIndexOf never gets a negative position, which it would count from the end.
        while (from >= AScopeStart) {
            const qsizetype start = AText.lastIndexOf(FPattern, from, cs);
            if (start < AScopeStart) {
                return {};
            }
            const TSearchMatch match{start, FPattern.size()};
            if (IsWholeWord(AText, match)) {
                return match;
            }
            from = start - 1;
        }
        return {};
    }
    // A regular expression only runs forwards: the last of the matches
    // starting at each position before ABefore.
    TSearchMatch last;
    qsizetype from = AScopeStart;
    while (from < ABefore) {
        // With "aa" in "aaa" and ABefore 2, the hits at 0 and 1 are both seen and 1 is kept.
        const TSearchMatch match = FindNext(AText, from, AScopeStart, AScopeEnd);
        if (!match.Found() || match.Start >= ABefore) {
            break;
        }
        last = match;
        from = StepOver(AText, match.Start);
    }
    return last;
}

QString TTextSearchEngine::Replacement(const QString &AText, const TSearchMatch &AMatch, const QString &AReplace) const
{
    if (!FRegex) {
        return AReplace;
    }
    // Match again where the match starts, to have its groups; the whole text
    // first, then cut at the match's end as a scope would have it.
    qsizetype subjectLength = AText.size();
    // Anchored, so that a later match cannot stand in. The groups stay in Data for the
    // substitution below.
    TSearchMatch again = FRegex->Match(AText, AMatch.Start, subjectLength, PCRE2_ANCHORED);
    if (again != AMatch) {
        subjectLength = AMatch.End();
        again = FRegex->Match(AText, AMatch.Start, subjectLength, PCRE2_ANCHORED);
    }
    if (again != AMatch) {
        return AReplace;
    }
    // MATCHED reuses the match held in Data, so subject and length must be the same as in that
    // match; OVERFLOW_LENGTH makes a full buffer report the size it needs.
    const uint32_t options = PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY | PCRE2_SUBSTITUTE_EXTENDED |
                             PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    QString result(std::max<qsizetype>(AReplace.size() * 2, 64), Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = PCRE2_SIZE(result.size());
        const int rc =
            pcre2_substitute(FRegex->Code, Subject(AText), PCRE2_SIZE(subjectLength), PCRE2_SIZE(AMatch.Start), options,
                             FRegex->Data, FRegex->Context, Subject(AReplace), PCRE2_SIZE(AReplace.size()),
                             reinterpret_cast<PCRE2_UCHAR16 *>(result.data()), &length);
        if (rc >= 0) {
            result.truncate(qsizetype(length));
            return result;
        }
        if (rc != PCRE2_ERROR_NOMEMORY) {
            throw ESearchPattern(QStringLiteral("Invalid replacement text: ") + PcreMessage(rc));
        }
        // The reported size includes the closing zero: 300 units of result ask for 301, and the
        // second attempt then returns 300.
        result.resize(qsizetype(length));
    }
    throw ESearchPattern(QStringLiteral("Invalid replacement text"));
}

qsizetype TTextSearchEngine::ContinueAfter(const QString &AText, const TSearchMatch &AMatch)
{
    // At the text's end an empty match gives size + 1, which FindNext would clamp back, so the
    // caller must stop by itself.
    return AMatch.Length > 0 ? AMatch.End() : StepOver(AText, AMatch.End());
}
