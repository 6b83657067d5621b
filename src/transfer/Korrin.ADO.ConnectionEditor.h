// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog in which the user gives the ODBC data source of an import:
// a file DSN (a ".dsn" file, picked from the file DSN folder or browsed for)
// or a connection string, which "Build..." starts from an installed driver.
// The import command and the data transfer wizard open it through
// EditConnectionString. Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>
#include <QStringList>

class TfrmConnEdit : public TViewForm {
    Q_OBJECT
public:
    explicit TfrmConnEdit(QWidget *AOwner);

    // Fills the dialog from AConnectionString, shows it modally and gives the
    // result: the string passed in when the dialog is cancelled.
    void Edit(const QString &AConnectionString, QString &AResult);
    // Fills the dialog from the string (no showing): a string that starts
    // with "FILEDSN=" (that case exactly) selects the file DSN.
    void Load(const QString &AConnectionString);
    // The string the dialog gives on OK.
    QString Result() const;
    // The enabling rule: the selected source's box and button enabled, focus on it.
    void UpdateControls();

    // The folder of file DSNs: unixODBC's system folder unless set (tests).
    static QString GetDataLinkFolder();
    static void SetDataLinkFolder(const QString &AFolder);
    // The names of the ".dsn" files in AFolder (the file DSN folder when empty); their number.
    static int ListDataLinkFiles(QStringList &AList, const QString &AFolder = QString());
    // The chosen .dsn file, or ACurrent when the file dialog is cancelled.
    static QString BrowseDataLinkFile(const QString &ACurrent);
    // The string with the chosen installed driver put in, or ACurrent when cancelled.
    static QString BuildConnectionString(const QString &ACurrent);

    QPointer<TKorrinGroupBox> FSourceOfConnectionGroupBox;
    QPointer<TKorrinPanel> FBottomPanel;
    QPointer<TKorrinRadioButton> FUseDataLinkFileRadioButton;
    QPointer<TKorrinPanel> FDataLinkPanel;
    QPointer<TKorrinButton> FBrowseButton;
    QPointer<TKorrinRadioButton> FUseConnectionStringRadioButton;
    QPointer<TKorrinPanel> FConnectionStringPanel;
    QPointer<TKorrinButton> FBuildButton;
    QPointer<TKorrinButton> FOKButton;
    QPointer<TKorrinButton> FCancelButton;
    QPointer<TKorrinEdit> FConnectionStringEdit;
    QPointer<TKorrinComboBox> FDataLinkFileComboBox;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void RadioClick(QObject *ASender);
    void BrowseClick(QObject *ASender);
    void BuildClick(QObject *ASender);
};

// Opens the dialog on AConnectionString; true, with the result in it, when the text changed.
bool EditConnectionString(QString &AConnectionString);
