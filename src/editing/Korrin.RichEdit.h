// SPDX-License-Identifier: GPL-3.0-or-later
// The text area of the text editor: a plain-text editor on the themed editor
// control that keeps every byte of its text, NUL characters, bytes that are no
// valid UTF-8 (shown marked) and each line's own ending (CR LF, LF or CR)
// included, types new lines with the ending the text uses, reports the caret's
// column in characters (a surrogate pair or a combined character is one), and
// underlines web and mail links in the lines shown; a left click on one opens
// it (http, https and mailto only, never other schemes). In large-text mode a
// key costs the same on a text of any size. Owned by its form; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/controls/Korrin.SynMemo.DX.h"
#include "ui/grid/DBGridLinks.h"

#include <QPoint>
#include <QString>

#include <vector>

class TKorrinRichEdit : public TSynMemoDX {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TKorrinRichEdit(QWidget *AParent = nullptr);

    // The whole text, exactly as set or typed; a byte that is no valid UTF-8 in
    // the form the data layer keeps it (Utf8Bytes).
    QString Text() const;
    // Replaces the text (also in a read-only editor), which the undo history forgets.
    void SetText(const QString &AValue);
    // The text as the bytes the control holds.
    QByteArray TextBytes() const;
    // Replaces the text by exactly these bytes, valid UTF-8 or not (also in a
    // read-only editor); the undo history forgets, and the text counts as unmodified.
    void SetTextBytes(const QByteArray &ABytes);
    // Replaces the whole text as one edit the user can undo.
    void ReplaceText(const QString &AValue);
    // Whether the text was changed since it was set (even if changed back).
    bool IsModified() const;
    // Whether the text is exactly ABytes; compares without moving the text around.
    bool SameBytes(const QByteArray &ABytes) const;
    qint64 Length() const;
    // The text's characters as RichEdits::CharCount counts them; in large-text
    // mode kept up to date from each change rather than counted anew.
    qint64 CharCount() const;
    // Large-text mode, switched on before a text is set: each change is seen
    // before it is made and the character count follows it by counting only the
    // lines around it; OnChange comes once per turn of the event loop, after the
    // changes; the editor control's own change notices, and its accessibility
    // interface (both count the text from its start on every key), are off.
    void EnableLargeTextMode();
    bool LargeTextMode() const { return FLargeText; }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool AValue) { setReadOnly(AValue); }
    // Wraps lines at blanks; a word longer than the line stays whole.
    bool WordWrap() const { return wrapMode() != QsciScintilla::WrapNone; }
    void SetWordWrap(bool AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    // The caret's column in characters (X) and its line (Y), both from 0.
    QPoint CharCaretPos() const;
    // Opens links; tests replace its Open hook so that nothing is launched.
    TLinkOpener &LinkOpener() { return FLinkOpener; }

    // The links underlined in the lines shown, as UTF-16 ranges of Text (for tests).
    struct TLinkRange {
        int Start;
        int Length;
    };
    std::vector<TLinkRange> ShownLinks() const;
    // Opens the link at a byte position of the document; true when one was opened.
    bool OpenLinkAt(int APosition);

private:
    struct TByteLink {
        int Start;
        int End;
        QString Text;
    };
    // The links of one document line, as byte ranges of the document.
    std::vector<TByteLink> LineLinks(int ALine) const;
    void MarkShownLinks();
    void TextChanged();
    QByteArray Bytes(int AStart, int AEnd) const;
    // A change about to be made (large-text mode): the count loses the lines it touches.
    void ChangeComing(int APosition, int AType, int ALength);
    // Adds the lines the last change touched, as they are now.
    void SettleCount() const;
    qint64 CountRange(long AStart, long AEnd) const;
    const char *RangePointer(long AStart, long ALength) const;
    // Grapheme boundaries no edit at APosition can move: before it and after it.
    long BoundaryBefore(long APosition) const;
    long BoundaryAfter(long APosition) const;
    void EolModeFor(const QString &AKind);

    TKorrinNotifyEvent FOnChange;
    TLinkOpener FLinkOpener;
    int FLinkIndicator = -1;
    // What the link marks were made for: first and last line shown, and the text's version.
    int FMarkedFirst = -1;
    int FMarkedLast = -1;
    quint64 FMarkedVersion = 0;
    quint64 FVersion = 1;
    bool FLargeText = false;
    bool FLoading = false;
    bool FChangePending = false;
    // The character count and, while a change is not counted yet, the range its lines now take.
    mutable qint64 FCharCount = 0;
    mutable bool FCountPending = false;
    long FPendingStart = 0;
    long FPendingEnd = 0;
};

namespace RichEdits {

// Characters counted as the user sees them: a surrogate pair or a base with
// its combining marks is one.
int CharCount(QStringView AText);
// The same for UTF-8 bytes (a byte of no valid sequence is one character), at
// the speed of a scan over ASCII stretches.
qint64 CharCount(const char *AData, qsizetype ASize);
// Turns off what makes a key in the editor control cost time in proportion to
// the text before the caret: its notices after each change and its
// accessibility interface, which count the text from its start. The control
// then tells a change only before it is made (SCN_MODIFIED with
// SC_MOD_BEFOREINSERT or SC_MOD_BEFOREDELETE) and textChanged no longer fires;
// screen readers see a plain editable text.
void QuietChangeNotices(QsciScintillaBase &AEditor);
// Copies the editor's text into AInto, reusing AInto's memory where nothing
// else shares it, and without moving the text around inside the control.
void CopyText(const QsciScintillaBase &AEditor, QByteArray &AInto);

} // namespace RichEdits
