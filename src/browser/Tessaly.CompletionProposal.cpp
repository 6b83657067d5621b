// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.CompletionProposal.h"

#include "browser/CompletionPopup.h"
#include "browser/CompletionText.h"

#include "editing/Tessaly.AutoComplete.h"
#include "ui/controls/ControlEvents.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighterSQL.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Services.h"

#include <Qsci/qsciscintilla.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// Opens, narrows and closes a popup list of SQL completions for the attached Scintilla editors,
// and puts the chosen item in place of the word being typed. Ctrl+Space, or a timer started by
// typing, leads to Execute, which takes the statement around the caret, has Fill collect and sort
// the items, and places the popup. From then on the event filter sees the editor's keys first and
// caret moves go to UpdateFilter, until ClosePopup ends the list. FShown is the state they share:
// it is set while a list is open, and ClosePopup resets it.
std::unique_ptr<TCompletionProposal> &Instance()
{
    static std::unique_ptr<TCompletionProposal> instance;
    return instance;
}

// The item strings the list sorts by: group, category, name, then the text inserted.
QString SortKey(const TCompletionItem &AItem)
{
    // The group leads as text, which sorts like the number while groups have one digit. Because
    // the inserted text is part of the key, two items with the same name but different insertions
    // both stay in the list.
    return QString::number(AItem.Group) + AItem.Category + QStringLiteral("\\column{}\\style{+B}") + AItem.Display +
           QStringLiteral("\\style{-B}") + QChar(1) + AItem.Insert;
}

// An editor's lines; which of them start inside a comment or string its lexer
// keeps as the line states when it is our SQL highlighter's, and the lines are
// styled through the caret's first. Any other editor is scanned from its start.
class TEditorDocument : public CompletionText::IDocument {
public:
    TEditorDocument(QsciScintilla &AEditor, int ACaretLine, CompletionText::TStatementScanner &AScanner)
        : FEditor(AEditor)
    {
        const auto *lexer = dynamic_cast<const THighlighterLexer *>(AEditor.lexer());
        FLineStates = lexer != nullptr && qobject_cast<TKorrinSynSQLSyn *>(lexer->Highlighter()) != nullptr;
        if (FLineStates) {
            // The target is the start of the caret's line, so styling runs to the end of the line
            // before it, whose state is the last one needed to know how the caret's line begins.
            const long target = AEditor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, ACaretLine);
            const long styled = AEditor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
            if (styled < target) {
                AEditor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, styled, target);
            }
            return;
        }
        int range = 0;
        for (int line = 0; line <= ACaretLine && line < LineCount(); ++line) {
            FRanges.push_back(range);
            range = AScanner.RangeAfter(Line(line), range);
        }
    }

    int LineCount() const override { return FEditor.lines(); }
    QString Line(int ALine) const override { return FEditor.text(ALine); }
    int RangeAtLineStart(int ALine) const override
    {
        if (ALine <= 0) {
            return 0;
        }
        if (FLineStates) {
            return int(FEditor.SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, ALine - 1));
        }
        // Lines after the caret's were not scanned and count as range 0.
        return std::size_t(ALine) < FRanges.size() ? FRanges[std::size_t(ALine)] : 0;
    }

private:
    QsciScintilla &FEditor;
    bool FLineStates = false;
    std::vector<int> FRanges;
};

bool IsTriggerKey(const QKeyEvent &AEvent)
{
    // Keys such as the arrows carry no text and fail the size test. Backspace may carry a control
    // character, which then fails the letter test below.
    const QString text = AEvent.text();
    if (text.size() != 1 || (AEvent.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
    const QChar c = text.at(0);
    return c.isLetterOrNumber() || c == u'_' || c == u'.';
}

bool IsCtrlSpace(const QKeyEvent &AEvent)
{
    // The keypad flag is masked out before the comparison; a further modifier such as Shift makes
    // it fail.
    return AEvent.key() == Qt::Key_Space &&
           (AEvent.modifiers() & ~Qt::KeypadModifier) == Qt::KeyboardModifiers(Qt::ControlModifier);
}

// Characters that end a word: typed while the list is open, they take its
// choice first. "." and the quotes are no end: a name goes on after them.
bool IsEndChar(const QKeyEvent &AEvent)
{
    const QString text = AEvent.text();
    return text.size() == 1 && QStringLiteral(" (),;").contains(text.at(0)) &&
           !(AEvent.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// The ICompletionList service over the process-wide list and code templates.
class TCompletionListService : public ICompletionList {
public:
    void SetProviders(const TProviders &AProviders) override { GetCompletionProposal()->SetProviders(AProviders); }
    void SetEnabled(bool AValue) override { GetCompletionProposal()->SetEnabled(AValue); }
    void SetAutoInvoke(bool AValue) override { GetCompletionProposal()->SetAutoInvoke(AValue); }
    void SetTimerInterval(int AValue) override { GetCompletionProposal()->SetTimerInterval(AValue); }
    void SetTemplatesEnabled(bool AValue) override { GetAutoComplete()->SetEnabled(AValue); }
    void SetTemplates(const QString &AValue) override { GetAutoComplete()->SetText(AValue); }
};

class TCompletionListFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TCompletionListService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TCompletionListService, ICompletionList>(QStringLiteral("TCompletionListService"));
    }
};

} // namespace

// The popup's editor and where the word being replaced starts in it.
struct TCompletionProposal::TShown {
    QPointer<QsciScintilla> Editor;
    // The same editor, to know it while it is being destroyed.
    const QObject *Identity = nullptr;
    // A Scintilla position, which counts bytes and not characters. It stays right while the word
    // grows or shrinks, since those edits happen behind it.
    long WordStart = 0;
    int Line = 0;
};

TCompletionProposal::TCompletionProposal(QObject *AParent)
    : QObject(AParent), FScanner(std::make_unique<CompletionText::TStatementScanner>()), FTimer(new QTimer(this))
{
    FTimer->setSingleShot(true);
    FTimer->setInterval(FTimerInterval);
    connect(FTimer, &QTimer::timeout, this, &TCompletionProposal::TimerFired);
}

TCompletionProposal::~TCompletionProposal()
{
    // The pointers clear themselves when their editor goes, so an entry may be null here.
    for (const QPointer<QObject> &editor : std::as_const(FEditors)) {
        if (editor) {
            editor->removeEventFilter(this);
        }
    }
}

void TCompletionProposal::SetEnabled(bool AValue)
{
    FEnabled = AValue;
    if (!AValue) {
        // Stopping the timer keeps a pause that is already running from trying to open the list.
        FTimer->stop();
        ClosePopup();
    }
}

void TCompletionProposal::SetAutoInvoke(bool AValue)
{
    FAutoInvoke = AValue;
    if (!AValue) {
        // Cancels a pending automatic opening but leaves a list that is already open alone.
        FTimer->stop();
    }
}

void TCompletionProposal::SetTimerInterval(int AValue)
{
    // Negative values become 0, which makes the timer fire as soon as the event loop is free.
    FTimerInterval = std::max(0, AValue);
    FTimer->setInterval(FTimerInterval);
}

void TCompletionProposal::SetProviders(const TProviders &AProviders)
{
    FProviders = AProviders;
}

TCompletionItems TCompletionProposal::Fill(const QString &ABefore, const QString &AAfter, const QString &ACurrentInput)
{
    if (!FEnabled) {
        return {};
    }
    FSQLBefore = ABefore;
    FSQLAfter = AAfter;
    FCurrentInput = ACurrentInput;
    std::vector<TCompletionItem> items;
    try {
        TCompletionContext context;
        // FCurrentInput goes in by non-const reference, so ComputeContext may change it. The code
        // after this, and Execute when it filters and finds the word's start, therefore reads the
        // field and not the argument.
        ComputeContext(FSQLBefore, FCurrentInput, context);
        // The bit's index is the numeric value of a TSQLTokenType, hence the cast back.
        for (std::size_t kind = 0; kind < context.size(); ++kind) {
            if (context.test(kind)) {
                AddItems(TSQLTokenType(kind), FSQLBefore, FSQLAfter, FCurrentInput, items);
            }
        }
    } catch (const std::exception &) {
        // What failed to read leaves no list; the editor goes on as it was.
        return {};
    }
    // Keys are built once and sorted with their item's index, so comparisons need not rebuild
    // strings and the items themselves stay where they are.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys.emplace_back(SortKey(items[i]), i);
    }
    // The sort must be stable and ignore case just as the duplicate test below does: equal keys
    // then lie side by side, and the item collected first is the one kept.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &A, const auto &B) { return A.first.compare(B.first, Qt::CaseInsensitive) < 0; });
    TCompletionItems result;
    result.reserve(qsizetype(keys.size()));
    // Points into keys, which must not change during the loop.
    const QString *previous = nullptr;
    for (const auto &[key, index] : keys) {
        if (previous != nullptr && previous->compare(key, Qt::CaseInsensitive) == 0) {
            continue;
        }
        previous = &key;
        result.append(items[index]);
    }
    return result;
}

void TCompletionProposal::AddEditor(QsciScintilla *AEditor)
{
    // A second attachment would connect the signals twice, so it is ignored.
    if (AEditor == nullptr || HasEditor(AEditor)) {
        return;
    }
    FEditors.append(static_cast<QObject *>(AEditor));
    AEditor->installEventFilter(this);
    connect(AEditor, &QObject::destroyed, this, &TCompletionProposal::EditorDestroyed);
    // Covers caret moves that do not come from a key, such as a mouse click. The lambda may hold
    // the raw pointer because the connection ends with the editor.
    connect(AEditor, &QsciScintilla::cursorPositionChanged, this, [this, AEditor] {
        if (FShown && FShown->Editor == AEditor) {
            UpdateFilter();
        }
    });
}

void TCompletionProposal::RemoveEditor(QsciScintilla *AEditor)
{
    if (AEditor == nullptr || !HasEditor(AEditor)) {
        return;
    }
    if (FShown && FShown->Editor == AEditor) {
        ClosePopup();
    }
    FEditors.removeAll(static_cast<QObject *>(AEditor));
    AEditor->removeEventFilter(this);
    // Drops both connections made in AddEditor, the destroyed one and the caret one.
    disconnect(AEditor, nullptr, this, nullptr);
}

bool TCompletionProposal::HasEditor(QsciScintilla *AEditor) const
{
    return std::any_of(FEditors.cbegin(), FEditors.cend(),
                       [AEditor](const QPointer<QObject> &AItem) { return AItem == static_cast<QObject *>(AEditor); });
}

void TCompletionProposal::EditorDestroyed(QObject *AEditor)
{
    // Qt clears the QPointers to an object before it emits destroyed, so the dying editor's entry
    // is normally found as a null one. AEditor may be compared here but not used as an editor.
    FEditors.removeIf([AEditor](const QPointer<QObject> &AItem) { return AItem.isNull() || AItem == AEditor; });
    if (FShown && (FShown->Editor.isNull() || FShown->Identity == AEditor)) {
        ClosePopup();
    }
}

TCompletionPopup *TCompletionProposal::Popup() const
{
    return FShown && FPopup && FPopup->isVisible() ? FPopup.get() : nullptr;
}

bool TCompletionProposal::Execute(QsciScintilla *AEditor)
{
    // Whatever was open goes first, so each return of false below leaves no list on screen and
    // FShown empty.
    ClosePopup();
    FTimer->stop();
    if (AEditor == nullptr || !FEnabled) {
        return false;
    }
    const long caret = AEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int line = int(AEditor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret));
    // The scanner wants a column in characters, while caret is a byte position; the two differ as
    // soon as the line holds non-ASCII text.
    const int index = int(SynMemo::LineBeforeCaret(*AEditor).size());
    const TEditorDocument document(*AEditor, line, *FScanner);
    const CompletionText::TStatementText statement = FScanner->StatementAround(document, line, index);
    const TCompletionItems items =
        Fill(statement.Before, statement.After, CompletionText::CurrentInput(statement.Before));
    if (items.isEmpty()) {
        return false;
    }
    if (!FPopup) {
        // Made on the first list that has items, then reused; ClosePopup merely hides it.
        FPopup = std::make_unique<TCompletionPopup>();
        FPopup->SetOnAccept(
            [this] { ControlEvents::Guarded(this, "the completion list's choice", [this] { Accept(); }); });
    }
    FPopup->SetColors(TCompletionColors::Current());
    FPopup->SetItems(items);
    if (FPopup->Filter(FCurrentInput) == 0) {
        return false;
    }
    FShown = std::make_unique<TShown>();
    FShown->Editor = AEditor;
    FShown->Identity = AEditor;
    // PositionLength turns the word into the units of caret. With the caret at 57 and "cus" typed,
    // the word starts at 54.
    FShown->WordStart = caret - SynMemo::PositionLength(*AEditor, FCurrentInput);
    FShown->Line = line;
    // Place reads FShown and the popup's height, so it comes after both are set up, and before
    // show so that the popup does not appear elsewhere first.
    Place();
    // A tool-tip window: above the editor's window without taking the focus.
    FPopup->show();
    return true;
}

void TCompletionProposal::Place()
{
    QsciScintilla &editor = *FShown->Editor;
    const int x = int(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, FShown->WordStart));
    const int y = int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, FShown->WordStart));
    const int lineHeight = int(editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, FShown->Line));
    QPoint below = editor.viewport()->mapToGlobal(QPoint(x, y + lineHeight));
    // Above the line when the screen ends below it, and never past its right edge.
    if (const QScreen *screen = QGuiApplication::screenAt(below)) {
        const QRect area = screen->availableGeometry();
        const int above = editor.viewport()->mapToGlobal(QPoint(x, y)).y() - FPopup->height();
        // With a screen from 0 to 1079, a line at y 1000 of height 20 and a popup 240 high, 1020 +
        // 240 passes the bottom, so the popup goes to 760. Where there is no room above either, it
        // stays below.
        if (below.y() + FPopup->height() > area.bottom() && above >= area.top()) {
            below.setY(above);
        }
        // The left edge is applied last and wins when the popup is wider than the screen.
        below.setX(std::max(area.left(), std::min(below.x(), area.right() - FPopup->width())));
    }
    FPopup->move(below);
}

void TCompletionProposal::UpdateFilter()
{
    QsciScintilla *editor = FShown ? FShown->Editor.data() : nullptr;
    if (editor == nullptr) {
        ClosePopup();
        return;
    }
    const long caret = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int line = int(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret));
    if (line != FShown->Line || caret < FShown->WordStart) {
        ClosePopup();
        return;
    }
    const QString lineBefore = SynMemo::LineBeforeCaret(*editor);
    const QString input = CompletionText::CurrentInput(lineBefore);
    // The caret left the word the list was opened for.
    if (caret - SynMemo::PositionLength(*editor, input) != FShown->WordStart) {
        ClosePopup();
        return;
    }
    if (FPopup->Filter(input) == 0) {
        ClosePopup();
    }
}

void TCompletionProposal::Accept()
{
    QsciScintilla *editor = FShown ? FShown->Editor.data() : nullptr;
    if (editor == nullptr || FPopup->ItemIndex() < 0) {
        ClosePopup();
        return;
    }
    // The text and the start are copied before ClosePopup, which destroys FShown. Closing before
    // the edit also keeps the caret moves it causes from reaching UpdateFilter.
    const QString insert = FPopup->Item(FPopup->ItemIndex()).Insert;
    const long wordStart = FShown->WordStart;
    ClosePopup();
    // The caret is read now and not taken from the opening, as the word may have grown since. In
    // "SELECT cus" positions 7 to 10 are replaced, and the undo action makes that one step.
    const long caret = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    editor->beginUndoAction();
    editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, wordStart, caret);
    editor->replaceSelectedText(insert);
    editor->endUndoAction();
}

void TCompletionProposal::ClosePopup()
{
    FShown.reset();
    if (FPopup) {
        FPopup->hide();
    }
}

void TCompletionProposal::StartTimer(QsciScintilla *AEditor)
{
    FTimerEditor = AEditor;
    // Starting a running timer restarts it, so each further trigger key pushes the opening back by
    // a full interval.
    FTimer->start();
}

void TCompletionProposal::TimerFired()
{
    QsciScintilla *editor = FTimerEditor.data();
    FTimerEditor.clear();
    // Settings, visibility and the popup are tested again because they may have changed during the
    // pause.
    if (editor != nullptr && FEnabled && FAutoInvoke && editor->isVisible() && !Popup()) {
        ControlEvents::Guarded(this, "the completion list's pause", [&] { Execute(editor); });
    }
}

bool TCompletionProposal::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Nothing a key starts may travel on into Qt.
    bool handled = false;
    ControlEvents::Guarded(this, "a key of the completion list",
                           [&] { handled = FilterEditorEvent(AWatched, AEvent); });
    return handled;
}

bool TCompletionProposal::FilterEditorEvent(QObject *AWatched, QEvent *AEvent)
{
    auto *editor = qobject_cast<QsciScintilla *>(AWatched);
    if (editor == nullptr) {
        return false;
    }
    const bool shownHere = FShown && FShown->Editor == editor && Popup() != nullptr;
    switch (AEvent->type()) {
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // The keys are the list's while it is open, and Ctrl+Space is the editor's.
        if (IsCtrlSpace(*key) || (shownHere && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return ||
                                                key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab))) {
            // Accepting a ShortcutOverride tells Qt to deliver the key as a normal KeyPress,
            // handled below, instead of firing a shortcut bound to it.
            key->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if (IsCtrlSpace(*key)) {
            Execute(editor);
            // Consumed even when no list opened, so that no space is typed.
            return true;
        }
        if (!shownHere) {
            if (FEnabled && FAutoInvoke && IsTriggerKey(*key)) {
                StartTimer(editor);
            } else {
                // Any other key, such as an arrow or Enter, ends the pause, so the list does not
                // open at a place the user has moved on from.
                FTimer->stop();
            }
            return false;
        }
        switch (key->key()) {
        case Qt::Key_Escape:
            ClosePopup();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            Accept();
            return true;
        case Qt::Key_Up:
            FPopup->MoveSelection(-1);
            return true;
        case Qt::Key_Down:
            FPopup->MoveSelection(1);
            return true;
        case Qt::Key_PageUp:
            FPopup->MoveSelection(-FPopup->LinesInWindow());
            return true;
        case Qt::Key_PageDown:
            FPopup->MoveSelection(FPopup->LinesInWindow());
            return true;
        default:
            break;
        }
        if (IsEndChar(*key)) {
            const QString typed = key->text();
            // Worked out before Accept closes the list. If "count(" is inserted and "(" was typed,
            // the key is swallowed; after "customers" a typed space goes on to the editor and
            // follows the name.
            const bool swallow = FPopup->ItemIndex() >= 0 && FPopup->Item(FPopup->ItemIndex()).Insert.endsWith(typed);
            Accept();
            // A function's "(" is in what was inserted already.
            return swallow;
        }
        // The editor takes the key now, so the list follows before the next
        // key comes (the editor tells of caret moves only when it repaints).
        static_cast<QObject *>(editor)->event(AEvent);
        UpdateFilter();
        return true;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        // The popup takes no focus, so a FocusOut means that the user went elsewhere.
        FTimer->stop();
        if (shownHere) {
            ClosePopup();
        }
        return false;
    default:
        return false;
    }
}

TCompletionProposal *GetCompletionProposal()
{
    if (!Instance()) {
        Instance() = std::make_unique<TCompletionProposal>();
    }
    return Instance().get();
}

void FreeCompletionProposal()
{
    Instance().reset();
}

bool CompletionProposal::Matches(const TCompletionItem &AItem, const QString &AInput)
{
    // Returns a view into the caller's string, so it must be given strings that outlive the
    // result. One opening quote is dropped on both sides: "[cu" finds customers, and "cu" finds
    // [customers]. An empty word matches every item.
    const auto bare = [](const QString &AText) {
        QStringView text(AText);
        if (!text.isEmpty() && (text.front() == u'[' || text.front() == u'"' || text.front() == u'`')) {
            text = text.mid(1);
        }
        return text;
    };
    const QStringView input = bare(AInput);
    return bare(AItem.Display).startsWith(input, Qt::CaseInsensitive) ||
           bare(AItem.Insert).startsWith(input, Qt::CaseInsensitive);
}

void CompletionProposal::RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TCompletionListFactory>());
}

void CompletionProposal::DoneServices()
{
    // The instance sits in a function's static and would otherwise last until the process exits. A
    // later call to GetCompletionProposal would make a new one.
    FreeCompletionProposal();
    FreeAutoComplete();
}
