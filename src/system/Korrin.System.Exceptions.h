// SPDX-License-Identifier: GPL-3.0-or-later
// The base of the program's exception hierarchy. Every failure the user should
// see is an ECustomException or a descendant; it carries a message and named
// data fields that error dialogs and crash reports list.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>

// Base of every exception the program raises on purpose. Copyable, so a worker
// can hand one to the main thread through std::exception_ptr.
class ECustomException : public std::exception {
public:
    explicit ECustomException(const QString &AMsg);
    ~ECustomException() override = default;

    const char *what() const noexcept override;
    // Name of the most derived class, as logs and reports print it.
    virtual const char *ClassName() const noexcept { return "ECustomException"; }

    const QString &Message() const { return FMessage; }
    void SetMessage(const QString &AMsg);

    bool IsFatal() const { return FIsFatal; }
    void SetIsFatal(bool AValue) { FIsFatal = AValue; }

    const QStringList &Names() const { return FNames; }
    const QStringList &Values() const { return FValues; }
    // Replaces the value of the field with that name (compared ignoring case) or appends it.
    void SetParam(const QString &AName, const QString &AValue);
    QString GetParam(const QString &AName) const;
    // Appends one "name=value" line per data field, in order.
    void AddDataFields(QStringList &ADataFields) const;

private:
    QString FMessage;
    QByteArray FWhat;
    bool FIsFatal = false;
    QStringList FNames;
    QStringList FValues;
};

// Raised where an internal invariant broke; thrown in every build.
class EAssertionFailed : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EAssertionFailed"; }
};

// Raised by failed conversions of text and values.
class EConvertError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EConvertError"; }
};

// Raised when an integer result does not fit its type ("Integer overflow").
class EIntOverflow : public ECustomException {
public:
    EIntOverflow() : ECustomException(QStringLiteral("Integer overflow")) {}
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EIntOverflow"; }
};

// Raised by an integer division by zero ("Division by zero").
class EDivByZero : public ECustomException {
public:
    EDivByZero() : ECustomException(QStringLiteral("Division by zero")) {}
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EDivByZero"; }
};

// Raised by a floating-point division by zero ("Floating point division by zero").
class EZeroDivide : public ECustomException {
public:
    EZeroDivide() : ECustomException(QStringLiteral("Floating point division by zero")) {}
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EZeroDivide"; }
};

// Raised by an index or value outside its range ("Range check error").
class ERangeError : public ECustomException {
public:
    ERangeError() : ECustomException(QStringLiteral("Range check error")) {}
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ERangeError"; }
};

namespace Assertions {
// Throws EAssertionFailed with AMessage when ACondition is false.
void Assert(bool ACondition, const QString &AMessage);
} // namespace Assertions

// Raised when a file operation fails; the message is the system's text for the failure.
class EInOutError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EInOutError"; }
};
