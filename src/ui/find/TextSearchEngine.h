// SPDX-License-Identifier: GPL-3.0-or-later
// The search engine of find and replace: plain text or a regular expression
// (PCRE2 on the UTF-16 text, compiled once per search, JIT where the library
// has it, with match and depth limits so a typed pattern cannot hang the
// window). Positions and lengths are UTF-16 code units of the QString.
// Used by the editor search and its tests; any thread, one engine per user.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QString>

#include <memory>

// A pattern that does not compile, or a search that hit its limits.
class ESearchPattern : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ESearchPattern"; }
};

struct TSearchMatch {
    qsizetype Start = -1;
    qsizetype Length = 0;

    bool Found() const { return Start >= 0; }
    qsizetype End() const { return Start + Length; }
    bool operator==(const TSearchMatch &) const = default;
};

struct TTextSearchOptions {
    bool MatchCase = false;
    bool WholeWord = false;
    bool Regex = false;
};

class TTextSearchEngine {
public:
    // Raises ESearchPattern when a regular expression does not compile.
    TTextSearchEngine(const QString &APattern, const TTextSearchOptions &AOptions);
    ~TTextSearchEngine();
    TTextSearchEngine(const TTextSearchEngine &) = delete;
    TTextSearchEngine &operator=(const TTextSearchEngine &) = delete;

    // The first match starting at or after AFrom that lies within [AScopeStart, AScopeEnd).
    TSearchMatch FindNext(const QString &AText, qsizetype AFrom, qsizetype AScopeStart, qsizetype AScopeEnd) const;
    // The last match starting before ABefore that lies within the scope.
    TSearchMatch FindPrev(const QString &AText, qsizetype ABefore, qsizetype AScopeStart, qsizetype AScopeEnd) const;
    // What replaces AMatch: the replacement as typed for a plain search; for a
    // regular expression, "$1", "${name}" and the escapes of the replacement
    // syntax are expanded against the match.
    QString Replacement(const QString &AText, const TSearchMatch &AMatch, const QString &AReplace) const;
    // Where a replace-all run continues after AMatch: past an empty match by
    // one character, so a pattern that matches the empty string ends.
    static qsizetype ContinueAfter(const QString &AText, const TSearchMatch &AMatch);

    bool UsesJit() const { return FJit; }

    // Limits of one regular-expression match.
    static constexpr uint32_t MatchLimit = 10'000'000;
    static constexpr uint32_t DepthLimit = 100'000;

private:
    TSearchMatch RawNext(const QString &AText, qsizetype AFrom, qsizetype AScopeEnd) const;
    bool IsWholeWord(const QString &AText, const TSearchMatch &AMatch) const;

    struct TRegex;
    QString FPattern;
    TTextSearchOptions FOptions;
    std::unique_ptr<TRegex> FRegex;
    bool FJit = false;
};
