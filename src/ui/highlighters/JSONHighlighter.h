// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON highlighter of the JSON editors and value inspectors: member
// names, strings with their escapes, numbers, true/false/null, symbols and
// what is not JSON. JSON strings never span lines, so no range is carried.
#pragma once

#include "ui/highlighters/SyntaxHighlighterBase.h"

// Main thread.
class TSynJSONSyn : public TSynCustomHighlighter {
    Q_OBJECT
    Q_PROPERTY(TSynHighlighterAttributes *KeyAttri READ KeyAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *StringAttri READ StringAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *NumberAttri READ NumberAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *ReservedAttri READ ReservedAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *EscapeAttri READ EscapeAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *IllegalCharAttri READ IllegalCharAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *SymbolAttri READ SymbolAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *SpaceAttri READ SpaceAttri CONSTANT)
public:
    enum class TtkTokenKind {
        tkKey,
        tkString,
        tkNumber,
        tkReserved,
        tkEscape,
        tkIllegalChar,
        tkSymbol,
        tkSpace,
        tkNull
    };
    Q_ENUM(TtkTokenKind)

    Q_INVOKABLE explicit TSynJSONSyn(QObject *AParent = nullptr);

    static QString GetLanguageName() { return QStringLiteral("JSON"); }
    QString LanguageName() const override { return GetLanguageName(); }

    TSynHighlighterAttributes *KeyAttri() const { return FKeyAttri; }
    TSynHighlighterAttributes *StringAttri() const { return FStringAttri; }
    TSynHighlighterAttributes *NumberAttri() const { return FNumberAttri; }
    TSynHighlighterAttributes *ReservedAttri() const { return FReservedAttri; }
    TSynHighlighterAttributes *EscapeAttri() const { return FEscapeAttri; }
    TSynHighlighterAttributes *IllegalCharAttri() const { return FIllegalCharAttri; }
    TSynHighlighterAttributes *SymbolAttri() const { return FSymbolAttri; }
    TSynHighlighterAttributes *SpaceAttri() const { return FSpaceAttri; }

    QString SampleSource() const override;

    void Next() override;
    int GetRange() const override { return 0; }
    void SetRange(int) override {}
    void ResetRange() override {}
    int GetTokenKind() const override { return int(FTokenID); }
    TtkTokenKind GetTokenID() const { return FTokenID; }
    TSynHighlighterAttributes *GetTokenAttribute() const override;

protected:
    QString DefaultFilterText() const override;
    void DoSetLine() override { FStringEnd = -1; }

private:
    QChar At(qsizetype AIndex) const { return AIndex < FLine.size() ? FLine[AIndex] : QChar(); }
    void StringPartProc();
    void EscapeProc();
    void NumberProc();
    void WordProc();
    // Whether the string that starts at AStart is followed by ":" on its line.
    bool IsMemberName(qsizetype AStart) const;

    TSynHighlighterAttributes *FKeyAttri;
    TSynHighlighterAttributes *FStringAttri;
    TSynHighlighterAttributes *FNumberAttri;
    TSynHighlighterAttributes *FReservedAttri;
    TSynHighlighterAttributes *FEscapeAttri;
    TSynHighlighterAttributes *FIllegalCharAttri;
    TSynHighlighterAttributes *FSymbolAttri;
    TSynHighlighterAttributes *FSpaceAttri;
    TtkTokenKind FTokenID = TtkTokenKind::tkNull;
    // Inside a string: where it ends (one past the closing quote, or the line
    // end) and whether it names a member.
    qsizetype FStringEnd = -1;
    bool FInMemberName = false;
};
