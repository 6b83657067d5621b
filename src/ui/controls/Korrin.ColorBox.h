// SPDX-License-Identifier: GPL-3.0-or-later
// The colour box of code-built forms: a fixed list of colour swatches with
// their names (the standard and extended colours, the system colours, None
// and Default) headed by "Custom...", which opens the colour dialog. A
// colour that is not in the list is shown as a custom entry. Selected is the
// colour number. Owned by its parent widget; main thread.
#pragma once

#include "system/PropertyTypes.h"
#include "ui/binding/EventProperties.h"

#include <QComboBox>

class TKorrinColorBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(TColor Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    // "No colour set": the control's own default.
    static constexpr TColor clDefault = TColor{0x20000000};

    explicit TKorrinColorBox(QWidget *AParent = nullptr);

    TColor Selected() const { return FSelected; }
    // Selects the colour's entry, adding a custom one when it has none.
    void SetSelected(TColor AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    // The entry's name of a listed colour ("Black", "Window"...), empty otherwise.
    static QString ColorName(TColor AColor);

private:
    void ActivatedIndex(int AIndex);
    void AddColor(TColor AColor, const QString &AName);
    int IndexOfColor(TColor AColor) const;

    TColor FSelected;
    bool FSelecting = false;
    TKorrinNotifyEvent FOnChange;
};
