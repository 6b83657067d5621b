// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.RichEdit.h"

#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "ui/controls/ControlEvents.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// Lines longer than this are not searched for links: the search runs at every scroll.
constexpr int LinkSearchLimit = 1 << 20;

const QRegularExpression &LinkPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"((?:https?://|mailto:|www\.)[^\s<>"'`]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

int Utf8Length(QStringView AText)
{
    return int(AText.toUtf8().size());
}

} // namespace

namespace RichEdits {

int CharCount(QStringView AText)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, AText.data(), int(AText.size()));
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

} // namespace RichEdits

TKorrinRichEdit::TKorrinRichEdit(QWidget *AParent) : TSynMemoDX(AParent)
{
    setUtf8(true);
    for (int margin = 0; margin < 3; ++margin) {
        setMarginWidth(margin, 0);
    }
    setWrapMode(QsciScintilla::WrapNone);
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    FLinkIndicator = indicatorDefine(QsciScintilla::PlainIndicator);
    setIndicatorForegroundColor(palette().color(QPalette::Link), FLinkIndicator);
    // Links of other kinds are never opened: nothing asks about them.
    FLinkOpener.Confirm = nullptr;
    connect(this, &QsciScintilla::textChanged, this, &TKorrinRichEdit::TextChanged);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { MarkShownLinks(); });
    connect(this, &QsciScintillaBase::SCN_INDICATORRELEASE, this, [this](int APosition, int) {
        if (SendScintilla(SCI_GETSELECTIONEMPTY) != 0) {
            ControlEvents::Guarded(this, "OnLinkClick", [this, APosition] { OpenLinkAt(APosition); });
        }
    });
}

QString TKorrinRichEdit::Text() const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    const auto *data = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return QString::fromUtf8(data, length);
}

void TKorrinRichEdit::SetText(const QString &AValue)
{
    const bool readOnly = isReadOnly();
    setReadOnly(false);
    const QByteArray bytes = AValue.toUtf8();
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_APPENDTEXT, uintptr_t(bytes.size()), bytes.constData());
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_GOTOPOS, 0L);
    setReadOnly(readOnly);
    // New lines end as the text's lines do.
    const QString kind = LineBreakKind(AValue);
    setEolMode(kind == QLatin1String("\r\n") ? EolWindows : kind == QLatin1String("\r") ? EolMac : EolUnix);
}

void TKorrinRichEdit::SetWordWrap(bool AValue)
{
    setWrapMode(AValue ? QsciScintilla::WrapWhitespace : QsciScintilla::WrapNone);
}

QByteArray TKorrinRichEdit::Bytes(int AStart, int AEnd) const
{
    if (AEnd <= AStart) {
        return QByteArray();
    }
    QByteArray bytes(AEnd - AStart + 1, '\0');
    SendScintilla(SCI_GETTEXTRANGE, long(AStart), long(AEnd), bytes.data());
    bytes.chop(1);
    return bytes;
}

QPoint TKorrinRichEdit::CharCaretPos() const
{
    const int position = int(SendScintilla(SCI_GETCURRENTPOS));
    const int line = int(SendScintilla(SCI_LINEFROMPOSITION, long(position)));
    const int start = int(SendScintilla(SCI_POSITIONFROMLINE, long(line)));
    return QPoint(RichEdits::CharCount(QString::fromUtf8(Bytes(start, position))), line);
}

std::vector<TKorrinRichEdit::TByteLink> TKorrinRichEdit::LineLinks(int ALine) const
{
    std::vector<TByteLink> links;
    const int start = int(SendScintilla(SCI_POSITIONFROMLINE, long(ALine)));
    const int end = int(SendScintilla(SCI_GETLINEENDPOSITION, long(ALine)));
    if (start < 0 || end - start > LinkSearchLimit) {
        return links;
    }
    const QString line = QString::fromUtf8(Bytes(start, end));
    QRegularExpressionMatchIterator matches = LinkPattern().globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString text = match.captured();
        while (!text.isEmpty() && QStringLiteral(".,;:!?)]}'\"").contains(text.back())) {
            text.chop(1);
        }
        if (GridLinks::Classify(text).Kind != GridLinks::TLinkKind::lkOpen) {
            continue;
        }
        const int from = start + Utf8Length(QStringView(line).left(match.capturedStart()));
        links.push_back({from, from + Utf8Length(text), text});
    }
    return links;
}

void TKorrinRichEdit::MarkShownLinks()
{
    const long firstShown = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const int first = int(SendScintilla(SCI_DOCLINEFROMVISIBLE, firstShown));
    const int last = int(SendScintilla(SCI_DOCLINEFROMVISIBLE, firstShown + SendScintilla(SCI_LINESONSCREEN)));
    if (first == FMarkedFirst && last == FMarkedLast && FVersion == FMarkedVersion) {
        return;
    }
    FMarkedFirst = first;
    FMarkedLast = last;
    FMarkedVersion = FVersion;
    const long from = SendScintilla(SCI_POSITIONFROMLINE, long(first));
    const long to = SendScintilla(SCI_GETLINEENDPOSITION, long(last));
    SendScintilla(SCI_SETINDICATORCURRENT, FLinkIndicator);
    SendScintilla(SCI_INDICATORCLEARRANGE, from, to - from);
    for (int line = first; line <= last; ++line) {
        for (const TByteLink &link : LineLinks(line)) {
            SendScintilla(SCI_INDICATORFILLRANGE, long(link.Start), long(link.End - link.Start));
        }
    }
}

std::vector<TKorrinRichEdit::TLinkRange> TKorrinRichEdit::ShownLinks() const
{
    std::vector<TLinkRange> ranges;
    const long length = SendScintilla(SCI_GETLENGTH);
    for (long position = 0; position < length;) {
        const long end = SendScintilla(SCI_INDICATOREND, long(FLinkIndicator), position);
        if (SendScintilla(SCI_INDICATORVALUEAT, long(FLinkIndicator), position) != 0) {
            const int start = int(QString::fromUtf8(Bytes(0, int(position))).size());
            ranges.push_back({start, int(QString::fromUtf8(Bytes(int(position), int(end))).size())});
        }
        if (end <= position) {
            break;
        }
        position = end;
    }
    return ranges;
}

bool TKorrinRichEdit::OpenLinkAt(int APosition)
{
    const int line = int(SendScintilla(SCI_LINEFROMPOSITION, long(APosition)));
    for (const TByteLink &link : LineLinks(line)) {
        if (APosition >= link.Start && APosition < link.End) {
            return FLinkOpener.OpenLink(link.Text);
        }
    }
    return false;
}

void TKorrinRichEdit::TextChanged()
{
    ++FVersion;
    ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
}
