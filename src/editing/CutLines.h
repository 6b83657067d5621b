// SPDX-License-Identifier: GPL-3.0-or-later
// A value with a line too long for the editor control to type in at speed (it
// lays a changed line out whole), shown with each such line cut into display
// lines. Keeps the value, the text shown and where each display line stands in
// the value, so the caret is told and a selection copied in the value's own
// terms: the breaks the display adds are never part of either. The text and
// JSON editors use it. Main thread.
#pragma once

#include <Qsci/qsciscintillabase.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QDropEvent>
#include <QMimeData>
#include <QPoint>

#include <functional>
#include <vector>

class TCutLines {
public:
    // A line longer than this many bytes costs the editor control more than a
    // key's time on each change. Tests lower it.
    static qsizetype Limit();
    static void SetLimit(qsizetype ABytes);
    // Whether AText has a line longer than the limit.
    static bool Needed(QByteArrayView AText);
    // The length in bytes of the text's longest line.
    static qsizetype LongestLine(QByteArrayView AText);

    // Cuts every line of AValue longer than the limit into display lines of about
    // 80 bytes, at character boundaries.
    void Build(const QByteArray &AValue);
    void Clear();
    bool Empty() const { return FDisplayLineOf.empty(); }

    const QByteArray &Value() const { return FValue; }
    const QByteArray &Display() const { return FDisplay; }
    // The value's characters (RichEdits::CharCount).
    qint64 CharCount() const { return FCharCount; }
    // The value's line (Y) and column in characters (X), from 0, of a column of a display line.
    QPoint ValueCaret(int ADisplayLine, qint64 AColumn) const;
    // The value's bytes between two byte positions of the display.
    QByteArray ValueBytes(qsizetype ADisplayStart, qsizetype ADisplayEnd) const;

private:
    // The value's position of a display position.
    qsizetype ValuePosition(qsizetype ADisplayPosition) const;

    QByteArray FValue;
    QByteArray FDisplay;
    // For each display line, the value's line it shows and the characters of that line before it.
    std::vector<int> FDisplayLineOf;
    std::vector<qint64> FDisplayColumnOf;
    // The display positions of the breaks the display adds, ascending.
    std::vector<qsizetype> FAddedBreaks;
    qint64 FCharCount = 0;
};

namespace CutLines {

// What a copy of an editor's selection puts on the clipboard: ABytes as they
// are under UTF-8 text (a byte of no valid sequence kept), and their text.
void PutBytes(QMimeData &AMime, const QByteArray &ABytes);
// The bytes a paste or drop of ABytes over [AStart, AEnd) of AText makes.
QByteArray Replaced(const QByteArray &AText, qsizetype AStart, qsizetype AEnd, const QByteArray &ABytes);
// The editor control's text, as the bytes it holds.
QByteArray TextBytes(const QsciScintillaBase &AEditor);
// Replaces the control's text by exactly ABytes, NULs and bytes of no valid
// UTF-8 included (also in a read-only control); the undo history forgets.
void SetTextBytes(QsciScintillaBase &AEditor, const QByteArray &ABytes);
// Whether ABytes put over [AStart, AEnd) of the control's text makes a line longer than the limit.
bool MakesLongLine(const QsciScintillaBase &AEditor, const QByteArray &ABytes, long AStart, long AEnd);

} // namespace CutLines

// An editor control whose copies take the value's bytes: those of the cut
// view it shows when it shows one (never the breaks the display adds), else its
// own. Text pasted or dropped into it goes to OnInsert first, which may take it
// (true) so that none of it reaches the control: a long line is better shown cut.
template <class TEditor> class TCutLineEditor : public TEditor {
public:
    // Takes the text a paste or drop would put over [AStart, AEnd) of the control's bytes.
    using TInsertHandler = std::function<bool(const QByteArray &ABytes, long AStart, long AEnd)>;

    using TEditor::TEditor;

    // The cut view shown, or nullptr while the control shows its own text.
    void SetCutLines(const TCutLines *ACut) { FCut = ACut; }
    void SetOnInsert(TInsertHandler AHandler) { FOnInsert = std::move(AHandler); }

protected:
    QMimeData *toMimeData(const QByteArray &AText, bool ARectangular) const override
    {
        if (ARectangular) {
            return TEditor::toMimeData(AText, ARectangular);
        }
        QByteArray bytes = AText;
        if (FCut != nullptr) {
            bytes = FCut->ValueBytes(qsizetype(this->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)),
                                     qsizetype(this->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)));
        }
        auto *mime = new QMimeData;
        CutLines::PutBytes(*mime, bytes);
        return mime;
    }
    QByteArray fromMimeData(const QMimeData *ASource, bool &ARectangular) const override
    {
        QByteArray bytes = TEditor::fromMimeData(ASource, ARectangular);
        if (!FOnInsert || ARectangular) {
            return bytes;
        }
        const long start = FDropAt >= 0 ? FDropAt : long(this->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
        const long end = FDropAt >= 0 ? FDropAt : long(this->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
        return FOnInsert(bytes, start, end) ? QByteArray() : bytes;
    }
    void dropEvent(QDropEvent *AEvent) override
    {
        const QPointF at = AEvent->position();
        FDropAt = long(this->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT, long(at.x()), long(at.y())));
        TEditor::dropEvent(AEvent);
        FDropAt = -1;
    }

private:
    const TCutLines *FCut = nullptr;
    TInsertHandler FOnInsert;
    // Where a drop puts its text while it is being dropped.
    long FDropAt = -1;
};
