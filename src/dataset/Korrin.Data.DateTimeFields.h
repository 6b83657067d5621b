// SPDX-License-Identifier: GPL-3.0-or-later
// Date and time fields whose text is always ISO ("yyyy-mm-dd hh:nn:ss.zzz"),
// whatever the user's locale and any display format, and that read text in every
// stored form through the tolerant date reader. Datasets create them for
// ftDateTime, ftDate and ftTime once RegisterDLDateTimeFields has run.
#pragma once

#include "dataset/Fields.h"

class TDLDateTimeField : public TDateTimeField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLDateTimeField();
    // An empty text clears the field; any other goes through TextToDateTime
    // under the current numeric form (an unreadable text gives 1899-12-30).
    void SetAsString(const QString &AValue) override;

protected:
    void GetText(QString &AText, bool ADisplayText) override;
};

class TDLDateField : public TDLDateTimeField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLDateField();
};

class TDLTimeField : public TDLDateTimeField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLTimeField();
};

namespace DateTimeFields {

// Makes the three classes the default field classes of ftDateTime, ftDate and ftTime.
void RegisterDLDateTimeFields();

} // namespace DateTimeFields
