// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.AutoComplete.h"

#include "shell/settings/Tessaly.BaseSettings.h"
#include "ui/controls/ControlEvents.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <Qsci/qsciscintilla.h>

#include <QEvent>
#include <QKeyEvent>
#include <QRegularExpression>

#include <memory>

namespace {

// Expansion walks back over these characters only, so a shortcut containing anything else, such as
// "a-b", can be parsed but never matches.
bool IsShortcutChar(QChar AChar)
{
    return AChar.isLetterOrNumber() || AChar == u'_';
}

// Exactly Ctrl: with Shift or Alt held as well it is another key. The keypad flag is masked out,
// as it says only where the key sits.
bool IsCtrlJ(const QKeyEvent &AEvent)
{
    return AEvent.key() == Qt::Key_J &&
           (AEvent.modifiers() & ~Qt::KeypadModifier) == Qt::KeyboardModifiers(Qt::ControlModifier);
}

// "[shortcut | description]": the shortcut is what stands before the first bar.
bool ReadHeader(const QString &ALine, QString &AShortcut, QString &ADescription)
{
    const QString line = ALine.trimmed();
    if (!line.startsWith(u'[') || !line.endsWith(u']')) {
        return false;
    }
    // For "[ab | cd]" the bar is at 4: mid(1, 3) gives "ab " and mid(5, 3) gives " cd", both then
    // trimmed. Further bars stay in the description.
    const qsizetype bar = line.indexOf(u'|');
    if (bar < 0) {
        return false;
    }
    AShortcut = line.mid(1, bar - 1).trimmed();
    ADescription = line.mid(bar + 1, line.size() - bar - 2).trimmed();
    // A header without a shortcut is refused, though both outputs are already written;
    // ParseTemplates hands in a fresh item for each line, so nothing carries over.
    return !AShortcut.isEmpty();
}

// Holds the one completer. It may be empty: GetAutoComplete fills it, FreeAutoComplete empties it,
// and a later GetAutoComplete makes a new one with no editors attached.
std::unique_ptr<TAutoComplete> &Instance()
{
    static std::unique_ptr<TAutoComplete> instance;
    return instance;
}

} // namespace

TAutoComplete::TAutoComplete(QObject *AParent) : QObject(AParent) {}

// Editors may outlive the completer, so the filter is taken off those still alive; a null entry is
// one already destroyed.
TAutoComplete::~TAutoComplete()
{
    for (const QPointer<QObject> &editor : std::as_const(FEditors)) {
        if (editor) {
            editor->removeEventFilter(this);
        }
    }
}

// FText is kept while disabled, so enabling again brings the same templates back through Rebuild.
void TAutoComplete::SetEnabled(bool AValue)
{
    FEnabled = AValue;
    Rebuild();
}

void TAutoComplete::SetText(const QString &AValue)
{
    FText = AValue;
    Rebuild();
}

void TAutoComplete::Rebuild()
{
    FTemplates = FEnabled ? ParseTemplates(FText) : QList<TTemplate>();
}

// A line is either a header, which closes the template before it, or text of the current template.
// Lines before the first header are dropped, and a text line that has the form of a header starts
// a new template.
QList<TAutoComplete::TTemplate> TAutoComplete::ParseTemplates(const QString &AText)
{
    // "\r\n" comes first in the pattern, so a Windows line end counts as one break and not as two
    // with an empty line between.
    static const QRegularExpression LineBreak(QStringLiteral("\r\n|\r|\n"));
    QList<TTemplate> templates;
    QStringList body;
    const auto finish = [&] {
        // The empty line before the next header separates; it is no part of the text.
        while (!body.isEmpty() && body.last().isEmpty()) {
            body.removeLast();
        }
        if (!templates.isEmpty()) {
            templates.last().Body = body.join(u'\n');
        }
        body.clear();
    };
    for (const QString &line : AText.split(LineBreak)) {
        TTemplate item;
        if (ReadHeader(line, item.Shortcut, item.Description)) {
            // Must run before the append: finish gives the collected body to the last template in
            // the list, which is still the previous one here.
            finish();
            templates.append(item);
        } else if (!templates.isEmpty()) {
            body.append(line);
        }
    }
    // No header follows the last template, so its body is stored here.
    finish();
    return templates;
}

// Takes the word that ends at the caret, looks it up and lays out its body. With "  sf" before the
// caret and the body "SELECT |\nFROM", Length is 2, Text is "SELECT \n  FROM" and Caret is 7.
bool TAutoComplete::Expansion(const QString &ALineBeforeCaret, TExpansion &AExpansion) const
{
    qsizetype start = ALineBeforeCaret.size();
    while (start > 0 && IsShortcutChar(ALineBeforeCaret.at(start - 1))) {
        --start;
    }
    const QString word = ALineBeforeCaret.mid(start);
    if (word.isEmpty()) {
        return false;
    }
    // The first match wins, so of two templates with the same shortcut the later one is never
    // reached.
    const auto found = std::find_if(FTemplates.cbegin(), FTemplates.cend(), [&](const TTemplate &ATemplate) {
        return ATemplate.Shortcut.compare(word, Qt::CaseInsensitive) == 0;
    });
    if (found == FTemplates.cend()) {
        return false;
    }
    // Later lines start where the shortcut did: what stood before it, as blanks
    // (tabs kept, so the columns agree).
    QString indent = ALineBeforeCaret.left(start);
    for (QChar &c : indent) {
        if (c != u'\t') {
            c = u' ';
        }
    }
    QStringList lines = found->Body.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty()) {
            lines[i].prepend(indent);
        }
    }
    QString text = lines.join(u'\n');
    // Searched after the indenting, so that Caret also counts the blanks put before later lines.
    // Without a mark the caret goes to the end of the text.
    const qsizetype mark = text.indexOf(u'|');
    AExpansion.Caret = int(mark < 0 ? text.size() : mark);
    if (mark >= 0) {
        text.remove(mark, 1);
    }
    AExpansion.Length = int(word.size());
    AExpansion.Text = text;
    return true;
}

// An editor is taken once; a second connection would call EditorDestroyed twice for it.
void TAutoComplete::AddEditor(QsciScintilla *AEditor)
{
    if (AEditor == nullptr || HasEditor(AEditor)) {
        return;
    }
    FEditors.append(static_cast<QObject *>(AEditor));
    AEditor->installEventFilter(this);
    connect(AEditor, &QObject::destroyed, this, &TAutoComplete::EditorDestroyed);
}

void TAutoComplete::RemoveEditor(QsciScintilla *AEditor)
{
    if (AEditor == nullptr || !HasEditor(AEditor)) {
        return;
    }
    FEditors.removeAll(static_cast<QObject *>(AEditor));
    AEditor->removeEventFilter(this);
    disconnect(AEditor, &QObject::destroyed, this, &TAutoComplete::EditorDestroyed);
}

bool TAutoComplete::HasEditor(QsciScintilla *AEditor) const
{
    return std::any_of(FEditors.cbegin(), FEditors.cend(),
                       [AEditor](const QPointer<QObject> &AItem) { return AItem == static_cast<QObject *>(AEditor); });
}

// Qt clears the QPointers to an object before it emits destroyed, so the entry is found by being
// null rather than by its address.
void TAutoComplete::EditorDestroyed(QObject *AEditor)
{
    FEditors.removeIf([AEditor](const QPointer<QObject> &AItem) { return AItem.isNull() || AItem == AEditor; });
}

bool TAutoComplete::Execute(QsciScintilla *AEditor)
{
    if (AEditor == nullptr || AEditor->isReadOnly()) {
        return false;
    }
    TExpansion expansion;
    if (!Expansion(SynMemo::LineBeforeCaret(*AEditor), expansion)) {
        return false;
    }
    QString eol;
    switch (AEditor->eolMode()) {
    case QsciScintilla::EolWindows:
        eol = QStringLiteral("\r\n");
        break;
    case QsciScintilla::EolMac:
        eol = QStringLiteral("\r");
        break;
    case QsciScintilla::EolUnix:
        eol = QStringLiteral("\n");
        break;
    }
    QString text = expansion.Text;
    // Cut while line ends are still one character, which is how Caret counts; both strings then
    // get the editor's own line ends. Under Windows "a\nb" grows from 3 to 4 characters, and the
    // caret must move with it.
    QString beforeCaret = text.left(expansion.Caret);
    text.replace(u'\n', eol);
    beforeCaret.replace(u'\n', eol);
    const long caret = AEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const QString lineBefore = SynMemo::LineBeforeCaret(*AEditor);
    // Scintilla positions count bytes, not characters, so the shortcut's length is converted
    // before it is subtracted from the caret.
    const long start = caret - SynMemo::PositionLength(*AEditor, lineBefore.right(expansion.Length));
    // Removing the shortcut and inserting the text form one group, so a single undo brings the
    // shortcut back.
    AEditor->beginUndoAction();
    AEditor->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, caret);
    AEditor->replaceSelectedText(text);
    AEditor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, start + SynMemo::PositionLength(*AEditor, beforeCaret));
    AEditor->endUndoAction();
    return true;
}

// Ctrl+J arrives twice: first as ShortcutOverride, where accepting it makes Qt deliver a normal
// key press instead of firing a shortcut, then as that KeyPress. The key press is consumed even
// when no template matches, so the editor never handles it itself.
bool TAutoComplete::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::ShortcutOverride) {
        return false;
    }
    auto *editor = qobject_cast<QsciScintilla *>(AWatched);
    if (editor == nullptr || !IsCtrlJ(*static_cast<QKeyEvent *>(AEvent))) {
        return false;
    }
    if (AEvent->type() == QEvent::ShortcutOverride) {
        // The key is the editor's, whatever the window binds to it.
        AEvent->accept();
        return true;
    }
    ControlEvents::Guarded(this, "the code templates' Ctrl+J", [&] { Execute(editor); });
    return true;
}

TAutoComplete *GetAutoComplete()
{
    if (!Instance()) {
        Instance() = std::make_unique<TAutoComplete>();
        // Enabled is true by default, so this parses the built-in templates at once.
        Instance()->SetText(TTessalyBaseSettings::DefaultCodeTemplates());
    }
    return Instance().get();
}

void FreeAutoComplete()
{
    Instance().reset();
}
