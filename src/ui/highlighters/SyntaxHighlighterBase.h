// SPDX-License-Identifier: GPL-3.0-or-later
// The base every syntax highlighter stands on: named attributes (colours and
// style) and a scanner driven one line at a time, with the range left by the
// previous line carried in by the caller. The scanner works on plain text
// and knows no widget; the editor's lexer adapter and the tests drive it.
#pragma once

#include "system/PropertyTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>

// Colours and style of one kind of token; owned by its highlighter, which
// publishes it as a property. The storage name identifies it across
// highlighters of one language. Main thread.
class TSynHighlighterAttributes : public QObject {
    Q_OBJECT
    Q_PROPERTY(TColor Background READ Background WRITE SetBackground)
    Q_PROPERTY(TColor Foreground READ Foreground WRITE SetForeground)
    Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)
public:
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    Q_INVOKABLE explicit TSynHighlighterAttributes(QObject *AParent = nullptr);
    TSynHighlighterAttributes(const QString &AName, const QString &AFriendlyName, QObject *AParent);

    const QString &Name() const { return FName; }
    const QString &FriendlyName() const { return FFriendlyName; }

    TColor Background() const { return FBackground; }
    void SetBackground(TColor AValue);
    TColor Foreground() const { return FForeground; }
    void SetForeground(TColor AValue);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles AValue);

    // Colours and style of ASource; one change notice at most.
    void AssignColorAndStyle(const TSynHighlighterAttributes &ASource);

signals:
    void Changed();

private:
    QString FName;
    QString FFriendlyName;
    TColor FBackground;
    TColor FForeground;
    TFontStyles FStyle;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TSynHighlighterAttributes::TFontStyles)

using TFontStyles = TSynHighlighterAttributes::TFontStyles;

// The roles an editor asks a highlighter's default attributes for.
enum class TSynAttributeRole { Comment, Identifier, Keyword, String, Whitespace, Symbol };

// Base of the highlighters: attributes in registration order, the update
// batch that folds attribute changes into one HighlightChanged, and the
// scanning protocol:
//   SetRange(range of the previous line's end, 0 for the first line);
//   SetLine(text) scans the first token;
//   while (!GetEol()) { GetTokenKind/GetTokenPos/GetTokenLength...; Next(); }
//   GetRange() is the range the next line starts with.
// The text must outlive the scan of its line. Main thread.
class TSynCustomHighlighter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString DefaultFilter READ DefaultFilter WRITE SetDefaultFilter)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
public:
    explicit TSynCustomHighlighter(QObject *AParent = nullptr);
    ~TSynCustomHighlighter() override;

    // The language of the class ("SQL", "JSON"): which colour sets apply.
    virtual QString LanguageName() const = 0;
    virtual QString FriendlyLanguageName() const { return LanguageName(); }

    const QString &DefaultFilter() const { return FDefaultFilter; }
    void SetDefaultFilter(const QString &AValue);
    bool IsFilterStored() const { return FDefaultFilter != DefaultFilterText(); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);

    int AttrCount() const { return static_cast<int>(FAttributes.size()); }
    TSynHighlighterAttributes *Attribute(int AIndex) const { return FAttributes.at(AIndex); }
    // Nil when no attribute has that storage name.
    TSynHighlighterAttributes *AttributeByName(const QString &AName) const;
    // The attribute an editor uses for the role; nil when the language has none.
    TSynHighlighterAttributes *GetDefaultAttribute(TSynAttributeRole ARole) const
    {
        return FDefaultAttributes[std::size_t(ARole)];
    }

    // Each attribute takes colours and style of the source's attribute with its
    // storage name; filter and enabled state follow. Descendants add what their
    // class holds.
    virtual void Assign(const TSynCustomHighlighter &ASource);
    // Colours and styles only, attribute by storage name.
    void AssignAttributes(const TSynCustomHighlighter &ASource);

    void BeginUpdate();
    void EndUpdate();

    // Scanning.
    void SetLine(QStringView ALine);
    virtual void Next() = 0;
    bool GetEol() const { return FRun > FLen; }
    virtual int GetRange() const = 0;
    virtual void SetRange(int AValue) = 0;
    virtual void ResetRange() = 0;
    virtual int GetTokenKind() const = 0;
    // Nil for tokens that are not painted (the line end).
    virtual TSynHighlighterAttributes *GetTokenAttribute() const = 0;
    int GetTokenPos() const { return FTokenPos; }
    int GetTokenLength() const { return int(std::min(FRun, FLen) - FTokenPos); }
    QStringView GetToken() const { return FLine.mid(FTokenPos, GetTokenLength()); }

    virtual bool IsIdentChar(QChar AChar) const;
    virtual bool IsKeyword(const QString &AWord) const;
    virtual QString SampleSource() const { return {}; }

signals:
    // Colours, styles or word lists changed: editors repaint.
    void HighlightChanged();
    // Word lists or scanning rules changed: text scanned before scans differently now.
    void ScanRulesChanged();

protected:
    virtual QString DefaultFilterText() const { return {}; }
    // Forgets what the scan of the previous line left behind.
    virtual void DoSetLine() {}
    // The character at AIndex, 0 past the end of the line.
    char16_t CharAt(qsizetype AIndex) const { return AIndex < FLen ? FText[AIndex] : u'\0'; }
    // Makes an attribute with its storage name, display name and style,
    // registers it after the others and hooks its change notice.
    TSynHighlighterAttributes *AddAttribute(const QString &AName, const QString &AFriendlyName,
                                            TFontStyles AStyle = {});
    void SetDefaultAttribute(TSynAttributeRole ARole, TSynHighlighterAttributes *AAttribute)
    {
        FDefaultAttributes[std::size_t(ARole)] = AAttribute;
    }
    // Sends HighlightChanged now, or once at the end of the open batch.
    void DefHighlightChange();

    // The line being scanned; FText[0, FLen) is FLine's text, read without
    // bounds checks on the hot path.
    QStringView FLine;
    const char16_t *FText = nullptr;
    qsizetype FLen = 0;
    qsizetype FRun = 0;
    int FTokenPos = 0;

private:
    QList<TSynHighlighterAttributes *> FAttributes;
    std::array<TSynHighlighterAttributes *, 6> FDefaultAttributes{};
    QString FDefaultFilter;
    bool FEnabled = true;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};
