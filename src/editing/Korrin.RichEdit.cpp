// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.RichEdit.h"

#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "system/Utf8Bytes.h"
#include "ui/controls/ControlEvents.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cstring>

namespace {

const char *const PlainAccessibleProperty = "korrinPlainAccessible";

// A plain editable-text interface for the editors in large-text mode: the
// control's own one turns byte positions into character offsets by counting
// the text from its start at every caret move.
QAccessibleInterface *PlainAccessible(const QString &, QObject *AObject)
{
    if (AObject && AObject->isWidgetType() && AObject->property(PlainAccessibleProperty).toBool()) {
        return new QAccessibleWidget(static_cast<QWidget *>(AObject), QAccessible::EditableText);
    }
    return nullptr;
}

// Whether a grapheme boundary lies between two bytes whatever surrounds them:
// after a line end or control, before a control (but inside CR LF), and between
// two ASCII characters.
bool SureBoundary(unsigned char ABefore, unsigned char AAfter)
{
    if (ABefore == '\r') {
        return AAfter != '\n';
    }
    if (ABefore < 0x20 || ABefore == 0x7F || AAfter < 0x20 || AAfter == 0x7F) {
        return true;
    }
    return ABefore < 0x80 && AAfter < 0x80;
}

qsizetype CrLfPairs(const char *AData, qsizetype ASize)
{
    qsizetype pairs = 0;
    const char *end = AData + ASize;
    for (const char *at = AData; at < end;) {
        const auto *cr = static_cast<const char *>(std::memchr(at, '\r', std::size_t(end - at)));
        if (!cr) {
            break;
        }
        if (cr + 1 < end && cr[1] == '\n') {
            ++pairs;
        }
        at = cr + 1;
    }
    return pairs;
}

bool AsciiWord(const unsigned char *AData)
{
    quint64 word = 0;
    std::memcpy(&word, AData, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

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
    return int(Utf8Bytes::Encode(AText).size());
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

void QuietChangeNotices(QsciScintillaBase &AEditor)
{
    // Only the notices before a change: those after it are what the control's
    // accessibility answers by counting the text up to the change.
    AEditor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
                          QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE);
    static const bool installed = [] {
        QAccessible::installFactory(&PlainAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    AEditor.setProperty(PlainAccessibleProperty, true);
}

void CopyText(const QsciScintillaBase &AEditor, QByteArray &AInto)
{
    const long length = AEditor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    AInto.resize(length);
    // The two parts around the control's gap: asking for the text whole would move the gap.
    const long gap = std::clamp(long(AEditor.SendScintilla(QsciScintillaBase::SCI_GETGAPPOSITION)), 0L, length);
    const auto part = [&AEditor](long AStart, long ALength) {
        return reinterpret_cast<const char *>(
            AEditor.SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(AStart), ALength));
    };
    if (gap > 0) {
        std::memcpy(AInto.data(), part(0, gap), std::size_t(gap));
    }
    if (gap < length) {
        std::memcpy(AInto.data() + gap, part(gap, length - gap), std::size_t(length - gap));
    }
}

qint64 CharCount(const char *AData, qsizetype ASize)
{
    // ASCII stretches count byte by byte (a CR LF as one); the stretches between
    // them, each from one sure boundary to the next, go to the boundary finder.
    const auto *bytes = reinterpret_cast<const unsigned char *>(AData);
    qint64 count = 0;
    qsizetype at = 0;
    while (at < ASize) {
        qsizetype end = at;
        while (end + 8 <= ASize && AsciiWord(bytes + end)) {
            end += 8;
        }
        while (end < ASize && bytes[end] < 0x80) {
            ++end;
        }
        // A printable ASCII character right before other text may take marks that follow it.
        const qsizetype plainEnd =
            end < ASize && end > at && bytes[end - 1] >= 0x20 && bytes[end - 1] < 0x7F ? end - 1 : end;
        count += (plainEnd - at) - CrLfPairs(AData + at, plainEnd - at);
        if (end >= ASize) {
            break;
        }
        qsizetype next = end + 1;
        while (next < ASize && !(bytes[next - 1] < 0x80 && SureBoundary(bytes[next - 1], bytes[next]))) {
            ++next;
        }
        count += CharCount(Utf8Bytes::Decode(AData + plainEnd, next - plainEnd));
        at = next;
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
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int APosition, int AType, const char *, int ALength, int, int, int, int, int, int) {
                ChangeComing(APosition, AType, ALength);
            });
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
    return Utf8Bytes::Decode(data, length);
}

void TKorrinRichEdit::SetText(const QString &AValue)
{
    SetTextBytes(Utf8Bytes::Encode(AValue));
}

QByteArray TKorrinRichEdit::TextBytes() const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    return QByteArray(static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER)), length);
}

void TKorrinRichEdit::SetTextBytes(const QByteArray &ABytes)
{
    const bool readOnly = isReadOnly();
    setReadOnly(false);
    FLoading = true;
    // Not kept for undo: the history is emptied right after (and a large text is not copied into it).
    SendScintilla(SCI_SETUNDOCOLLECTION, 0L);
    SendScintilla(SCI_CLEARALL);
    // Room for typing beyond the text, so that the first key does not move the whole text to a larger buffer.
    SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(ABytes.size() + ABytes.size() / 64 + 4096));
    SendScintilla(SCI_APPENDTEXT, uintptr_t(ABytes.size()), ABytes.constData());
    SendScintilla(SCI_SETUNDOCOLLECTION, 1L);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_GOTOPOS, 0L);
    FLoading = false;
    setReadOnly(readOnly);
    if (FLargeText) {
        FCharCount = RichEdits::CharCount(ABytes.constData(), ABytes.size());
        FCountPending = false;
        // The control's own notice is off: the change is told here.
        TextChanged();
    }
    // New lines end as the text's lines do.
    EolModeFor(LineBreakKind(QByteArrayView(ABytes)));
}

void TKorrinRichEdit::ReplaceText(const QString &AValue)
{
    const QByteArray bytes = Utf8Bytes::Encode(AValue);
    SendScintilla(SCI_SETTARGETRANGE, 0L, SendScintilla(SCI_GETLENGTH));
    SendScintilla(SCI_REPLACETARGET, uintptr_t(bytes.size()), bytes.constData());
    SendScintilla(SCI_GOTOPOS, 0L);
    EolModeFor(LineBreakKind(QByteArrayView(bytes)));
}

void TKorrinRichEdit::EolModeFor(const QString &AKind)
{
    setEolMode(AKind == QLatin1String("\r\n") ? EolWindows : AKind == QLatin1String("\r") ? EolMac : EolUnix);
}

bool TKorrinRichEdit::IsModified() const
{
    return SendScintilla(SCI_GETMODIFY) != 0;
}

qint64 TKorrinRichEdit::Length() const
{
    return qint64(SendScintilla(SCI_GETLENGTH));
}

bool TKorrinRichEdit::SameBytes(const QByteArray &ABytes) const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length != ABytes.size()) {
        return false;
    }
    // The text in its two parts around the editor's gap: asking for it whole would move the gap.
    const long gap = std::clamp(long(SendScintilla(SCI_GETGAPPOSITION)), 0L, length);
    const auto part = [this](long AStart, long ALength) { return RangePointer(AStart, ALength); };
    return (gap == 0 || std::memcmp(part(0, gap), ABytes.constData(), std::size_t(gap)) == 0) &&
           (gap == length ||
            std::memcmp(part(gap, length - gap), ABytes.constData() + gap, std::size_t(length - gap)) == 0);
}

qint64 TKorrinRichEdit::CharCount() const
{
    if (!FLargeText) {
        return CountRange(0, SendScintilla(SCI_GETLENGTH));
    }
    SettleCount();
    return FCharCount;
}

void TKorrinRichEdit::EnableLargeTextMode()
{
    if (FLargeText) {
        return;
    }
    FLargeText = true;
    RichEdits::QuietChangeNotices(*this);
    FCharCount = CountRange(0, SendScintilla(SCI_GETLENGTH));
}

qint64 TKorrinRichEdit::CountRange(long AStart, long AEnd) const
{
    if (AEnd <= AStart) {
        return 0;
    }
    return RichEdits::CharCount(RangePointer(AStart, AEnd - AStart), AEnd - AStart);
}

const char *TKorrinRichEdit::RangePointer(long AStart, long ALength) const
{
    // The editor's own memory, contiguous over the range (the gap moves out of it if need be).
    return reinterpret_cast<const char *>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(AStart), ALength));
}

long TKorrinRichEdit::BoundaryBefore(long APosition) const
{
    // Before the character ahead of APosition, which the change may join (a CR
    // that an inserted LF pairs with, a base that takes an inserted mark). Line
    // starts are sure boundaries, so the walk ends on the line.
    long at = std::max(APosition - 1, 0L);
    while (at > 0 &&
           !SureBoundary(uchar(SendScintilla(SCI_GETCHARAT, at - 1)), uchar(SendScintilla(SCI_GETCHARAT, at)))) {
        --at;
    }
    return at;
}

long TKorrinRichEdit::BoundaryAfter(long APosition) const
{
    // After the character at APosition, which the change may join.
    const long length = SendScintilla(SCI_GETLENGTH);
    long at = std::min(APosition + 1, length);
    while (at < length &&
           !SureBoundary(uchar(SendScintilla(SCI_GETCHARAT, at - 1)), uchar(SendScintilla(SCI_GETCHARAT, at)))) {
        ++at;
    }
    return at;
}

void TKorrinRichEdit::ChangeComing(int APosition, int AType, int ALength)
{
    if (!FLargeText || FLoading || !(AType & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE))) {
        return;
    }
    // The document is as the last change left it: that one is counted first.
    SettleCount();
    const bool insert = (AType & SC_MOD_BEFOREINSERT) != 0;
    const long start = BoundaryBefore(APosition);
    const long end = BoundaryAfter(insert ? APosition : APosition + ALength);
    FCharCount -= CountRange(start, end);
    FPendingStart = start;
    FPendingEnd = end + (insert ? ALength : -ALength);
    FCountPending = true;
    if (!FChangePending) {
        FChangePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FChangePending = false;
                TextChanged();
            },
            Qt::QueuedConnection);
    }
}

void TKorrinRichEdit::SettleCount() const
{
    if (FCountPending) {
        FCountPending = false;
        FCharCount += CountRange(FPendingStart, FPendingEnd);
    }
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
    return QPoint(int(CountRange(start, position)), line);
}

std::vector<TKorrinRichEdit::TByteLink> TKorrinRichEdit::LineLinks(int ALine) const
{
    std::vector<TByteLink> links;
    const int start = int(SendScintilla(SCI_POSITIONFROMLINE, long(ALine)));
    const int end = int(SendScintilla(SCI_GETLINEENDPOSITION, long(ALine)));
    if (start < 0 || end - start > LinkSearchLimit) {
        return links;
    }
    const QString line = Utf8Bytes::Decode(Bytes(start, end));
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
            const int start = int(Utf8Bytes::Decode(Bytes(0, int(position))).size());
            ranges.push_back({start, int(Utf8Bytes::Decode(Bytes(int(position), int(end))).size())});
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
