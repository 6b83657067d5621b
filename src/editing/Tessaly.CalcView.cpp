// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.CalcView.h"

#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "system/Korrin.System.Exceptions.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/images/ScreenMetrics.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// 2^53: from here on a double skips whole numbers.
constexpr std::int64_t ExactLimit = std::int64_t(1) << 53;

// Written in the default locale, so numbers in messages look like those the user types.
QString NumberText(double AValue)
{
    return CalcEdits::FormatNumber(AValue, QLocale());
}

// The field's value as the calculator would start from it.
enum class TStart { stNull, stNumber, stTooLarge, stText, stBlob };

// Sorts the stored value into what the calculator can start from. AValue is the start only for
// stNumber; for NULL, text and BLOB it stays 0.
TStart StartOf(TField *AField, double &AValue)
{
    AValue = 0;
    Variant stored;
    auto *data = qobject_cast<TDLSQLDataSet *>(AField->DataSet());
    // By the value as stored, whatever the column's type says it should be.
    if (!data || !data->StoredValue(AField, stored)) {
        // Reached for another kind of dataset, or when the stored value cannot be had: here the
        // field's declared type decides between whole number and double.
        stored = AField->IsNull()                                              ? Variant::Null()
                 : TCalcViewController::IsIntegerFieldType(AField->DataType()) ? Variant(AField->AsLargeInt())
                                                                               : Variant(AField->AsFloat());
    }
    switch (stored.Type()) {
    case TVarType::vtInt32:
    case TVarType::vtInt64: {
        const std::int64_t value = stored.AsInt64();
        // 2^53 itself is refused as well, because 2^53 + 1 would round to the same double. The
        // largest whole number accepted is 9,007,199,254,740,991.
        if (value <= -ExactLimit || value >= ExactLimit) {
            return TStart::stTooLarge;
        }
        AValue = double(value);
        return TStart::stNumber;
    }
    case TVarType::vtDouble:
        AValue = stored.AsDouble();
        // A double is already in the calculator's own format, so its size does not matter; only
        // infinities and NaN are refused.
        return std::isfinite(AValue) ? TStart::stNumber : TStart::stTooLarge;
    case TVarType::vtString:
        // Text is refused even where it reads as a number, such as "12".
        return TStart::stText;
    case TVarType::vtBytes:
        return TStart::stBlob;
    default:
        return TStart::stNull;
    }
}

} // namespace

namespace CalcView {

// The figure in the text is ExactLimit, 9,007,199,254,740,992, rounded down; keep the two in step.
QString CannotHoldText()
{
    return QStringLiteral("The calculator works in floating point and cannot hold this value exactly -- it loses "
                          "whole numbers above about 9,000,000,000,000,000.\r\n\r\nThe value has been left as it "
                          "was. Edit the cell directly.");
}

QString NotANumberText(bool ABlob)
{
    return QStringLiteral("This cell holds %1, not a number, so the calculator has nothing to start from.\r\n\r\n"
                          "The value has been left as it was. Edit the cell directly.")
        .arg(ABlob ? QStringLiteral("a BLOB") : QStringLiteral("text"));
}

} // namespace CalcView

// ---- TCalcViewController ---------------------------------------------------------------

TCalcViewController::TCalcViewController(TField *AField) : FField(AField)
{
    Q_ASSERT_X(AField != nullptr, "TCalcViewController", "an edit needs its field");
    TDataSet *dataSet = AField->DataSet();
    FCaption = QStringLiteral("Numeric Editor: ") + AField->FieldName();
    FReadOnly = AField->ReadOnly() || dataSet == nullptr || !dataSet->CanModify();
    // Also sets FStartValue, which is 0 for NULL. Text and BLOB are not refused here but would
    // start from 0 too, so StartRefusal has to be asked before a controller is made, as EditNumber
    // does.
    FWasNull = StartOf(AField, FStartValue) == TStart::stNull;
}

// These types are rounded, checked against IntegerRange and written as 64-bit integers; the others
// are written as doubles.
bool TCalcViewController::IsIntegerFieldType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return true;
    default:
        return false;
    }
}

// Judges by the column's declared type only. Whether the value now in the cell can be edited is a
// separate question, answered by CanEdit.
bool TCalcViewController::IsNumericField(const TField *AField)
{
    if (AField == nullptr || AField->ReadOnly()) {
        return false;
    }
    switch (AField->DataType()) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
    case TFieldType::ftExtended:
    case TFieldType::ftSingle:
        return true;
    default:
        return IsIntegerFieldType(AField->DataType());
    }
}

bool TCalcViewController::CanEdit(TField *AField)
{
    // Null is tested here because StartRefusal gives no refusal for it.
    return AField != nullptr && StartRefusal(AField).isEmpty();
}

// Empty means the calculator may open: for a number, and for NULL, which starts from 0.
QString TCalcViewController::StartRefusal(TField *AField)
{
    double value = 0;
    const TStart start = AField ? StartOf(AField, value) : TStart::stNull;
    switch (start) {
    case TStart::stTooLarge:
        return CalcView::CannotHoldText();
    case TStart::stText:
    case TStart::stBlob:
        return CalcView::NotANumberText(start == TStart::stBlob);
    default:
        return QString();
    }
}

// Both ends are inclusive: ftSmallint gives -32,768 to 32,767 and ftWord 0 to 65,535. Each limit
// is a whole number a double holds exactly, so Refusal can compare in doubles without error.
void TCalcViewController::IntegerRange(TFieldType AType, std::int64_t &AMin, std::int64_t &AMax)
{
    switch (AType) {
    case TFieldType::ftSmallint:
        AMin = std::numeric_limits<std::int16_t>::min();
        AMax = std::numeric_limits<std::int16_t>::max();
        break;
    case TFieldType::ftInteger:
        AMin = std::numeric_limits<std::int32_t>::min();
        AMax = std::numeric_limits<std::int32_t>::max();
        break;
    case TFieldType::ftWord:
        AMin = 0;
        AMax = std::numeric_limits<std::uint16_t>::max();
        break;
    case TFieldType::ftLongWord:
        AMin = 0;
        AMax = std::numeric_limits<std::uint32_t>::max();
        break;
    case TFieldType::ftShortint:
        AMin = std::numeric_limits<std::int8_t>::min();
        AMax = std::numeric_limits<std::int8_t>::max();
        break;
    case TFieldType::ftByte:
        AMin = 0;
        AMax = std::numeric_limits<std::uint8_t>::max();
        break;
    default:
        // 64 bits, of which a double holds the whole numbers exactly below 2^53.
        AMin = -(ExactLimit - 1);
        AMax = ExactLimit - 1;
        break;
    }
}

// The reason a result cannot be stored, or empty if it can. OKClick asks while the form is open,
// and Apply asks again before writing. A column of a non-integer type refuses only infinities and
// NaN.
QString TCalcViewController::Refusal(double AResult) const
{
    if (!std::isfinite(AResult)) {
        return QStringLiteral("The calculator's result is not a number that can be stored.\r\n\r\nCorrect it, or "
                              "close the editor with Cancel to leave the value as it was.");
    }
    if (!FField || !IsIntegerFieldType(FField->DataType())) {
        return QString();
    }
    std::int64_t least = 0;
    std::int64_t most = 0;
    IntegerRange(FField->DataType(), least, most);
    // The range is tested on the rounded number, the one that would be stored. For ftByte 255.4
    // becomes 255 and fits, while 255.5 becomes 256 and is refused.
    const double rounded = std::nearbyint(AResult);
    if (rounded < double(least) || rounded > double(most)) {
        return QStringLiteral("%1 does not fit this column: it takes whole numbers from %2 to %3.\r\n\r\nCorrect "
                              "the result, or close the editor with Cancel to leave the value as it was.")
            .arg(NumberText(AResult), QLocale().toString(qlonglong(least)), QLocale().toString(qlonglong(most)));
    }
    return QString();
}

bool TCalcViewController::Apply(double AResult)
{
    if (FReadOnly || !FField) {
        return false;
    }
    const QString refusal = Refusal(AResult);
    // OKClick has already turned such results away; this holds for callers that come without the
    // form.
    if (!refusal.isEmpty()) {
        throw ECustomException(refusal);
    }
    const bool integer = IsIntegerFieldType(FField->DataType());
    // Halves go to the even neighbour, the default rounding mode.
    const double value = integer ? std::nearbyint(AResult) : AResult;
    // OK on the value as it opened writes nothing, also where the field would round it (2.5 in an INTEGER column).
    if (AResult == FStartValue || value == FStartValue) {
        return false;
    }
    TDataSet *dataSet = FField->DataSet();
    // Edit is called only now, after the refusals and the unchanged case, so those leave the
    // dataset's state alone. The row is not posted here.
    if (dataSet->State() != TDataSetState::dsEdit && dataSet->State() != TDataSetState::dsInsert) {
        dataSet->Edit();
    }
    if (integer) {
        // The cast cannot overflow: Refusal has limited the value to the column's range, at most
        // 2^53 - 1 either way.
        FField->SetAsLargeInt(static_cast<std::int64_t>(value));
    } else {
        FField->SetAsFloat(value);
    }
    return true;
}

// ---- TfrmCalcView ---------------------------------------------------------------------------

TfrmCalcView::TfrmCalcView(QWidget *AOwner, TCalcViewController &AController)
    : TViewForm(AOwner), FController(AController)
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmCalcView"), FController.Caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    auto *row = new QHBoxLayout();
    // No right margin here, because the button column brings its own on both sides.
    row->setContentsMargins(marginHorz, marginVert, 0, marginVert);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    FEdit = new TKorrinCalcEdit(panel);
    FEdit->setObjectName(QStringLiteral("CalcEdit"));
    FEdit->setFixedHeight(guide->GetTextBoxHeight());
    FEdit->SetValue(FController.StartValue());
    FEdit->SetReadOnly(FController.ReadOnly());
    row->addWidget(FEdit, 1, Qt::AlignTop);

    auto *column = new QVBoxLayout();
    column->setContentsMargins(marginHorz, 0, marginHorz, 0);
    column->setSpacing(guide->GetSpacingBetweenButtonsVert());
    const auto button = [&](const char *AName, const char *ACaption, const char *AHint) {
        auto *made = new TKorrinButton(panel);
        made->setObjectName(QString::fromLatin1(AName));
        made->SetCaption(QString::fromLatin1(ACaption));
        SetControlHint(made, QString::fromLatin1(AHint));
        made->setFixedHeight(guide->GetCommandButtonHeight());
        column->addWidget(made);
        return made;
    };
    FOKButton = button("btnOK", "OK", "Save changes and close");
    FOKButton->SetDefault(true);
    // OK has a handler instead of a modal result, as the result may be refused and the form must
    // then stay open. Cancel needs no check and closes by its modal result.
    FOKButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmCalcView::OKClick));
    FOKButton->setEnabled(!FController.ReadOnly());
    FCancelButton = button("btnCancel", "Cancel", "Close without saving");
    FCancelButton->SetModalResult(mrCancel);
    FCancelButton->SetCancel(true);
    column->addStretch(1);
    // Both buttons get the width of the widest need, so a longer caption is not cut and the two
    // stay equal.
    const int buttonWidth =
        std::max({guide->GetCommandButtonWidth(), FOKButton->GetOptimalWidth(), FCancelButton->GetOptimalWidth()});
    FOKButton->setFixedWidth(buttonWidth);
    FCancelButton->setFixedWidth(buttonWidth);
    row->addLayout(column);
    setTabOrder(FOKButton, FCancelButton);
    setTabOrder(FCancelButton, FEdit);

    // The taller of the edit and the two stacked buttons, margins included. With an edit of 23,
    // buttons of 25, a gap of 6 and margins of 11 it is max(45, 78) = 78.
    const int height =
        std::max(FEdit->height() + 2 * marginVert,
                 2 * guide->GetCommandButtonHeight() + guide->GetSpacingBetweenButtonsVert() + 2 * marginVert);
    const QSize size(ScaleByScreenPercent(240) + buttonWidth + 2 * marginHorz, height);
    SetMinimumClientSize(size);
    // The form cannot be resized; minimum and fixed size are the same.
    setFixedSize(size);
    PersistPlacementAs(QStringLiteral("Calculator"));
}

// Asks for a refusal first, so a value the calculator cannot start from gives a message and no
// form. The value is written only after OK, and an exception from Apply reaches the caller.
void TfrmCalcView::EditNumber(TField *AField)
{
    if (AField == nullptr) {
        return;
    }
    const QString refusal = TCalcViewController::StartRefusal(AField);
    if (!refusal.isEmpty()) {
        GetOptionDialog()->GetOption(QStringLiteral("Information"), refusal, {QStringLiteral("OK")}, 0, 0);
        return;
    }
    TCalcViewController controller(AField);
    // The form keeps a reference to the controller, so the controller is declared first and
    // outlives it.
    TfrmCalcView form(Dialogs::DialogOwner(), controller);
    if (form.ShowModal() == mrOk) {
        controller.Apply(form.Edit()->Value());
    }
}

void TfrmCalcView::OKClick(QObject *)
{
    if (FController.ReadOnly()) {
        return;
    }
    // Closed before Value() is read, so the drop-down is not open while the result is checked or a
    // message is shown.
    FEdit->CloseUp(true);
    const QString refusal = FController.Refusal(FEdit->Value());
    if (!refusal.isEmpty()) {
        GetOptionDialog()->GetOption(QStringLiteral("Information"), refusal, {QStringLiteral("OK")}, 0, 0);
        // The form stays open with the result still in the edit, ready to be corrected.
        FEdit->setFocus();
        return;
    }
    SetModalResult(mrOk);
}

void TfrmCalcView::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    if (FInitialized) {
        return;
    }
    // The focus, selection and drop-down belong to the first showing only; showing the form again
    // leaves them as they are.
    FInitialized = true;
    FEdit->setFocus();
    // All selected, so that typing replaces the start value.
    FEdit->LineEdit()->selectAll();
    // A read-only value can be looked at in the edit, but the calculator does not open for it.
    if (!FController.ReadOnly()) {
        // Once the window is up, so that the calculator opens under the edit where it stands.
        QTimer::singleShot(0, FEdit, [edit = FEdit] { edit->DropDown(); });
    }
}
