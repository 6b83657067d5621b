// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.System.StringBuilder.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/NumberFormat.h"
#include "system/TextFormat.h"

#include <algorithm>

namespace {

// Builds and edits one UTF-16 text inside a QString whose size is the capacity, while FLength
// marks where the text ends; characters past FLength are leftovers and not part of it. The Append
// and Insert overloads turn their argument into a QString and hand it to the QString overload,
// which calls SetLength to make room and only then writes. FLength stays within the buffer because
// the buffer grows before the length does and shrinks only to a size that still holds the text.
// Sums of a start and a count are widened to 64 bits for their range checks, and a failed check
// raises ERangeError.
[[noreturn]] void RaiseNegative(const char *AName)
{
    throw ERangeError(
        TextFormat::Format(QStringLiteral("Parameter %s cannot be a negative value"), {QString::fromLatin1(AName)}));
}

[[noreturn]] void RaiseIndex(qint64 AIndex)
{
    throw ERangeError(TextFormat::Format(QStringLiteral("List index out of bounds (%d)"), {AIndex}));
}

[[noreturn]] void RaiseCapacity(qint64 AValue)
{
    throw ERangeError(TextFormat::Format(QStringLiteral("List capacity out of bounds (%d)"), {AValue}));
}

[[noreturn]] void RaiseBuffer(const char *AName1, qint64 AValue1, const char *AName2, qint64 AValue2)
{
    throw ERangeError(TextFormat::Format(QStringLiteral("Input buffer exceeded for %s = %d, %s = %d"),
                                         {QString::fromLatin1(AName1), AValue1, QString::fromLatin1(AName2), AValue2}));
}

void CheckNotNegative(qint64 AValue, const char *AName)
{
    if (AValue < 0) {
        RaiseNegative(AName);
    }
}

// The characters a, b, #0, c give "ab"; a leading #0 gives an empty text, and without any #0
// indexOf answers -1 and the whole list is taken.
QString CharsUpToZero(const QList<QChar> &AValue)
{
    const qsizetype zero = AValue.indexOf(QChar(0));
    return QString(AValue.constData(), zero < 0 ? AValue.size() : zero);
}

} // namespace

TStringBuilder::TStringBuilder() : TStringBuilder(DefaultCapacity) {}

TStringBuilder::TStringBuilder(int ACapacity)
{
    CheckNotNegative(ACapacity, "Capacity");
    FData.resize(ACapacity);
}

// Starts from the default 16 characters and lets Append grow them: a text of 20 characters ends
// with a capacity of 32, one of 40 with 80.
TStringBuilder::TStringBuilder(const QString &AValue) : TStringBuilder()
{
    Append(AValue);
}

TStringBuilder::TStringBuilder(const QString &AValue, int ACapacity) : TStringBuilder(ACapacity)
{
    Append(AValue);
}

TStringBuilder::TStringBuilder(const QString &AValue, int AStartIndex, int ALength, int ACapacity)
    : TStringBuilder(ACapacity)
{
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(ALength, "Length");
    // The end of the slice may equal the size but not pass it: in a text of 10 characters, start 8
    // with length 2 is accepted, and length 3 raises with 11.
    if (qint64(AStartIndex) + ALength > AValue.size()) {
        RaiseIndex(qint64(AStartIndex) + ALength);
    }
    Append(AValue.mid(AStartIndex, ALength));
}

TStringBuilder::TStringBuilder(int ACapacity, int AMaxCapacity) : TStringBuilder(ACapacity)
{
    FMaxCapacity = AMaxCapacity;
}

// Picks the new buffer size for SetLength, which has already checked ANewLength against
// FMaxCapacity, so the cap at the end can't cut below the need. From capacity 16, a need of 17
// gives 32 and a need of 40 gives 80; with a maximum of 50, capacity 32 and a need of 40 give 50
// instead of 64. When doubling would pass the int range, the exact need is taken.
int TStringBuilder::GrowTo(int ANewLength) const
{
    const qint64 doubled = 2 * qint64(Capacity());
    qint64 target = doubled < ANewLength ? 2 * qint64(ANewLength) : doubled;
    if (target > std::numeric_limits<int>::max()) {
        target = ANewLength;
    }
    return int(std::min<qint64>(target, FMaxCapacity));
}

// Shortening only moves the end mark: the capacity stays and the cut characters remain in the
// buffer. Lengthening writes no characters, so Append, Insert and Replace fill the new room
// themselves after this call.
void TStringBuilder::SetLength(int AValue)
{
    CheckNotNegative(AValue, "Value");
    if (AValue > FMaxCapacity) {
        RaiseCapacity(AValue);
    }
    if (AValue > Capacity()) {
        // QString's own allocation failure leaves FData untouched, so the old length stands.
        FData.resize(GrowTo(AValue));
    }
    FLength = AValue;
}

void TStringBuilder::SetCapacity(int AValue)
{
    if (AValue < FLength || AValue > FMaxCapacity) {
        RaiseCapacity(AValue);
    }
    FData.resize(AValue);
}

void TStringBuilder::CheckIndex(int AIndex) const
{
    CheckNotNegative(AIndex, "Index");
    // The bound is FLength and not the buffer size: with 5 characters in a buffer of 16, index 10
    // exists in FData but holds nothing of the text.
    if (AIndex >= FLength) {
        RaiseIndex(AIndex);
    }
}

TStringBuilder &TStringBuilder::Append(const QString &AValue)
{
    if (AValue.isEmpty()) {
        return *this;
    }
    // Added in 64 bits because an int sum could overflow: 2000000000 + 200000000 is past
    // 2147483647 and raises here. Once this passes, the int sum below is exact, and SetLength
    // tests it against FMaxCapacity.
    if (qint64(FLength) + AValue.size() > std::numeric_limits<int>::max()) {
        RaiseCapacity(qint64(FLength) + AValue.size());
    }
    // SetLength moves FLength, so the old end is kept as the place to write.
    const int start = FLength;
    SetLength(FLength + int(AValue.size()));
    std::copy(AValue.cbegin(), AValue.cend(), FData.begin() + start);
    return *this;
}

TStringBuilder &TStringBuilder::Append(QChar AValue)
{
    return Append(QString(AValue));
}

TStringBuilder &TStringBuilder::Append(QChar AValue, int ARepeatCount)
{
    CheckNotNegative(ARepeatCount, "RepeatCount");
    return Append(QString(ARepeatCount, AValue));
}

TStringBuilder &TStringBuilder::Append(const QList<QChar> &AValue)
{
    return Append(CharsUpToZero(AValue));
}

// Takes exactly ACharCount characters, any #0 among them included, unlike the overload for the
// whole list, which stops at the first one.
TStringBuilder &TStringBuilder::Append(const QList<QChar> &AValue, int AStartIndex, int ACharCount)
{
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(ACharCount, "CharCount");
    if (qint64(AStartIndex) + ACharCount > AValue.size()) {
        RaiseIndex(qint64(AStartIndex) + ACharCount);
    }
    return Append(QString(AValue.constData() + AStartIndex, ACharCount));
}

TStringBuilder &TStringBuilder::Append(const QString &AValue, int AStartIndex, int ACount)
{
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(ACount, "CharCount");
    if (qint64(AStartIndex) + ACount > AValue.size()) {
        RaiseIndex(qint64(AStartIndex) + ACount);
    }
    return Append(AValue.mid(AStartIndex, ACount));
}

TStringBuilder &TStringBuilder::Append(const char *AValue)
{
    return Append(AValue == nullptr ? QString() : QString::fromUtf8(AValue));
}

TStringBuilder &TStringBuilder::Append(bool AValue)
{
    return Append(AValue ? QStringLiteral("True") : QStringLiteral("False"));
}

TStringBuilder &TStringBuilder::Append(int AValue)
{
    return Append(QString::number(AValue));
}

TStringBuilder &TStringBuilder::Append(unsigned AValue)
{
    return Append(QString::number(AValue));
}

TStringBuilder &TStringBuilder::Append(std::int64_t AValue)
{
    return Append(QString::number(qint64(AValue)));
}

TStringBuilder &TStringBuilder::Append(std::uint64_t AValue)
{
    return Append(QString::number(quint64(AValue)));
}

TStringBuilder &TStringBuilder::Append(double AValue)
{
    return Append(NumberFormat::FloatToStr(AValue));
}

// The text is formatted completely before Append runs, so an exception from the formatting leaves
// the builder unchanged.
TStringBuilder &TStringBuilder::AppendFormat(const QString &AFormat, const QVariantList &AArgs)
{
    return Append(TextFormat::Format(AFormat, AArgs));
}

TStringBuilder &TStringBuilder::AppendLine()
{
    return Append(QStringLiteral("\r\n"));
}

TStringBuilder &TStringBuilder::AppendLine(const QString &AValue)
{
    Append(AValue);
    return AppendLine();
}

TStringBuilder &TStringBuilder::Insert(int AIndex, const QString &AValue)
{
    CheckNotNegative(AIndex, "Index");
    // An index equal to FLength is valid and inserts at the end. The check comes before the test
    // for an empty text, so a bad index raises even when there is nothing to insert.
    if (AIndex > FLength) {
        RaiseIndex(AIndex);
    }
    if (AValue.isEmpty()) {
        return *this;
    }
    const int oldLength = FLength;
    SetLength(FLength + int(AValue.size()));
    // The tail moves to the right over itself, so it is copied from its last character backwards;
    // a forward copy could overwrite characters not yet moved. Inserting "cd" at 2 into "abef"
    // moves f from 3 to 5 and e from 2 to 4, then fills 2 and 3.
    std::copy_backward(FData.begin() + AIndex, FData.begin() + oldLength, FData.begin() + FLength);
    std::copy(AValue.cbegin(), AValue.cend(), FData.begin() + AIndex);
    return *this;
}

TStringBuilder &TStringBuilder::Insert(int AIndex, QChar AValue)
{
    return Insert(AIndex, QString(AValue));
}

TStringBuilder &TStringBuilder::Insert(int AIndex, bool AValue)
{
    return Insert(AIndex, AValue ? QStringLiteral("True") : QStringLiteral("False"));
}

TStringBuilder &TStringBuilder::Insert(int AIndex, int AValue)
{
    return Insert(AIndex, QString::number(AValue));
}

TStringBuilder &TStringBuilder::Insert(int AIndex, std::int64_t AValue)
{
    return Insert(AIndex, QString::number(qint64(AValue)));
}

TStringBuilder &TStringBuilder::Insert(int AIndex, double AValue)
{
    return Insert(AIndex, NumberFormat::FloatToStr(AValue));
}

TStringBuilder &TStringBuilder::Insert(int AIndex, const QList<QChar> &AValue)
{
    return Insert(AIndex, CharsUpToZero(AValue));
}

TStringBuilder &TStringBuilder::Insert(int AIndex, const QList<QChar> &AValue, int AStartIndex, int ACharCount)
{
    CheckNotNegative(AIndex, "Index");
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(ACharCount, "CharCount");
    // Tested here as well as in the QString overload, so that a bad index is reported before a bad
    // source range.
    if (AIndex > FLength) {
        RaiseIndex(AIndex);
    }
    if (qint64(AStartIndex) + ACharCount > AValue.size()) {
        RaiseBuffer("StartIndex", AStartIndex, "CharCount", ACharCount);
    }
    return Insert(AIndex, QString(AValue.constData() + AStartIndex, ACharCount));
}

TStringBuilder &TStringBuilder::Remove(int AStartIndex, int ARemLength)
{
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(ARemLength, "RemLength");
    if (ARemLength == 0) {
        return *this;
    }
    if (qint64(AStartIndex) + ARemLength > FLength) {
        // Reports the last position asked for: removing 4 characters from 3 in a text of 5 names
        // index 6.
        RaiseIndex(qint64(AStartIndex) + ARemLength - 1);
    }
    std::copy(FData.begin() + AStartIndex + ARemLength, FData.begin() + FLength, FData.begin() + AStartIndex);
    FLength -= ARemLength;
    // Halves the capacity at most once per call: with capacity 64, removing down to 10 characters
    // gives 32. Waiting for a quarter leaves room to grow again before the next resize.
    if (FLength <= Capacity() / 4) {
        FData.resize(std::max(Capacity() / 2, FLength));
    }
    return *this;
}

TStringBuilder &TStringBuilder::Replace(const QString &AOldValue, const QString &ANewValue)
{
    return Replace(AOldValue, ANewValue, 0, FLength);
}

TStringBuilder &TStringBuilder::Replace(const QString &AOldValue, const QString &ANewValue, int AStartIndex, int ACount)
{
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(ACount, "Count");
    if (qint64(AStartIndex) + ACount > FLength) {
        RaiseBuffer("StartIndex", AStartIndex, "Count", ACount);
    }
    // An empty pattern matches everywhere and nowhere: the text stays as it is.
    if (ACount == 0 || AOldValue.isEmpty()) {
        return *this;
    }
    // The tail moves as one piece, so build the changed range and splice it in once.
    const QStringView range(FData.constData() + AStartIndex, ACount);
    QString replaced;
    qsizetype from = 0;
    bool changed = false;
    // Matches are found from left to right, case-sensitively and without overlap, and inserted
    // text is not searched again: replacing "aa" by "b" in "aaa" gives "ba". A match that reaches
    // past the range is not seen.
    for (qsizetype at = range.indexOf(AOldValue); at >= 0; at = range.indexOf(AOldValue, from)) {
        replaced += range.mid(from, at - from);
        replaced += ANewValue;
        from = at + AOldValue.size();
        changed = true;
    }
    if (!changed) {
        return *this;
    }
    replaced += range.mid(from);
    // A copy of its own, since SetLength may reallocate the buffer and the changed range may
    // overwrite the place where the tail stood.
    const QString tail(FData.constData() + AStartIndex + ACount, FLength - AStartIndex - ACount);
    const int start = AStartIndex;
    const qint64 newLength = qint64(start) + replaced.size() + tail.size();
    // Checked before the conversion to int and before any write, so a result that is too long
    // leaves the text whole.
    if (newLength > FMaxCapacity) {
        RaiseCapacity(newLength);
    }
    SetLength(int(newLength));
    std::copy(replaced.cbegin(), replaced.cend(), FData.begin() + start);
    std::copy(tail.cbegin(), tail.cend(), FData.begin() + start + replaced.size());
    return *this;
}

TStringBuilder &TStringBuilder::Replace(QChar AOldChar, QChar ANewChar)
{
    std::replace(FData.begin(), FData.begin() + FLength, AOldChar, ANewChar);
    return *this;
}

TStringBuilder &TStringBuilder::Replace(QChar AOldChar, QChar ANewChar, int AStartIndex, int ACount)
{
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(ACount, "Count");
    if (ACount == 0) {
        return *this;
    }
    if (qint64(AStartIndex) + ACount > FLength) {
        RaiseIndex(qint64(AStartIndex) + ACount - 1);
    }
    std::replace(FData.begin() + AStartIndex, FData.begin() + AStartIndex + ACount, AOldChar, ANewChar);
    return *this;
}

TStringBuilder &TStringBuilder::Clear()
{
    FLength = 0;
    FData.resize(DefaultCapacity);
    return *this;
}

QChar TStringBuilder::GetChars(int AIndex) const
{
    CheckIndex(AIndex);
    return FData[AIndex];
}

void TStringBuilder::SetChars(int AIndex, QChar AValue)
{
    CheckIndex(AIndex);
    FData[AIndex] = AValue;
}

void TStringBuilder::CopyTo(int ASourceIndex, QList<QChar> &ADestination, int ADestinationIndex, int ACount) const
{
    CheckNotNegative(ACount, "Count");
    CheckNotNegative(ADestinationIndex, "DestinationIndex");
    // A count of 0 may start right at the end of the text, where there is no character to read;
    // with a larger count the start must lie on one.
    if (ASourceIndex < 0 || (ACount > 0 && ASourceIndex >= FLength)) {
        RaiseIndex(ASourceIndex);
    }
    if (qint64(ASourceIndex) + ACount > FLength) {
        RaiseIndex(qint64(ASourceIndex) + ACount - 1);
    }
    // The destination is never enlarged: the caller sizes the list beforehand.
    if (qint64(ADestinationIndex) + ACount > ADestination.size()) {
        RaiseBuffer("DestinationIndex", ADestinationIndex, "Count", ACount);
    }
    std::copy(FData.cbegin() + ASourceIndex, FData.cbegin() + ASourceIndex + ACount,
              ADestination.begin() + ADestinationIndex);
}

// Grows to exactly ACapacity, without the doubling of GrowTo, and never shrinks; a request at or
// below the present capacity just answers that capacity.
int TStringBuilder::EnsureCapacity(int ACapacity)
{
    if (ACapacity > FMaxCapacity) {
        RaiseIndex(ACapacity);
    }
    if (ACapacity > Capacity()) {
        FData.resize(ACapacity);
    }
    return Capacity();
}

// The maximum capacity counts towards equality but the current capacity does not, so equal texts
// in buffers of 16 and 64 compare equal if their limits agree.
bool TStringBuilder::Equals(const TStringBuilder *AOther) const
{
    if (AOther == nullptr || AOther->FLength != FLength || AOther->FMaxCapacity != FMaxCapacity) {
        return false;
    }
    return QStringView(FData.constData(), FLength) == QStringView(AOther->FData.constData(), FLength);
}

QString TStringBuilder::ToString() const
{
    return QString(FData.constData(), FLength);
}

QString TStringBuilder::ToString(int AStartIndex, int AStrLength) const
{
    CheckNotNegative(AStartIndex, "StartIndex");
    CheckNotNegative(AStrLength, "StrLength");
    // Answered before the range check, so a length of 0 gives an empty text even for a start past
    // the end.
    if (AStrLength == 0) {
        return {};
    }
    if (qint64(AStartIndex) + AStrLength > FLength) {
        RaiseIndex(qint64(AStartIndex) + AStrLength - 1);
    }
    return QString(FData.constData() + AStartIndex, AStrLength);
}
