// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DataTabView.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.DataTools.h"
#include "browser/Tessaly.DataViewModel.h"

#include "editing/Korrin.RichEdit.h"

#include "dataset/DataSet.h"
#include "shell/Tessaly.Settings.h"
#include "ui/controls/Korrin.PageControl.h"

#include <QFontDatabase>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Follows the settings the sheet shows its rows by: the grid's edit buttons
// and alignment, and the text presentations in place of the grid. Owned by the sheet.
class TDataSheetSettings : public QObject {
    Q_OBJECT

public:
    TDataSheetSettings(TTessalySettings *ASettings, TSQLiteDBGrid *AGrid, TKorrinRichEdit *AText,
                       TDataSetTextPresenter *APresenter, QObject *AParent)
        : QObject(AParent), FSettings(ASettings), FGrid(AGrid), FText(AText), FPresenter(APresenter)
    {
        if (FSettings) {
            FSettings->AddObserver({this, &TDataSheetSettings::SettingsChanged});
        }
        // Applied once here, so the sheet starts with the current settings without waiting for a
        // change.
        Apply();
    }
    ~TDataSheetSettings() override
    {
        // The pointer is null when the settings were destroyed first, and then there is nothing to
        // leave.
        if (FSettings) {
            FSettings->RemoveObserver({this, &TDataSheetSettings::SettingsChanged});
        }
    }

    // The setting's name is ignored and everything is applied again; the presenter's setters drop
    // values that did not change, so an unrelated setting does not rewrite the text.
    Q_INVOKABLE void SettingsChanged(QObject *, const QString &) { Apply(); }

private:
    void Apply()
    {
        if (!FSettings || !FGrid || !FText) {
            return;
        }
        FGrid->SetShowEditButtons(FSettings->ShowEditButtons());
        // The cast goes through int, so the settings' and the grid's alignment enums must keep the
        // same numeric values; the same holds for the vertical one below.
        FGrid->SetHorzAlignment(TSQLiteDBGrid::TKorrinHorzAlignment(int(FSettings->HorzAlignment())));
        FGrid->SetVertAlignment(TSQLiteDBGrid::TKorrinVertAlignment(int(FSettings->VertAlignment())));
        using TShowResults = TTessalySettings::TShowResults;
        const TShowResults show = FSettings->ShowResults();
        // Anything but srTextRecords selects the table layout, also while the grid is shown and
        // the text is hidden.
        FPresenter->SetLayout(show == TShowResults::srTextRecords ? DataTools::tlRecords : DataTools::tlTable);
        // Widened to 64 bits before multiplying: a setting of 2048 gives 2147483648, one more than
        // a 32-bit int holds.
        FPresenter->SetLimit(qint64(FSettings->MaxTextSize()) * 1024 * 1024);
        FPresenter->SetOptions({FSettings->ShowJsonbAsText()});
        // Columns line up only in a font of one width.
        const QFont font = FSettings->EditorFont();
        FText->setFont(font.family().isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font);
        FGrid->setVisible(show == TShowResults::srGrid);
        FText->setVisible(show != TShowResults::srGrid);
        // Comes last, after layout, limit and options are set, because enabling writes a stale
        // text at once. A rewrite queued by the setters above then finds nothing left to do.
        FPresenter->SetEnabled(show != TShowResults::srGrid);
    }

    QPointer<TTessalySettings> FSettings;
    QPointer<TSQLiteDBGrid> FGrid;
    QPointer<TKorrinRichEdit> FText;
    TDataSetTextPresenter *FPresenter;
};

} // namespace

TViewModelClass TDataTabViewFactory::ViewModelClass() const
{
    return &TTessalyDataViewModel::staticMetaObject;
}

std::unique_ptr<QObject> TDataTabViewFactory::CreateViewContainer(TViewModel *) const
{
    // No container is made here, so BindViewModelToView depends on being handed an existing widget
    // as its view.
    return nullptr;
}

void TDataTabViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *, QObject *AView) const
{
    auto *tab = qobject_cast<TTessalyDataViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    if (tab == nullptr || sheet == nullptr) {
        return;
    }
    if (auto *tabSheet = qobject_cast<TKorrinTabSheet *>(sheet)) {
        tabSheet->SetCaption(tab->Title());
    }
    // The source, grid, text, presenter, settings follower and progress display all get the sheet
    // as parent and are deleted with it.
    auto *source = new TDataSource(sheet);
    source->SetDataSet(tab->DataSet());
    auto *grid = new TSQLiteDBGrid(sheet);
    grid->setObjectName(QStringLiteral("DataGrid"));
    // The first rows size the columns; rows scrolled to later widen them as they are painted.
    grid->SetAdjustColumnByText(true);
    grid->SetDataSource(source);
    auto *text = new TKorrinRichEdit(sheet);
    text->setObjectName(QStringLiteral("TextResults"));
    text->SetReadOnly(true);
    text->setWrapMode(QsciScintilla::WrapNone);
    // Hidden until the settings follower below decides whether grid or text shows.
    text->hide();
    auto *presenter = new TDataSetTextPresenter(text, sheet);
    presenter->SetDataSource(source);
    TKorrinTabSheet::Fill(sheet, {grid, text});
    // The model's own settings win; the global ones serve a model that has none.
    TTessalySettings *settings = tab->Settings() ? tab->Settings() : TTessalySettings::Global();
    // Its constructor applies the settings at once and may write the text, so the presenter needs
    // its data source before this line.
    new TDataSheetSettings(settings, grid, text, presenter, sheet);
    // Outside the layout: it floats over the grid's corner while a load runs.
    auto *progress = new TKorrinOperationProgress(sheet);
    tab->SetOperationProgress(progress);
}

#include "Tessaly.DataTabView.moc"
