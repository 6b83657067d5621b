// SPDX-License-Identifier: GPL-3.0-or-later
// The search of the code and text editors: the options and texts of the last
// search, kept for the whole run, the search and replace dialogs over them,
// and the search and replace run on an editor. One process-wide instance,
// made by InitFindTargets; main thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QsciScintilla;
class TConfirmReplaceDialog;

struct TSynSearchOptions {
    bool gbSearchBackwards = false;
    bool gbSearchCaseSensitive = false;
    bool gbSearchFromCaret = false;
    bool gbSearchSelectionOnly = false;
    bool gbSearchWholeWords = false;
    bool gbSearchRegex = false;
    QString gsSearchText;
    QString gsSearchTextHistory;
    QString gsReplaceText;
    QString gsReplaceTextHistory;
};

enum class TSynReplaceAction { raCancel, raSkip, raReplace, raReplaceAll };

class TSynSearch : public QObject {
    Q_OBJECT
public:
    using TReplaceTextEvent = std::function<void(QObject *ASender, const QString &ASearch, const QString &AReplace,
                                                 int ALine, int AColumn, TSynReplaceAction &AAction)>;

    explicit TSynSearch(QObject *AParent = nullptr);
    ~TSynSearch() override;

    TSynSearchOptions SearchOptions;

    // Asks for the search (and replacement) in a dialog, then runs it.
    void ShowSearchReplaceDialog(QsciScintilla *ASynEditor, bool AReplace);
    // Runs the last search on the editor: selects the next match, or with
    // AReplace replaces the matches, asking before each. Answers how many
    // matches were found; none: a beep and "Text not found". A regular
    // expression that does not compile raises ESearchPattern.
    int DoSearchReplaceText(QsciScintilla *ASynEditor, bool AReplace, bool ABackwards);
    // Asks whether to replace the match at ALine and AColumn (0-based, the
    // column in the editor's bytes) of the editor ASender; an identical
    // replacement is skipped without asking.
    void SynEditorReplaceText(QObject *ASender, const QString &ASearch, const QString &AReplace, int ALine, int AColumn,
                              TSynReplaceAction &AAction);

    // Who answers for each match of a replace run; SynEditorReplaceText unless replaced.
    TReplaceTextEvent OnReplaceText;

private:
    std::unique_ptr<TConfirmReplaceDialog> FConfirmDialog;
};

// The process-wide instance, or null outside InitFindTargets / DoneFindTargets.
TSynSearch *SynSearch();
void SetSynSearch(TSynSearch *AValue);
