// SPDX-License-Identifier: GPL-3.0-or-later
// The Schema tab's view and its factory: a read-only editor, without a
// highlighter, over the schema report of the current database. The factory
// builds the view into the main window's tab sheet and binds it by name.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.h"

#include <QWidget>

class TKorrinSynMemo;

// Owned by its tab sheet; main thread.
class TTessalySchemaView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit TTessalySchemaView(QWidget *AParent = nullptr);
    ~TTessalySchemaView() override;

    QString Text() const;
    void SetText(const QString &AValue);
    TKorrinSynMemo *SynMemo() const { return FSynMemo; }

private:
    TKorrinSynMemo *FSynMemo = nullptr;
};

class TTessalySchemaViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
    // The tab may be brought to the front while the window is busy.
    void PrepareViewContainer(TViewModel *AViewModel, QObject *AView) const override;
};
