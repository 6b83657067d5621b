// SPDX-License-Identifier: GPL-3.0-or-later
// The designer of views: a stored view and its edited copy fed to the view
// editor, whose change drops and creates the view again with its INSTEAD OF
// triggers. Owned by the Design tab; main thread.
#pragma once

#include "browser/ObjectDesignViewModel.h"

class TTessalyViewDesignViewModel : public TTessalyObjectDesignViewModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTessalyViewDesignViewModel(QObject *AParent = nullptr);

    const QMetaObject *SourceClass() const override;

protected:
    void SetEditorSource(QObject *AValue) override;
    void SetEditorTarget(QObject *AValue) override;
};
