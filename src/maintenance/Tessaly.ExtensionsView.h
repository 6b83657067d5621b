// SPDX-License-Identifier: GPL-3.0-or-later
// The Extensions tab's view: the extension list in a grid and, below it side
// by side, the functions and collations the selected extension registers. Its
// factory builds it in the main window's tab sheet and binds it to the
// Extensions view model, the main view model's current extension and the
// current database. Main thread.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"

class QMenu;
class QSplitter;
class TDataSource;
class TKorrinDBGrid;
class TKorrinGroupBox;

class TTessalyExtensionsView : public TViewPanel {
    Q_OBJECT
public:
    explicit TTessalyExtensionsView(QWidget *AOwner);

    TDataSource *ExtensionsDataSource() const { return FExtensionsDataSource; }
    TDataSource *FunctionsDataSource() const { return FFunctionsDataSource; }
    TDataSource *CollationsDataSource() const { return FCollationsDataSource; }
    QMenu *ExtensionPopupMenu() const { return FExtensionPopupMenu; }
    TKorrinDBGrid *ExtensionsGrid() const { return FExtensionsGrid; }
    TKorrinGroupBox *ExtensionsBox() const { return FExtensionsBox; }
    TKorrinGroupBox *FunctionsBox() const { return FFunctionsBox; }
    TKorrinGroupBox *CollationsBox() const { return FCollationsBox; }
    // The extensions box's height, kept in the settings under "ExtensionsGridHeight".
    int ExtensionsHeight() const;
    void SetExtensionsHeight(int AValue);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TKorrinDBGrid *AddGrid(TKorrinGroupBox *ABox, TDataSource *ASource, int AStretchColumn);
    void SaveHeight();

    TDataSource *FExtensionsDataSource;
    TDataSource *FFunctionsDataSource;
    TDataSource *FCollationsDataSource;
    QMenu *FExtensionPopupMenu;
    QSplitter *FSplitter;
    TKorrinGroupBox *FExtensionsBox;
    TKorrinGroupBox *FFunctionsBox;
    TKorrinGroupBox *FCollationsBox;
    TKorrinDBGrid *FExtensionsGrid;
    // The height to give the list's box at the first layout; 0: none (or given).
    int FStoredHeight = 0;
};

class TTessalyExtensionsViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

// IExtensionsTabFactory: the Extensions tab among the main window's tabs.
namespace ExtensionsView {

void RegisterViewFactory();

} // namespace ExtensionsView
