// SPDX-License-Identifier: GPL-3.0-or-later
// The Options rows of the light and dark themes: a drop-down list of skins with
// a small window drawn beneath in the chosen skin's palette, so a user sees a
// skin before applying it. Used only where a row names the editor.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ComboProp.h"

#include <QWidget>

// A miniature window in a skin's colours: title, content with a selected row, a
// button. Owned by its row; main thread.
class TThemePreview : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString ThemeName READ ThemeName WRITE SetThemeName)
public:
    explicit TThemePreview(QWidget *AParent = nullptr);
    const QString &ThemeName() const { return FThemeName; }
    void SetThemeName(const QString &AValue);
    QSize sizeHint() const override { return {240, 160}; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QString FThemeName;
};

class TVclThemePropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclThemePropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &, TProperty *) const override { return false; }
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
    int GetHeightUnits(TProperty *) const override { return 7; }
};

// The row controller: the combo box's text, and the preview following it.
class TThemePropertyHelper : public TComboPropertyHelper {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetThemeText)
public:
    TThemePropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, TKorrinComboBox *ACombo,
                         TThemePreview *APreview);
    void SetThemeText(const QString &AValue);
    void ThemeComboChange(QObject *ASender);

private:
    QPointer<TThemePreview> FPreview;
};
