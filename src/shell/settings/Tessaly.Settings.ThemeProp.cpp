// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings/Tessaly.Settings.ThemeProp.h"

#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/skins/LookAndFeel.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

TThemePreview::TThemePreview(QWidget *AParent) : QWidget(AParent)
{
    // Qt does not clear the background of such a widget, so paintEvent has to cover the whole area
    // itself; its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // 240 x 160 where the row has room; the drawing follows the height it gets.
    setFixedWidth(240);
    setMinimumHeight(100);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    resize(240, 160);
}

void TThemePreview::SetThemeName(const QString &AValue)
{
    // Setting the same name again causes no repaint.
    if (FThemeName != AValue) {
        FThemeName = AValue;
        update();
    }
}

// Draws a small mock window in the colours of the named skin: title bar, list with one selected
// row, and a button.
void TThemePreview::paintEvent(QPaintEvent *)
{
    // A name without a painter is drawn with the application's own palette, so the preview still
    // shows something.
    const TLookAndFeelPainter *skin = GetSkinPainter(FThemeName);
    const QPalette palette = skin != nullptr ? skin->Palette() : QApplication::palette();
    const QColor content = skin != nullptr ? skin->DefaultContentColor() : palette.color(QPalette::Base);
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette.color(QPalette::Window));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRect(frame);
    const QRect title(1, 1, width() - 2, 22);
    painter.fillRect(title, palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawText(title.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, FThemeName);
    // 32 pixels above and 44 below are kept for the title and the button: a height of 160 leaves
    // 84 for the list, and the minimum of 100 leaves 24.
    const QRect list(10, 32, width() - 20, std::max(24, height() - 32 - 44));
    painter.fillRect(list, content);
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRect(list.adjusted(0, 0, -1, -1));
    const int line = 20;
    // Only whole rows are drawn. In a list of 84 all four fit, as 2 + 4 * 20 = 82; in one of 24
    // only the first does, and the selected row is not seen.
    for (int i = 0; i < 4 && 2 + (i + 1) * line <= list.height(); ++i) {
        const QRect row(list.left() + 1, list.top() + 2 + i * line, list.width() - 2, line);
        if (i == 1) {
            painter.fillRect(row, palette.color(QPalette::Highlight));
            painter.setPen(palette.color(QPalette::HighlightedText));
        } else {
            painter.setPen(palette.color(QPalette::Text));
        }
        painter.drawText(row.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("customers %1").arg(i + 1));
    }
    const QRect button(width() - 90, height() - 36, 78, 26);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRoundedRect(button, 4, 4);
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawText(button, Qt::AlignCenter, QStringLiteral("OK"));
}

// Builds one row of the editor: a drop-down list with the preview below it, both children of a box
// that Qt deletes together with them. The choices come from the property's pick list; a property
// of another kind gets no items here.
void TVclThemePropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                TProperty *ADescription, QObject *ARow,
                                                TObjectEditorHelper *AController) const
{
    auto *box = new QWidget(VclObjectEditor::RowWidget(ARow));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *combo = new TKorrinComboBox(box);
    combo->setObjectName(QStringLiteral("cb") + APropertyName);
    combo->SetStyle(TComboBoxStyle::csDropDownList);
    if (const auto *pickList = qobject_cast<TPickListProperty *>(ADescription)) {
        combo->SetItems(pickList->Items());
    }
    combo->setEnabled(!ADescription->ReadOnly());
    auto *preview = new TThemePreview(box);
    preview->setObjectName(QStringLiteral("pv") + APropertyName);
    layout->addWidget(combo);
    layout->addWidget(preview);
    layout->addStretch();
    VclObjectEditor::AddToRow(ARow, box);
    // Made last because it needs both widgets; from then on it carries the chosen name from the
    // list to the preview.
    new TThemePropertyHelper(AController, APropertyName, combo, preview);
}

TThemePropertyHelper::TThemePropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                                           TKorrinComboBox *ACombo, TThemePreview *APreview)
    : TComboPropertyHelper(AController, APropertyName, ACombo, false, {}), FPreview(APreview)
{
    // Directs the list's change notification to this class, which is why ThemeComboChange has to
    // call ComboChange itself.
    ACombo->SetOnChange(TKorrinNotifyEvent(this, &TThemePropertyHelper::ThemeComboChange));
}

// Sets list and preview together; SetText alone would not give the preview its new name here.
void TThemePropertyHelper::SetThemeText(const QString &AValue)
{
    SetText(AValue);
    if (FPreview) {
        FPreview->SetThemeName(AValue);
    }
}

void TThemePropertyHelper::ThemeComboChange(QObject *ASender)
{
    // The inherited handling comes first, and the preview then takes the name from Text().
    ComboChange(ASender);
    if (FPreview) {
        FPreview->SetThemeName(Text());
    }
}
