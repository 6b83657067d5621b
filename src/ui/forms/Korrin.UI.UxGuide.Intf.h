// SPDX-License-Identifier: GPL-3.0-or-later
// The layout metrics every code-built form takes its sizes and spacings
// from: recommended control heights and spacings in dialog units of the main
// window's font, converted to pixels. It notifies "BaseUnits" when the base
// units change (another font, another screen), so open forms re-apply their
// minimum sizes. Reached through GetUxGuide; main thread.
#pragma once

#include "system/Korrin.System.NotifyProperty.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QFont>

class QWidget;

class IUxGuide : public virtual IInterface, public INotifyPropertyChanged {
public:
    static constexpr const char *IID = "{A3E61C0B-7F25-4B9D-8E14-5C2D90F7B6A8}";

    virtual int GetCommandButtonWidth() = 0;
    virtual int GetCommandButtonHeight() = 0;
    virtual int GetCheckBoxHeight() = 0;
    virtual int GetToggleSwitchHeight() = 0;
    virtual int GetToggleSwitchWidth() = 0;
    virtual int GetComboBoxHeight() = 0;
    virtual int GetOptionButtonHeight() = 0;
    virtual int GetTextBoxHeight() = 0;
    virtual int GetTextLabelHeight() = 0;
    virtual int GetScreenTextHeight() = 0;
    virtual int GetProgressBarHeight() = 0;
    virtual int GetRadioButtonHeight() = 0;
    virtual int GetSliderHeight() = 0;
    virtual int GetSpacingDialogBoxMarginVert() = 0;
    virtual int GetSpacingDialogBoxMarginHorz() = 0;
    virtual int GetSpacingTextParagraphVert() = 0;
    virtual int GetSpacingTextLabelVert() = 0;
    virtual int GetSpacingTextLabelHorz() = 0;
    virtual int GetSpacingRelatedControlsHorz() = 0;
    virtual int GetSpacingRelatedControlsVert() = 0;
    virtual int GetSpacingUnrelatedControlsHorz() = 0;
    virtual int GetSpacingUnrelatedControlsVert() = 0;
    virtual int GetSpacingFirstControlInGroupBoxVert() = 0;
    virtual int GetSpacingBetweenControlsInGroupBoxVert() = 0;
    virtual int GetSpacingLastControlInGroupBoxVert() = 0;
    virtual int GetSpacingBetweenButtonsVert() = 0;
    virtual int GetSpacingBetweenButtonsHorz() = 0;
    virtual int GetSpacingFromLeftEdgeOfGroupBoxHorz() = 0;
    virtual int GetSpacingSmallestSpaceBetweenControlsHorz() = 0;
    virtual int GetSpacingSmallestSpaceBetweenControlsVert() = 0;
    virtual int GetSpacingTextLabelBesideControlVert() = 0;
    virtual int GetSpacingCheckBoxBesideButtonVert() = 0;
    virtual int GetDefaultMemoHeight() = 0;
    virtual int GetDefaultGridHeight() = 0;
    virtual int GetDefaultSplitterWidth() = 0;
    virtual int GetDefaultSplitterHeight() = 0;
    virtual int GetHorzBaseUnits() = 0;
    virtual int GetVertBaseUnits() = 0;
    virtual QFont GetMainFont() = 0;
    virtual QWidget *GetMainForm() = 0;
    virtual void SetMainForm(QWidget *AForm) = 0;
    // Measures the base units again; notifies "BaseUnits" when they changed.
    virtual void CheckModified() = 0;
};

// The service; raises "Service factory not found for " and the identifier
// when nothing serves it.
inline std::shared_ptr<IUxGuide> GetUxGuide()
{
    return GetService<IUxGuide>();
}
