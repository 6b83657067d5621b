// SPDX-License-Identifier: GPL-3.0-or-later
// Font properties: a preview of the font (its name and size, and a sample
// drawn in it) with a "Modify" button that opens the font dialog. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include <QFont>

class TKorrinLabel;

class TVclFontPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclFontPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
    int GetHeightUnits(TProperty *) const override { return 3; }
};

// The shown font, bound both ways to the property. Owned by the sheet controller.
class TFontPropertyHelper : public TPropertyEditorHelper {
    Q_OBJECT
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    TFontPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, TKorrinLabel *ANameLabel,
                        TKorrinLabel *ASample);

    QFont Font() const { return FFont; }
    // A different font updates the preview and fires OnChange.
    void SetFont(const QFont &AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    // "%s, %d": the font's family and point size.
    static QString FontText(const QFont &AFont);
    void ModifyClick(QObject *Sender);

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    QPointer<TKorrinLabel> FNameLabel;
    QPointer<TKorrinLabel> FSample;
    QFont FFont;
    TKorrinNotifyEvent FOnChange;
};
