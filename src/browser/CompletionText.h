// SPDX-License-Identifier: GPL-3.0-or-later
// What the SQL completion reads of an editor's text: the statement around the
// caret, split at the caret, and the word being typed. The statement is found
// by scanning back from the caret to the previous ";" outside strings and
// comments and on to the next one, line by line, so the cost follows the
// statement's length, never the script's. The scan knows whether a line starts
// inside a comment or string from the document (an editor's lexer keeps that
// for every styled line). Main thread.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class TKorrinSynSQLSyn;

namespace CompletionText {

// The lines of a document and the SQL highlighter's range (an open block
// comment or string, 0 for none) at the start of each.
class IDocument {
public:
    virtual ~IDocument() = default;
    virtual int LineCount() const = 0;
    // The line with its line break, when it has one.
    virtual QString Line(int ALine) const = 0;
    virtual int RangeAtLineStart(int ALine) const = 0;
};

// A document over a whole text; its ranges come from one scan at creation.
class TTextDocument : public IDocument {
public:
    explicit TTextDocument(const QString &AText);
    int LineCount() const override { return int(FStarts.size()); }
    QString Line(int ALine) const override;
    int RangeAtLineStart(int ALine) const override { return FRanges[std::size_t(ALine)]; }
    // The line and the index in it of a 0-based offset into the text.
    void LineIndexOf(int AOffset, int &ALine, int &AIndex) const;

private:
    QString FText;
    std::vector<int> FStarts;
    std::vector<int> FRanges;
};

// The statement around a caret: Before runs from just after the last ";" before
// the caret (outside strings and comments) to the caret, After from the caret
// to the next such ";", which it includes.
struct TStatementText {
    QString Before;
    QString After;
};

// Scans with one SQL highlighter of its own. Main thread.
class TStatementScanner {
public:
    TStatementScanner();
    ~TStatementScanner();
    TStatementScanner(const TStatementScanner &) = delete;
    TStatementScanner &operator=(const TStatementScanner &) = delete;

    // ALine and AIndex (UTF-16 units into the line) place the caret.
    TStatementText StatementAround(const IDocument &ADocument, int ALine, int AIndex);
    // The range AText leaves when it starts in ARange.
    int RangeAfter(const QString &AText, int ARange);

private:
    // The index of the last ";" of ALine, started in ARange, that begins before
    // ALimit and lies outside strings and comments; -1 when none. With
    // AFromIndex >= 0 the first one at or after that index instead.
    int FindSemicolon(const QString &ALine, int ARange, int ALimit, int AFromIndex, int *ARangeAfter = nullptr);

    std::unique_ptr<TKorrinSynSQLSyn> FScanner;
};

// The word being typed at the end of ABefore: inside a name quote ([ " `) left
// open (outside strings and comments), everything from that quote on, blanks
// included; else the letters, digits, "_" and "$" before its end, with an
// unclosed opening quote just before them.
QString CurrentInput(const QString &ABefore);

} // namespace CompletionText
