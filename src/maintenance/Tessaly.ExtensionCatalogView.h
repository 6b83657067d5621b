// SPDX-License-Identifier: GPL-3.0-or-later
// The "Available extensions" dialog: the catalogue in a grid, the details of
// the chosen entry, its download page opened in the browser, the downloaded
// file located (and checked against the catalogue's SHA-256) and handed back
// with the entry's entry point, and the list refreshed from the web. The
// shell reaches it through IExtensionCatalog. Main thread.
#pragma once

#include "maintenance/Tessaly.ExtensionCatalog.h"

#include "shell/window/Tessaly.MainServices.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <memory>

class TDataSource;
class TDLObjectDataSet;
class TKorrinButton;
class TKorrinDBGrid;
class TKorrinGroupBox;
class TKorrinMemo;

class TfrmExtensionCatalog : public TViewForm {
    Q_OBJECT
public:
    explicit TfrmExtensionCatalog(QWidget *AOwner = nullptr);
    ~TfrmExtensionCatalog() override;

    const QString &RefreshURL() const { return FRefreshURL; }
    void SetRefreshURL(const QString &AValue) { FRefreshURL = AValue; }
    const QString &SelectedFileName() const { return FSelectedFileName; }
    const QString &SelectedEntryPoint() const { return FSelectedEntryPoint; }
    TExtensionCatalog &Catalog() { return *FCatalog; }
    // The grid's rows, one entry each.
    TDLObjectDataSet *DataSet() const { return FDataSet.get(); }
    // The entry of the current row; nil without one.
    TCatalogEntry *CurrentEntry() const;
    QString DetailsText() const;

    void btnDownloadClick(QObject *ASender);
    void btnLocateClick(QObject *ASender);
    void btnRefreshClick(QObject *ASender);

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void FillGrid();
    void ShowDetails();

    TKorrinGroupBox *gbCatalog;
    TKorrinDBGrid *grdCatalog;
    TKorrinGroupBox *gbDetails;
    TKorrinMemo *memDetails;
    TKorrinButton *btnDownload;
    TKorrinButton *btnLocate;
    TKorrinButton *btnRefresh;
    TKorrinButton *btnClose;
    std::unique_ptr<TExtensionCatalog> FCatalog;
    std::unique_ptr<TDLObjectDataSet> FDataSet;
    TDataSource *FDataSource;
    QString FRefreshURL;
    QString FSelectedFileName;
    QString FSelectedEntryPoint;
    bool FShown = false;
};

// IExtensionCatalog over the dialog.
class TExtensionCatalogService : public IExtensionCatalog {
public:
    bool BrowseExtensions(const QString &ARefreshUrl, QString &AFileName, QString &AEntryPoint) override;
};
