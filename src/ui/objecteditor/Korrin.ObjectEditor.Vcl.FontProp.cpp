// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FontProp.h"

#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Shows a font property as its name and size over a sample drawn in that font, with a button that
// opens the font dialog. AddPropertyEditor builds the preview and passes the two labels to a
// TFontPropertyHelper, which holds the current font. The binding and the dialog both go through
// SetFont, which refreshes the labels and fires OnChange to carry the value back to the property.
void StripLayout(QObject *AControl)
{
    // The cast is unchecked, so this callback may only be registered with a widget, as
    // AddPropertyEditor does with the strip.
    auto *strip = static_cast<QWidget *>(AControl);
    const auto guide = GetUxGuide();
    strip->setFixedHeight(guide->GetCommandButtonHeight());
    for (TKorrinButton *button : strip->findChildren<TKorrinButton *>()) {
        button->setFixedSize(guide->GetCommandButtonWidth(), guide->GetCommandButtonHeight());
    }
}

} // namespace

bool TVclFontPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    return AProperty.metaType() == QMetaType::fromType<QFont>();
}

void TVclFontPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                               TProperty *ADescription, QObject *ARow,
                                               TObjectEditorHelper *AController) const
{
    // The preview is painted in the control colour of the look in use.
    auto *preview = new QFrame(VclObjectEditor::RowWidget(ARow));
    preview->setObjectName(QStringLiteral("pnl") + APropertyName);
    preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    preview->setAutoFillBackground(true);
    preview->setBackgroundRole(QPalette::Button);
    auto *layout = new QVBoxLayout(preview);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *strip = new TKorrinPanel(preview);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    auto *name = new TKorrinLabel(strip);
    name->setObjectName(QStringLiteral("lblFontName"));
    name->SetLayout(TTextLayout::tlCenter);
    // The stretch of 1 gives the label all spare width, while the button keeps the fixed size
    // StripLayout sets.
    stripLayout->addWidget(name, 1);
    auto *modify = new TKorrinButton(strip);
    modify->setObjectName(QStringLiteral("btnModify"));
    modify->SetCaption(QStringLiteral("Modify"));
    modify->setVisible(!ADescription->ReadOnly());
    stripLayout->addWidget(modify);
    layout->addWidget(strip);
    auto *sample = new TKorrinLabel(preview);
    sample->setObjectName(QStringLiteral("lblSample"));
    sample->SetCaption(QStringLiteral("AaBbYyZz"));
    sample->SetAlignment(TAlignment::taCenter);
    sample->SetLayout(TTextLayout::tlCenter);
    // The strip above has a fixed height and no stretch, so the sample takes the rest of the
    // preview.
    layout->addWidget(sample, 1);
    VclObjectEditor::AddToRow(ARow, preview);
    AController->Add(strip, &StripLayout);
    auto *helper = new TFontPropertyHelper(AController, APropertyName, name, sample);
    modify->SetOnClick(TKorrinNotifyEvent(helper, &TFontPropertyHelper::ModifyClick));
}

TFontPropertyHelper::TFontPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                                         TKorrinLabel *ANameLabel, TKorrinLabel *ASample)
    : TPropertyEditorHelper(AController), FNameLabel(ANameLabel), FSample(ASample)
{
    SetPropertyName(APropertyName);
    // SetFont returns early for a font equal to FFont. Without this first fill, a property holding
    // the default font would leave the name label blank.
    FNameLabel->SetCaption(FontText(FFont));
    FSample->SetFont(FFont);
}

QString TFontPropertyHelper::FontText(const QFont &AFont)
{
    // A family Serif at 10 points gives "Serif, 10". Qt reports a point size of -1 for a font
    // whose size was set in pixels, and that number is shown as it is.
    return QStringLiteral("%1, %2").arg(AFont.family()).arg(AFont.pointSize());
}

void TFontPropertyHelper::SetFont(const QFont &AValue)
{
    // Ends the round trip between the property and Font, which are bound both ways.
    if (FFont == AValue) {
        return;
    }
    FFont = AValue;
    if (FSample) {
        FSample->SetFont(FFont);
    }
    if (FNameLabel) {
        FNameLabel->SetCaption(FontText(FFont));
    }
    // Fired last, so handlers find the new font in FFont and in the labels.
    FOnChange(this);
}

void TFontPropertyHelper::ModifyClick(QObject *)
{
    bool accepted = false;
    // If the label is gone the dialog opens without a parent window.
    QWidget *parent = FNameLabel ? FNameLabel->window() : nullptr;
    const QFont chosen = QFontDialog::getFont(&accepted, FFont, parent);
    // The accepted flag decides, because getFont returns a font on cancel too.
    if (accepted) {
        SetFont(chosen);
    }
}

void TFontPropertyHelper::AttachSource()
{
    if (Source() == nullptr) {
        return;
    }
    PropertyBinding().Add(Source(), PropertyName(), this, QStringLiteral("Font"));
    PropertyBinding().Add(this, QStringLiteral("Font"), Source(), PropertyName(), QStringLiteral("OnChange"));
}

void TFontPropertyHelper::DetachSource()
{
    // Both bindings have this helper at one end, so it is the object named here; the labels are
    // set directly and have none.
    PropertyBinding().RemoveBindingsForObject(this);
}
