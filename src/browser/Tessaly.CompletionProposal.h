// SPDX-License-Identifier: GPL-3.0-or-later
// The completion list of the SQL editors. From the tokens of the statement
// before the caret it decides which kinds of words may follow (the context,
// by a fixed table of rules) and offers for each kind fixed words (commands,
// keywords, types) or names the providers read from the current database
// (databases, tables, views, indexes, triggers, columns, functions,
// collations, pragmas, savepoints), quoted where SQLite needs it. One instance
// serves every editor of the process: editors are attached to it, and it
// shows its list in a popup at their caret on Ctrl+Space or after a pause in
// typing. The main view model supplies the names and the settings through the
// ICompletionList service. Main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

#include "sql/Korrin.SQLite3.TinyParser.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <bitset>
#include <memory>
#include <vector>

class QsciScintilla;
class QTimer;
class TCompletionPopup;

namespace CompletionText {
class TStatementScanner;
}

// One entry of the list: Display is shown in bold beside Category, Insert
// replaces the word being typed. Groups order the list: 0 databases; 1 tables,
// views, indexes and triggers; 3 columns; 4 functions and savepoints; 5 the rest.
struct TCompletionItem {
    int Group = 5;
    QString Category;
    QString Display;
    QString Insert;

    bool operator==(const TCompletionItem &) const = default;
};
using TCompletionItems = QList<TCompletionItem>;

// The kinds of words that may follow the caret.
using TCompletionContext = std::bitset<std::size_t(TSQLTokenType::stStored) + 1>;

// A token before the caret as the context rules see it.
struct TSQLTokenItem {
    TSQLTokenType FSQLToken = TSQLTokenType::stUnknown;
    TSQLTokenType FSection = TSQLTokenType::stUnknown;
    QString FValue;
};

// Lives for the whole run (GetCompletionProposal); holds between two fillings
// only the last statement texts and tokens.
class TCompletionProposal : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool AutoInvoke READ AutoInvoke WRITE SetAutoInvoke)
    Q_PROPERTY(int TimerInterval READ TimerInterval WRITE SetTimerInterval)
public:
    using TProviders = ICompletionList::TProviders;

    // The list's size: 520 pixels (at 96 dots per inch) wide, 12 lines high.
    static constexpr int ListWidth = 520;
    static constexpr int LinesInWindow = 12;

    explicit TCompletionProposal(QObject *AParent = nullptr);
    ~TCompletionProposal() override;

    // Off: the list is never filled.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    // On: the list opens by itself once typing pauses for TimerInterval ms
    // after a letter, digit, "_" or ".".
    bool AutoInvoke() const { return FAutoInvoke; }
    void SetAutoInvoke(bool AValue);
    int TimerInterval() const { return FTimerInterval; }
    void SetTimerInterval(int AValue);

    // Where the names come from; a provider left empty contributes nothing.
    void SetProviders(const TProviders &AProviders);

    // The list for a statement: ABefore is its text up to the caret, AAfter the
    // rest, ACurrentInput the word being typed (the end of ABefore). Sorted by
    // group, category and name ignoring case, each entry once; empty while not
    // Enabled, and empty when reading names fails.
    TCompletionItems Fill(const QString &ABefore, const QString &AAfter, const QString &ACurrentInput);

    // Editors get Ctrl+Space and the pause in typing; one destroyed is
    // dropped by itself.
    void AddEditor(QsciScintilla *AEditor);
    void RemoveEditor(QsciScintilla *AEditor);
    bool HasEditor(QsciScintilla *AEditor) const;
    // Fills the list for the editor's caret and shows what matches the word
    // being typed; false (and no list) when nothing does.
    bool Execute(QsciScintilla *AEditor);
    // The list while it is shown, else nil.
    TCompletionPopup *Popup() const;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    bool FilterEditorEvent(QObject *AWatched, QEvent *AEvent);
    void ComputeContext(const QString &ABefore, QString &ACurrentInput, TCompletionContext &AContext);
    void AddItems(TSQLTokenType AKind, const QString &ABefore, const QString &AAfter, const QString &ACurrentInput,
                  std::vector<TCompletionItem> &AItems);
    // The names of one provider, limited to the database the statement names
    // just before the caret when it does.
    void AddObjectNames(const ICompletionList::TNames &AProvider, std::vector<TCompletionItem> &AItems);
    void AddColumns(const QString &ABefore, const QString &AAfter, const QString &ACurrentInput,
                    std::vector<TCompletionItem> &AItems);
    QStringList Columns(const QString &AStatement);
    void EditorDestroyed(QObject *AEditor);
    void StartTimer(QsciScintilla *AEditor);
    void TimerFired();
    // The popup under the word being typed, below its line (above it at the screen's foot).
    void Place();
    // After each caret move in the popup's editor: narrows the list, or closes
    // it when the caret left the word or nothing matches.
    void UpdateFilter();
    // The chosen item replaces the word being typed.
    void Accept();
    void ClosePopup();

    struct TShown;

    bool FEnabled = true;
    bool FAutoInvoke = true;
    int FTimerInterval = 1000;
    TProviders FProviders;
    // The last filling's statement and tokens.
    QString FSQLBefore;
    QString FSQLAfter;
    QString FCurrentInput;
    std::vector<TSQLTokenItem> FTokensBefore;
    std::unique_ptr<CompletionText::TStatementScanner> FScanner;
    // Held as QObject: an editor being destroyed is no QsciScintilla any more,
    // and a pointer typed as one may not look at it then.
    QList<QPointer<QObject>> FEditors;
    QPointer<QsciScintilla> FTimerEditor;
    QTimer *FTimer;
    std::unique_ptr<TCompletionPopup> FPopup;
    std::unique_ptr<TShown> FShown;
};

// The process-wide list, made on first use; FreeCompletionProposal ends it.
TCompletionProposal *GetCompletionProposal();
void FreeCompletionProposal();

namespace CompletionProposal {

// Whether the item is one for the word being typed: its name or the text it
// inserts starts with the word, ignoring case and an opening quote.
bool Matches(const TCompletionItem &AItem, const QString &AInput);
// Registers the ICompletionList service over the process-wide list and the
// code-template completer; DoneServices frees both at the end of the run.
void RegisterServices();
void DoneServices();

} // namespace CompletionProposal
