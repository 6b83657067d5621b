// SPDX-License-Identifier: GPL-3.0-or-later
// Colour sets of the syntax highlighters: highlighter objects of each language,
// one for light and one for dark backgrounds, kept in an observable list that
// the settings store as JSON and mirror into one process-wide list. Editors
// colour their highlighter from that list for their own background.
#pragma once

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.JSON.Serializer.h"
#include "ui/binding/EventProperties.h"
#include "ui/highlighters/SyntaxHighlighterBase.h"

#include <QString>

// An owning list of colour sets. Its JSON form is its own: {"Type": the list's
// class, "Items": [one envelope per highlighter]}; reading checks each item's
// class against the item class before making it. OnChange follows Assign,
// CopyProperties and FromJSON. Main thread.
class TKorrinSyntaxHighlighterList : public TKorrinObjectList<TSynCustomHighlighter>, public IJSONObjectSerializer {
    Q_OBJECT
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    Q_INVOKABLE explicit TKorrinSyntaxHighlighterList(QObject *AParent = nullptr);

    // The first set of that language (ignoring case) and darkness; nil when none.
    TSynCustomHighlighter *Find(const QString &ALanguageName, bool AIsDarkSchema) const;
    // The first set with that display name (ignoring case); nil when none.
    TSynCustomHighlighter *Find(const QString &ADisplayName) const;

    // Replaces the content with copies of AList's sets, then OnChange. A set
    // that cannot be copied raises; the sets copied before it stay.
    void Assign(const TKorrinSyntaxHighlighterList &AList);
    // Assign from another highlighter list; OnChange in any case.
    void CopyProperties(const QObject *ASource) override;

    TJSONObject ToJSON() const override;
    // Raises "Assertion failure" for a document of another list class before
    // touching the content. Items that cannot be made are left out, the others
    // read; their failures are raised together at the end.
    void FromJSON(const TJSONObject &AValue) override;

    // Fired with the list as Sender; editors re-colour their highlighters.
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

private:
    TKorrinNotifyEvent FOnChange;
};

// The process-wide colour sets every editor reads, created on first use.
TKorrinSyntaxHighlighterList &SyntaxHighlighters();
void FreeSyntaxHighlighters();

// Copies every published property of ASource (attributes deeply) into ATarget,
// which must be of ASource's class or derived from it.
void CopyHighlighter(const TSynCustomHighlighter &ASource, TSynCustomHighlighter &ATarget);
// Every attribute gets the background and white text on a dark one, black on a light one.
void SetHighlighterColors(TSynCustomHighlighter &AHighlighter, TColor ABackground);
// Every attribute gets the background; foregrounds stay.
void SetHighlighterBackground(TSynCustomHighlighter &AHighlighter, TColor ABackground);
// The language name, followed by " Dark" for a dark set.
QString GetHighlighterDisplayName(const TSynCustomHighlighter &AHighlighter);
// Whether the background of its whitespace attribute is dark.
bool IsDarkHighlighter(const TSynCustomHighlighter &AHighlighter);
// ApplyHighlighterColorsFor with the current editor theme's background.
void ApplyHighlighterColors(TSynCustomHighlighter &AHighlighter);
// Contrast colours for ABackground, then the foregrounds and styles of the
// stored set of the highlighter's language and of ABackground's darkness. Only
// colours and styles change: the highlighter keeps its dialect and word lists.
void ApplyHighlighterColorsFor(TSynCustomHighlighter &AHighlighter, TColor ABackground);
