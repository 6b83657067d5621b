// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.Tools.Vcl.h"

#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/binding/Reflection.h"

#include "system/Korrin.System.Rtti.h"

#include <QWidget>

#include <map>
#include <tuple>

namespace {

// Reads and writes a widget's caption and hint through its published properties, looked up by name
// and cached per class. A widget without a Hint property uses its Qt tooltip instead, and one
// without a Caption property has an empty caption. Two-part hints are stored in a child object of
// the widget under this name; SetControlHintParts fills it, then UpdateControlHint composes the
// text and writes it.
const QString HintPartsName = QStringLiteral("KorrinHintParts");

// Found once per class and name: a class's properties never change, and a control
// without the property (a plain label) would otherwise be searched through each time.
QMetaProperty PublishedOfKind(const QObject *AObj, const QString &AName, Rtti::TPropertyKind AKind)
{
    // Widgets only: the main thread's.
    static std::map<std::tuple<const QMetaObject *, QString, int>, int> found;
    const QMetaObject *meta = AObj->metaObject();
    // The kind is part of the key because the stored result depends on it: a property of another
    // kind is recorded as -1, just like a missing one.
    const auto key = std::make_tuple(meta, AName, int(AKind));
    auto at = found.find(key);
    if (at == found.end()) {
        const QMetaProperty property = Reflection::FindProperty(meta, AName);
        at = found
                 .emplace(key,
                          property.isValid() && Rtti::PropertyKind(property) == AKind ? property.propertyIndex() : -1)
                 .first;
    }
    // The index counts inherited properties, as QMetaObject::property expects, and is used only
    // with the class it was found for, which is in the key.
    return at->second >= 0 ? meta->property(at->second) : QMetaProperty();
}

TKorrinHintParts *HintPartsOf(const QWidget *AControl)
{
    // Direct children only, so a container does not pick up the parts of a control inside it.
    return AControl->findChild<TKorrinHintParts *>(HintPartsName, Qt::FindDirectChildrenOnly);
}

} // namespace

TKorrinHintParts::TKorrinHintParts(QObject *AParent) : QObject(AParent)
{
    // HintPartsOf finds the object by this name.
    setObjectName(HintPartsName);
}

QString GetControlCaption(const QWidget *AControl)
{
    if (AControl == nullptr) {
        return {};
    }
    const QMetaProperty caption = PublishedOfKind(AControl, QStringLiteral("Caption"), Rtti::TPropertyKind::pkString);
    return caption.isValid() ? ToolsVcl::StripHotkey(caption.read(AControl).toString()) : QString();
}

QString GetControlHint(const QWidget *AControl)
{
    if (AControl == nullptr) {
        return {};
    }
    const QMetaProperty hint = PublishedOfKind(AControl, QStringLiteral("Hint"), Rtti::TPropertyKind::pkString);
    return hint.isValid() ? hint.read(AControl).toString() : AControl->toolTip();
}

void SetControlHint(QWidget *AControl, const QString &AText)
{
    if (AControl == nullptr) {
        return;
    }
    const QMetaProperty hint = PublishedOfKind(AControl, QStringLiteral("Hint"), Rtti::TPropertyKind::pkString);
    if (hint.isValid()) {
        hint.write(AControl, AText);
    } else {
        AControl->setToolTip(AText);
    }
}

void SetControlHintParts(QWidget *AControl, const QString &ATitle, const QString &ADescription)
{
    if (AControl == nullptr) {
        return;
    }
    TKorrinHintParts *parts = HintPartsOf(AControl);
    if (parts == nullptr) {
        // The control is the parent, so the parts are freed with it; later calls find and refill
        // the same object.
        parts = new TKorrinHintParts(AControl);
    }
    parts->SetHintName(ATitle);
    parts->SetDescription(ADescription);
    UpdateControlHint(AControl);
}

bool UpdateControlHint(QWidget *AControl)
{
    if (AControl == nullptr) {
        return false;
    }
    const TKorrinHintParts *parts = HintPartsOf(AControl);
    if (parts == nullptr) {
        return false;
    }
    const QString text = Actions::ComposeToolTip(parts->HintName(), parts->Description());
    // An unchanged hint is not written again, which spares the control a needless property write.
    if (GetControlHint(AControl) != text) {
        SetControlHint(AControl, text);
    }
    const QMetaProperty showHint =
        PublishedOfKind(AControl, QStringLiteral("ShowHint"), Rtti::TPropertyKind::pkBoolean);
    // Only for controls publishing a Boolean ShowHint: it is switched on for a non-empty text and
    // off for an empty one.
    if (showHint.isValid() && showHint.read(AControl).toBool() != !text.isEmpty()) {
        showHint.write(AControl, !text.isEmpty());
    }
    // True says that the control has hint parts, not that its text changed.
    return true;
}

namespace ToolsVcl {

// A doubled ampersand stands for a literal one and a single one is dropped: "Save && &Exit" gives
// "Save & Exit". An ampersand at the very end is dropped too, the size check keeping the
// look-ahead inside the text.
QString StripHotkey(const QString &AText)
{
    QString text;
    text.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText.at(i) == QLatin1Char('&')) {
            if (i + 1 < AText.size() && AText.at(i + 1) == QLatin1Char('&')) {
                text += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        text += AText.at(i);
    }
    return text;
}

} // namespace ToolsVcl
