// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/SyntaxHighlighterBase.h"

#include "ui/skins/Korrin.UI.ColorTools.h"

// Holds the named colour and style attributes of a highlighter and the base on which line scanners
// are built. A changed attribute emits Changed, which AddAttribute connects to DefHighlightChange;
// that emits HighlightChanged at once or, inside an update batch, leaves it to the outermost
// EndUpdate. Scanning a line starts with SetLine, which resets the position and goes straight on
// to the first token.
TSynHighlighterAttributes::TSynHighlighterAttributes(QObject *AParent)
    : TSynHighlighterAttributes(QString(), QString(), AParent)
{
}

TSynHighlighterAttributes::TSynHighlighterAttributes(const QString &AName, const QString &AFriendlyName,
                                                     QObject *AParent)
    : QObject(AParent), FName(AName), FFriendlyName(AFriendlyName), FBackground(clNone), FForeground(clNone)
{
}

void TSynHighlighterAttributes::SetBackground(TColor AValue)
{
    if (FBackground != AValue) {
        FBackground = AValue;
        emit Changed();
    }
}

void TSynHighlighterAttributes::SetForeground(TColor AValue)
{
    if (FForeground != AValue) {
        FForeground = AValue;
        emit Changed();
    }
}

void TSynHighlighterAttributes::SetStyle(TFontStyles AValue)
{
    if (FStyle != AValue) {
        FStyle = AValue;
        emit Changed();
    }
}

void TSynHighlighterAttributes::AssignColorAndStyle(const TSynHighlighterAttributes &ASource)
{
    // Compares and copies the three values together, so a full change emits Changed once rather
    // than up to three times, and equal values emit nothing.
    if (FBackground == ASource.FBackground && FForeground == ASource.FForeground && FStyle == ASource.FStyle) {
        return;
    }
    FBackground = ASource.FBackground;
    FForeground = ASource.FForeground;
    FStyle = ASource.FStyle;
    emit Changed();
}

TSynCustomHighlighter::TSynCustomHighlighter(QObject *AParent) : QObject(AParent) {}

// The attributes are QObject children and go with the highlighter.
TSynCustomHighlighter::~TSynCustomHighlighter() = default;

void TSynCustomHighlighter::SetDefaultFilter(const QString &AValue)
{
    FDefaultFilter = AValue;
}

void TSynCustomHighlighter::SetEnabled(bool AValue)
{
    if (FEnabled != AValue) {
        FEnabled = AValue;
        DefHighlightChange();
    }
}

TSynHighlighterAttributes *TSynCustomHighlighter::AttributeByName(const QString &AName) const
{
    // Names are compared case-sensitively, and the first match wins.
    for (TSynHighlighterAttributes *attribute : FAttributes) {
        if (attribute->Name() == AName) {
            return attribute;
        }
    }
    return nullptr;
}

void TSynCustomHighlighter::Assign(const TSynCustomHighlighter &ASource)
{
    // AssignAttributes opens a nested batch, taking the count from 1 to 2 and back, so listeners
    // get at most one HighlightChanged, after the enabled state is copied too.
    BeginUpdate();
    AssignAttributes(ASource);
    SetDefaultFilter(ASource.DefaultFilter());
    SetEnabled(ASource.Enabled());
    EndUpdate();
}

void TSynCustomHighlighter::AssignAttributes(const TSynCustomHighlighter &ASource)
{
    if (&ASource == this) {
        return;
    }
    BeginUpdate();
    for (TSynHighlighterAttributes *attribute : FAttributes) {
        // Attributes are paired by name, so the two highlighters may be of different classes; one
        // without a counterpart in the source keeps its colours and style.
        if (const TSynHighlighterAttributes *source = ASource.AttributeByName(attribute->Name())) {
            attribute->AssignColorAndStyle(*source);
        }
    }
    EndUpdate();
}

void TSynCustomHighlighter::BeginUpdate()
{
    ++FUpdateCount;
}

void TSynCustomHighlighter::EndUpdate()
{
    if (FUpdateCount == 0) {
        return;
    }
    if (--FUpdateCount == 0 && FChangedInUpdate) {
        // Cleared before the signal, so a slot that opens its own batch starts without a stale
        // change.
        FChangedInUpdate = false;
        emit HighlightChanged();
    }
}

void TSynCustomHighlighter::SetLine(QStringView ALine)
{
    // Only a view is kept: the caller's characters must outlive the scanning of the line.
    FLine = ALine;
    FText = ALine.utf16();
    FLen = ALine.size();
    FRun = 0;
    DoSetLine();
    // The first token is read within this call, so any state it depends on must be set beforehand.
    Next();
}

bool TSynCustomHighlighter::IsIdentChar(QChar AChar) const
{
    const char16_t c = AChar.unicode();
    // ASCII only: accented letters and signs such as $ give false unless a subclass overrides
    // this.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool TSynCustomHighlighter::IsKeyword(const QString &) const
{
    return false;
}

TSynHighlighterAttributes *TSynCustomHighlighter::AddAttribute(const QString &AName, const QString &AFriendlyName,
                                                               TFontStyles AStyle)
{
    auto *attribute = new TSynHighlighterAttributes(AName, AFriendlyName, this);
    // Set before the connection is made, so the initial style raises no HighlightChanged.
    attribute->SetStyle(AStyle);
    FAttributes.append(attribute);
    connect(attribute, &TSynHighlighterAttributes::Changed, this, &TSynCustomHighlighter::DefHighlightChange);
    return attribute;
}

void TSynCustomHighlighter::DefHighlightChange()
{
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
    } else {
        emit HighlightChanged();
    }
}
