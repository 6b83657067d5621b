// SPDX-License-Identifier: GPL-3.0-or-later
// A mutable UTF-16 text buffer with a capacity of its own, in which the DDL
// texts of tables, views and whole databases are assembled. Growth doubles the
// buffer; removals give memory back once three quarters of it lie unused.
// Every check raises ERangeError and leaves the text as it was.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <limits>

// One text being built; owned by its caller, used by one thread.
class TStringBuilder {
public:
    static constexpr int DefaultCapacity = 16;

    TStringBuilder();
    explicit TStringBuilder(int ACapacity);
    explicit TStringBuilder(const QString &AValue);
    TStringBuilder(const QString &AValue, int ACapacity);
    TStringBuilder(const QString &AValue, int AStartIndex, int ALength, int ACapacity);
    TStringBuilder(int ACapacity, int AMaxCapacity);

    int Length() const { return FLength; }
    void SetLength(int AValue);
    int Capacity() const { return int(FData.size()); }
    void SetCapacity(int AValue);
    int MaxCapacity() const { return FMaxCapacity; }

    TStringBuilder &Append(const QString &AValue);
    TStringBuilder &Append(QChar AValue);
    // u'x' would otherwise promote to int and append its code.
    TStringBuilder &Append(char16_t AValue) { return Append(QChar(AValue)); }
    TStringBuilder &Append(QChar AValue, int ARepeatCount);
    // Up to the first #0, or the whole array when it holds none.
    TStringBuilder &Append(const QList<QChar> &AValue);
    TStringBuilder &Append(const QList<QChar> &AValue, int AStartIndex, int ACharCount);
    TStringBuilder &Append(const QString &AValue, int AStartIndex, int ACount);
    // An 8-bit zero-terminated text, read as UTF-8.
    TStringBuilder &Append(const char *AValue);
    TStringBuilder &Append(bool AValue);
    TStringBuilder &Append(int AValue);
    TStringBuilder &Append(unsigned AValue);
    TStringBuilder &Append(std::int64_t AValue);
    TStringBuilder &Append(std::uint64_t AValue);
    TStringBuilder &Append(double AValue);
    // The text an object gives of itself (anything with a ToString()).
    template <class T> auto Append(const T &AObject) -> decltype(AObject.ToString(), *this)
    {
        return Append(QString(AObject.ToString()));
    }
    TStringBuilder &AppendFormat(const QString &AFormat, const QVariantList &AArgs);
    TStringBuilder &AppendLine();
    TStringBuilder &AppendLine(const QString &AValue);

    TStringBuilder &Insert(int AIndex, const QString &AValue);
    TStringBuilder &Insert(int AIndex, QChar AValue);
    TStringBuilder &Insert(int AIndex, char16_t AValue) { return Insert(AIndex, QChar(AValue)); }
    TStringBuilder &Insert(int AIndex, bool AValue);
    TStringBuilder &Insert(int AIndex, int AValue);
    TStringBuilder &Insert(int AIndex, std::int64_t AValue);
    TStringBuilder &Insert(int AIndex, double AValue);
    TStringBuilder &Insert(int AIndex, const QList<QChar> &AValue);
    TStringBuilder &Insert(int AIndex, const QList<QChar> &AValue, int AStartIndex, int ACharCount);

    TStringBuilder &Remove(int AStartIndex, int ARemLength);
    TStringBuilder &Replace(const QString &AOldValue, const QString &ANewValue);
    TStringBuilder &Replace(const QString &AOldValue, const QString &ANewValue, int AStartIndex, int ACount);
    TStringBuilder &Replace(QChar AOldChar, QChar ANewChar);
    TStringBuilder &Replace(QChar AOldChar, QChar ANewChar, int AStartIndex, int ACount);
    TStringBuilder &Clear();

    QChar GetChars(int AIndex) const;
    void SetChars(int AIndex, QChar AValue);
    void CopyTo(int ASourceIndex, QList<QChar> &ADestination, int ADestinationIndex, int ACount) const;
    int EnsureCapacity(int ACapacity);
    bool Equals(const TStringBuilder *AOther) const;
    QString ToString() const;
    QString ToString(int AStartIndex, int AStrLength) const;

private:
    void CheckIndex(int AIndex) const;
    int GrowTo(int ANewLength) const;

    QString FData;
    int FLength = 0;
    int FMaxCapacity = std::numeric_limits<int>::max();
};
