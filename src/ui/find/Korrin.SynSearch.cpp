// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/Korrin.SynSearch.h"

#include "ui/find/Korrin.ConfirmReplace.h"
#include "ui/find/Korrin.ReplaceText.h"
#include "ui/find/TextSearchEngine.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QApplication>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <vector>

namespace {

// Runs searches and replacements in a Scintilla editor. ShowSearchReplaceDialog fills a dialog
// from SearchOptions, writes the accepted values back and starts DoSearchReplaceText, which
// matches against a UTF-16 copy of the text and uses TEditorText to turn offsets into editor
// positions. In a replace run each match goes through OnReplaceText, set by the constructor to
// SynEditorReplaceText, whose answer skips, replaces, replaces all the rest or stops. The copy
// must be reloaded after every edit before offsets are used again. The confirmation dialog is
// shared by the questions of one run and freed at its end.
TSynSearch *TheSynSearch = nullptr;

// The editor's text and the conversions between its UTF-16 offsets and the
// editor's positions (bytes of its encoding).
class TEditorText {
public:
    explicit TEditorText(QsciScintilla &AEditor) : FEditor(AEditor) { Reload(); }

    void Reload() { FText = FEditor.text(); }
    const QString &Text() const { return FText; }

    // Measures the encoded length of the text before the offset: in "aé" offset 2 is position 3.
    // It works on the copy in FText, so the result is right only while that copy matches the
    // editor. Outside UTF-8 one unit is one byte and the offset is returned as it is.
    long ToPosition(qsizetype AOffset) const
    {
        if (!FEditor.isUtf8()) {
            return long(AOffset);
        }
        return long(QStringView(FText).left(AOffset).toUtf8().size());
    }
    // The reverse of ToPosition, but decoded from the editor's own buffer: position 3 in "aé"
    // gives offset 2. The cost grows with the position.
    qsizetype FromPosition(long APosition) const
    {
        if (!FEditor.isUtf8()) {
            return qsizetype(APosition);
        }
        const auto *bytes =
            reinterpret_cast<const char *>(FEditor.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        return QString::fromUtf8(bytes, qsizetype(APosition)).size();
    }
    qsizetype Caret() const { return FromPosition(FEditor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)); }
    qsizetype SelectionStart() const
    {
        return FromPosition(FEditor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    }
    qsizetype SelectionEnd() const
    {
        return FromPosition(FEditor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    }
    void Select(qsizetype AAnchor, qsizetype ACaret)
    {
        FEditor.SendScintilla(QsciScintillaBase::SCI_SETSEL, ToPosition(AAnchor), ToPosition(ACaret));
        FEditor.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
    }
    // Makes the same choice of encoding as ToPosition, so the byte lengths measured with it can be
    // added up as editor positions.
    QByteArray Encode(const QString &AText) const { return FEditor.isUtf8() ? AText.toUtf8() : AText.toLatin1(); }
    // Replaces the editor's text between two of its positions.
    void ReplaceAt(long AStart, long AEnd, const QString &AText)
    {
        const QByteArray bytes = Encode(AText);
        FEditor.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, AStart);
        FEditor.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, AEnd);
        // The length is passed explicitly, so the bytes need no terminator. An empty replacement
        // deletes the target range.
        FEditor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, uintptr_t(bytes.size()), bytes.constData());
    }

private:
    QsciScintilla &FEditor;
    QString FText;
};

struct TEdit {
    TSearchMatch Match;
    QString Replacement;
};

// Applies non-overlapping edits in one pass over the text, converting
// offsets as it goes and replacing from the last, so earlier positions hold.
void ApplyEdits(TEditorText &AText, std::vector<TEdit> AEdits)
{
    // A backward run collects its matches from the end of the text, while the pass below needs
    // them in ascending order.
    std::sort(AEdits.begin(), AEdits.end(),
              [](const TEdit &A, const TEdit &B) { return A.Match.Start < B.Match.Start; });
    std::vector<std::pair<long, long>> positions;
    positions.reserve(AEdits.size());
    long position = 0;
    qsizetype offset = 0;
    const QString &text = AText.Text();
    for (const TEdit &edit : AEdits) {
        // Encodes only the gap since the previous match, then the match itself, so the text is
        // walked once. In UTF-8 "éaéa" with "a" matched at offsets 1 and 3 gives the positions 2
        // to 3 and 5 to 6.
        position += long(AText.Encode(text.mid(offset, edit.Match.Start - offset)).size());
        const long start = position;
        position += long(AText.Encode(text.mid(edit.Match.Start, edit.Match.Length)).size());
        positions.emplace_back(start, position);
        offset = edit.Match.End();
    }
    for (std::size_t i = AEdits.size(); i-- > 0;) {
        AText.ReplaceAt(positions[i].first, positions[i].second, AEdits[i].Replacement);
    }
}

} // namespace

TSynSearch::TSynSearch(QObject *AParent) : QObject(AParent)
{
    OnReplaceText = [this](QObject *ASender, const QString &ASearch, const QString &AReplace, int ALine, int AColumn,
                           TSynReplaceAction &AAction) {
        SynEditorReplaceText(ASender, ASearch, AReplace, ALine, AColumn, AAction);
    };
}

// FConfirmDialog is a unique pointer, and destroying it needs the complete dialog type, which is
// included here.
TSynSearch::~TSynSearch() = default;

void TSynSearch::ShowSearchReplaceDialog(QsciScintilla *ASynEditor, bool AReplace)
{
    std::unique_ptr<TfrmTextSearchDialog> dialog;
    // A second, non-owning pointer to the same dialog for the members that only the replace form
    // has; null for a plain search and not to be used after dialog is reset.
    TfrmTextReplaceDialog *replace = nullptr;
    if (AReplace) {
        auto made = std::make_unique<TfrmTextReplaceDialog>();
        replace = made.get();
        dialog = std::move(made);
    } else {
        dialog = std::make_unique<TfrmTextSearchDialog>();
    }
    TSynSearchOptions &options = SearchOptions;
    dialog->SetSearchBackwards(options.gbSearchBackwards);
    dialog->SetSearchCaseSensitive(options.gbSearchCaseSensitive);
    dialog->SetSearchFromCursor(options.gbSearchFromCaret);
    dialog->SetSearchInSelectionOnly(options.gbSearchSelectionOnly);
    dialog->SetSearchTextHistory(options.gsSearchTextHistory);
    dialog->SetSearchText(options.gsSearchText);
    if (replace != nullptr) {
        replace->SetReplaceTextHistory(options.gsReplaceTextHistory);
        replace->SetReplaceText(options.gsReplaceText);
    }
    dialog->SetSearchWholeWords(options.gbSearchWholeWords);
    // Any other result returns before SearchOptions is written, so a cancelled dialog changes no
    // option.
    if (dialog->ShowModal() != mrOk) {
        return;
    }
    options.gbSearchBackwards = dialog->SearchBackwards();
    options.gbSearchCaseSensitive = dialog->SearchCaseSensitive();
    options.gbSearchFromCaret = dialog->SearchFromCursor();
    options.gbSearchSelectionOnly = dialog->SearchInSelectionOnly();
    options.gbSearchWholeWords = dialog->SearchWholeWords();
    options.gbSearchRegex = dialog->SearchRegularExpression();
    options.gsSearchText = dialog->SearchText();
    options.gsSearchTextHistory = dialog->SearchTextHistory();
    if (replace != nullptr) {
        options.gsReplaceText = replace->ReplaceText();
        options.gsReplaceTextHistory = replace->ReplaceTextHistory();
    }
    dialog.reset();
    if (!options.gsSearchText.isEmpty()) {
        DoSearchReplaceText(ASynEditor, AReplace, options.gbSearchBackwards);
        // Later searches go on from the caret.
        options.gbSearchFromCaret = true;
    }
}

// Returns the number of matches visited, not of replacements made: one that was skipped, or at
// which the run was cancelled, counts too. A null editor gives 0.
int TSynSearch::DoSearchReplaceText(QsciScintilla *ASynEditor, bool AReplace, bool ABackwards)
{
    if (ASynEditor == nullptr) {
        return 0;
    }
    const TSynSearchOptions &options = SearchOptions;
    const TTextSearchEngine engine(options.gsSearchText,
                                   {options.gbSearchCaseSensitive, options.gbSearchWholeWords, options.gbSearchRegex});
    TEditorText text(*ASynEditor);
    const qsizetype selStart = text.SelectionStart();
    const qsizetype selEnd = text.SelectionEnd();
    // Limiting to the selection needs a non-empty one; otherwise the whole text is the scope. The
    // bounds are read once, because the run itself moves the selection.
    const bool inSelection = options.gbSearchSelectionOnly && selStart < selEnd;
    const qsizetype scopeStart = inSelection ? selStart : 0;
    qsizetype scopeEnd = inSelection ? selEnd : text.Text().size();
    const bool entireScope = !options.gbSearchFromCaret;
    // From the caret: past a selected match, so that repeating moves on.
    const bool pastSelection = selStart < selEnd && !inSelection;
    // With an earlier match selected from 10 to 13, a forward search starts at 13 and a backward
    // one at 10. A search of the entire scope starts at its edge instead.
    const qsizetype forwardFrom = entireScope ? scopeStart : (pastSelection ? selEnd : text.Caret());
    const qsizetype backwardFrom = entireScope ? scopeEnd + 1 : (pastSelection ? selStart : text.Caret());

    int found = 0;
    if (!AReplace) {
        TSearchMatch match;
        if (ABackwards) {
            match = engine.FindPrev(text.Text(), backwardFrom, scopeStart, scopeEnd);
        } else {
            match = engine.FindNext(text.Text(), forwardFrom, scopeStart, scopeEnd);
            // An empty match right at the caret, as a regular expression can give, would hold a
            // repeated search in place, so the search goes on behind it.
            if (match.Found() && match.Length == 0 && match.Start == forwardFrom && !entireScope) {
                match = engine.FindNext(text.Text(), TTextSearchEngine::ContinueAfter(text.Text(), match), scopeStart,
                                        scopeEnd);
            }
        }
        if (match.Found()) {
            found = 1;
            if (ABackwards) {
                // The caret goes to the end of the match that faces the search direction, here its
                // start.
                text.Select(match.End(), match.Start);
            } else {
                text.Select(match.Start, match.End());
            }
        }
    } else {
        ASynEditor->beginUndoAction();
        // Closes the undo action however the block is left, so the whole run is undone in one
        // step.
        struct TUndoGroup {
            QsciScintilla *Editor;
            ~TUndoGroup() { Editor->endUndoAction(); }
        } undoGroup{ASynEditor};
        qsizetype position = ABackwards ? backwardFrom : forwardFrom;
        // Captures by reference, so each call sees the reloaded text and the adjusted scopeEnd.
        const auto next = [&](qsizetype AFrom) {
            return ABackwards ? engine.FindPrev(text.Text(), AFrom, scopeStart, scopeEnd)
                              : engine.FindNext(text.Text(), AFrom, scopeStart, scopeEnd);
        };
        for (TSearchMatch match = next(position); match.Found(); match = next(position)) {
            ++found;
            text.Select(match.Start, match.End());
            const long start = text.ToPosition(match.Start);
            const int line = int(ASynEditor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start));
            // A column in bytes, not characters. SynEditorReplaceText adds it to the start of the
            // line again: a line at 40 and a match at 47 give 7.
            const int column =
                int(start - ASynEditor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line));
            const QString replacement = engine.Replacement(text.Text(), match, options.gsReplaceText);
            // A handler that sets no action therefore ends the run.
            TSynReplaceAction action = TSynReplaceAction::raCancel;
            OnReplaceText(ASynEditor, text.Text().mid(match.Start, match.Length), replacement, line, column, action);
            if (action == TSynReplaceAction::raCancel) {
                break;
            }
            if (action == TSynReplaceAction::raSkip) {
                position = ABackwards ? match.Start : TTextSearchEngine::ContinueAfter(text.Text(), match);
                continue;
            }
            if (action == TSynReplaceAction::raReplace) {
                ApplyEdits(text, {{match, replacement}});
                text.Reload();
                // Moves the end of the scope with the text: replacing 3 characters by 5 turns 100
                // into 102.
                scopeEnd += replacement.size() - match.Length;
                // Going forward, the search resumes behind the inserted text. Otherwise replacing
                // "a" by "aa" would keep finding its own result.
                position = ABackwards ? match.Start : match.Start + replacement.size();
                // After an empty match the same spot would match again behind the replacement: one
                // at 4 replaced by "ab" leads to 6, from where the search has to step on.
                if (!ABackwards && match.Length == 0) {
                    position = TTextSearchEngine::ContinueAfter(text.Text(), {position, 0});
                }
                text.Select(match.Start + replacement.size(), match.Start + replacement.size());
                continue;
            }
            // Replace all: this match and every later one, without asking.
            std::vector<TEdit> edits{{match, replacement}};
            // The edits are only collected here, so the text stays unchanged and the offsets of
            // all matches refer to the same copy. The body sets the next match itself, because an
            // overlapping one is passed over differently.
            for (TSearchMatch more =
                     next(ABackwards ? match.Start : TTextSearchEngine::ContinueAfter(text.Text(), match));
                 more.Found();) {
                const TEdit &last = edits.back();
                // With the last match starting at 5, one from 3 to 6 is dropped and not counted,
                // while one from 3 to 5 is kept. ApplyEdits needs this, as it cannot handle
                // overlaps.
                if (ABackwards && more.End() > last.Match.Start) {
                    // Overlaps the match after it, already replaced.
                    more = next(more.Start);
                    continue;
                }
                ++found;
                edits.push_back({more, engine.Replacement(text.Text(), more, options.gsReplaceText)});
                more = next(ABackwards ? more.Start : TTextSearchEngine::ContinueAfter(text.Text(), more));
            }
            ApplyEdits(text, std::move(edits));
            text.Reload();
            break;
        }
    }
    FConfirmDialog.reset();
    if (found == 0) {
        QApplication::beep();
        MessageDlg(QStringLiteral("Text not found"), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        text.Reload();
        const qsizetype start = text.SelectionStart();
        const qsizetype end = text.SelectionEnd();
        // Collapses the selection to the side the search was heading for, so nothing stays
        // selected after a failed search.
        const qsizetype at = ABackwards ? start : end;
        text.Select(at, at);
    }
    return found;
}

void TSynSearch::SynEditorReplaceText(QObject *ASender, const QString &ASearch, const QString &AReplace, int ALine,
                                      int AColumn, TSynReplaceAction &AAction)
{
    // Replacing a text by itself would change nothing, so the match is passed over without a
    // question.
    if (ASearch == AReplace) {
        AAction = TSynReplaceAction::raSkip;
        return;
    }
    auto *editor = qobject_cast<QsciScintilla *>(ASender);
    QRect editorRect;
    int x = 0;
    int y1 = 0;
    int y2 = 0;
    if (editor != nullptr) {
        QWidget *viewport = editor->viewport();
        editorRect = QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
        const long position =
            editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)ALine) + AColumn;
        // Scintilla gives the point relative to the text area, while PrepareShow expects screen
        // coordinates like those of editorRect.
        const QPoint at = viewport->mapToGlobal(
            QPoint(int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position)),
                   int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position))));
        x = at.x();
        y1 = at.y();
        // The bottom of the matched line: a top of 400 and a line height of 18 give 418, so the
        // dialog can be placed clear of the line.
        y2 = y1 + int(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, (unsigned long)ALine));
    }
    if (!FConfirmDialog) {
        FConfirmDialog = std::make_unique<TConfirmReplaceDialog>();
    }
    FConfirmDialog->PrepareShow(editorRect, x, y1, y2, ASearch);
    switch (FConfirmDialog->ShowModal()) {
    case mrYes:
        AAction = TSynReplaceAction::raReplace;
        break;
    case mrNo:
        AAction = TSynReplaceAction::raSkip;
        break;
    case mrYesToAll:
        AAction = TSynReplaceAction::raReplaceAll;
        break;
    // Any result other than the three above, such as that of closing the window, stops the run.
    default:
        AAction = TSynReplaceAction::raCancel;
        break;
    }
}

TSynSearch *SynSearch()
{
    return TheSynSearch;
}

// Only stores the pointer: the object set before is not deleted, and SynSearch returns null until
// a value has been set.
void SetSynSearch(TSynSearch *AValue)
{
    TheSynSearch = AValue;
}
