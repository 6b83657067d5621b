// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric editor: a small fixed-size modal form with a drop-down
// calculator edit over a numeric cell. The calculator works in double
// precision, so the editor refuses integers a double cannot hold exactly and
// results beyond what the field's integer type holds. The controller reads
// the value, decides read-only, checks and writes the result; the form only
// shows it. Main thread.
#pragma once

#include "editing/Korrin.CalcEdit.h"

#include "ui/controls/Korrin.Button.h"
#include "dataset/Fields.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include "dataset/FieldTypes.h"

#include <QPointer>
#include <QString>

#include <cstdint>

// One edit of a numeric field, started from the value as it is stored.
class TCalcViewController {
public:
    explicit TCalcViewController(TField *AField);

    // The field exists, is of a numeric type and is not read-only.
    static bool IsNumericField(const TField *AField);
    // False for no field and for a value the calculator cannot hold exactly,
    // whatever the field's type: an INTEGER outside (-2^53, 2^53), or a stored
    // value that is no number (text, a BLOB).
    static bool CanEdit(TField *AField);
    // Why the calculator cannot start from the field's value (the message
    // EditNumber shows), or an empty text when it can.
    static QString StartRefusal(TField *AField);
    static bool IsIntegerFieldType(TFieldType AType);
    // The whole numbers a field of AType takes from the calculator: its own
    // range, within what a double holds exactly.
    static void IntegerRange(TFieldType AType, std::int64_t &AMin, std::int64_t &AMax);

    TField *Field() const { return FField; }
    const QString &Caption() const { return FCaption; }
    bool ReadOnly() const { return FReadOnly; }
    // The value the calculator starts with: the stored one (a REAL in an
    // INTEGER column as it is), 0 for NULL.
    double StartValue() const { return FStartValue; }
    // Why AResult cannot be written, or an empty text when it can.
    QString Refusal(double AResult) const;
    // Writes AResult unless read-only or unchanged (the result as shown, or an
    // integer field's rounding of it, equal to the start); an integer field
    // takes it rounded half to even. True when written. A refused result raises.
    bool Apply(double AResult);

private:
    QPointer<TField> FField;
    QString FCaption;
    bool FReadOnly = true;
    bool FWasNull = false;
    double FStartValue = 0;
};

class TfrmCalcView : public TViewForm {
    Q_OBJECT
public:
    TfrmCalcView(QWidget *AOwner, TCalcViewController &AController);

    static bool IsNumericField(const TField *AField) { return TCalcViewController::IsNumericField(AField); }
    static bool CanEdit(TField *AField) { return TCalcViewController::CanEdit(AField); }
    // Edits and writes back; for a value the calculator cannot hold it only says so.
    static void EditNumber(TField *AField);

    TKorrinCalcEdit *Edit() const { return FEdit; }
    TKorrinButton *OKButton() const { return FOKButton; }
    TKorrinButton *CancelButton() const { return FCancelButton; }
    // The result on OK; the form closes only with a result the field takes.
    void OKClick(QObject *Sender);

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    TCalcViewController &FController;
    QPointer<TKorrinCalcEdit> FEdit;
    QPointer<TKorrinButton> FOKButton;
    QPointer<TKorrinButton> FCancelButton;
    bool FInitialized = false;
};

namespace CalcView {

// The message of a value the calculator cannot hold.
QString CannotHoldText();
// The message of a stored value that is no number (text, or with ABlob a BLOB).
QString NotANumberText(bool ABlob);

} // namespace CalcView
