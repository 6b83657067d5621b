// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.IntegerProp.h"

#include "ui/binding/Reflection.h"
#include "ui/controls/Korrin.SpinEdit.h"
#include "ui/controls/Korrin.SpinEdit64.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "system/Korrin.System.Rtti.h"
#include "system/NumberFormat.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace {

// Edits whole numbers with a spin edit whose limits come from the property's type and its Min and
// Max settings. AddPropertyEditor starts from RangeOf, lets Bound replace either limit, and then
// picks the 32-bit or the 64-bit control by the resulting range. Limits are held as signed 64-bit
// values throughout, so one pair serves every type.
struct TRange {
    qint64 Min;
    qint64 Max;
};

// A quint8 property, for example, gives 0 to 255. Types without a case of their own, int among
// them, get the signed 32-bit range.
TRange RangeOf(QMetaType AType)
{
    switch (AType.id()) {
    case QMetaType::Short:
        return {std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()};
    case QMetaType::UShort:
        return {0, std::numeric_limits<quint16>::max()};
    case QMetaType::SChar:
    case QMetaType::Char:
        return {std::numeric_limits<qint8>::min(), std::numeric_limits<qint8>::max()};
    case QMetaType::UChar:
        return {0, std::numeric_limits<quint8>::max()};
    case QMetaType::UInt:
        return {0, std::numeric_limits<quint32>::max()};
    case QMetaType::Long:
    case QMetaType::LongLong:
        return {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The upper half of the unsigned 64-bit range does not fit a qint64, so the limit stops at
        // the largest signed value.
        return {0, std::numeric_limits<qint64>::max()};
    default:
        return {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    }
}

std::optional<qint64> Bound(const TProperty *ADescription, const char *AName)
{
    std::int64_t value = 0;
    // A setting that does not parse as a number gives no bound, and the caller's value_or keeps
    // the limit of the type.
    if (NumberFormat::TryStrToInt64(ADescription->GetValue(QString::fromLatin1(AName)), value)) {
        return value;
    }
    return std::nullopt;
}

} // namespace

bool TVclIntegerPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    // Enumerations are refused first, whatever kind PropertyKind would report for them.
    if (AProperty.isEnumType()) {
        return false;
    }
    const Rtti::TPropertyKind kind = Rtti::PropertyKind(AProperty);
    return kind == Rtti::TPropertyKind::pkInteger || kind == Rtti::TPropertyKind::pkInt64;
}

void TVclIntegerPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                  TProperty *ADescription, QObject *ARow,
                                                  TObjectEditorHelper *AController) const
{
    const QMetaProperty property = Reflection::FindProperty(AController->SourceClass(), APropertyName);
    TRange range = RangeOf(property.metaType());
    range.Min = Bound(ADescription, "Min").value_or(range.Min);
    range.Max = Bound(ADescription, "Max").value_or(range.Max);
    QWidget *parent = VclObjectEditor::RowWidget(ARow);
    QWidget *control = nullptr;
    // Decided after the settings are applied, so they can change the control. A quint32 property
    // reaches 4294967295, above 2147483647, and gets the 64-bit edit; with Max set to 100 it gets
    // the 32-bit one.
    const bool wide = range.Min < std::numeric_limits<qint32>::min() || range.Max > std::numeric_limits<qint32>::max();
    if (wide) {
        auto *spin = new TKorrinSpinEdit64(parent);
        spin->SetMin(range.Min);
        spin->SetMax(range.Max);
        spin->SetReadOnly(ADescription->ReadOnly());
        control = spin;
    } else {
        auto *spin = new TKorrinSpinEdit(parent);
        spin->SetMin(int(range.Min));
        spin->SetMax(int(range.Max));
        spin->SetReadOnly(ADescription->ReadOnly());
        control = spin;
    }
    control->setObjectName(QStringLiteral("sp") + APropertyName);
    VclObjectEditor::AddToRow(ARow, control);
    AController->Add(control, &VclObjectEditor::CenterEdit);
    // One helper serves both controls because it is given the value and event names as text; each
    // spin class must keep a Value and an OnChange under these names.
    new TPropertyHelper(AController, APropertyName, control, QStringLiteral("Value"), QStringLiteral("OnChange"));
}
