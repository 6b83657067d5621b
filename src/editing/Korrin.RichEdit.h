// SPDX-License-Identifier: GPL-3.0-or-later
// The text area of the text editor: a plain-text editor on the themed editor
// control that keeps every character of its text, NUL characters and each
// line's own ending (CR LF, LF or CR) included, types new lines with the
// ending the text uses, reports the caret's column in characters (a surrogate
// pair or a combined character is one), and underlines web and mail links in
// the lines shown; a left click on one opens it (http, https and mailto only,
// never other schemes). Owned by its form; main thread.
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

    // The whole text, exactly as set or typed.
    QString Text() const;
    // Replaces the text (also in a read-only editor), which the undo history forgets.
    void SetText(const QString &AValue);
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

    TKorrinNotifyEvent FOnChange;
    TLinkOpener FLinkOpener;
    int FLinkIndicator = -1;
    // What the link marks were made for: first and last line shown, and the text's version.
    int FMarkedFirst = -1;
    int FMarkedLast = -1;
    quint64 FMarkedVersion = 0;
    quint64 FVersion = 1;
};

namespace RichEdits {

// Characters counted as the user sees them: a surrogate pair or a base with
// its combining marks is one.
int CharCount(QStringView AText);

} // namespace RichEdits
