// SPDX-License-Identifier: GPL-3.0-or-later
// Picking and ordering a subset of fields: available fields on the left,
// the chosen ones on the right, buttons to add, remove and move between
// them. Fields are kept by their position, so two fields shown under one
// name can both be chosen, each once. Serves the grid's column chooser, the
// data search's field chooser and the field-list property editor. Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QStringList>

// The form of one choice; freed after use.
class TfrmSelectFields : public TViewForm {
    Q_OBJECT
public:
    // ADisplayNames[i] is shown for field i (the field name where it is shorter).
    TfrmSelectFields(QWidget *AOwner, const QStringList &AFieldNames, const QStringList &ADisplayNames);

    // The chosen fields by position, in the chosen order.
    QList<int> Selected() const { return FSelected; }
    void SetSelected(const QList<int> &AValue);
    // The chosen field names in the chosen order.
    QStringList SelectedFieldNames() const;
    // What the two lists show.
    QStringList AvailableDisplayNames() const;
    QStringList SelectedDisplayNames() const;

    void AddClick(QObject *Sender);
    void AddAllClick(QObject *Sender);
    void RemoveClick(QObject *Sender);
    void RemoveAllClick(QObject *Sender);
    void MoveUpClick(QObject *Sender);
    void MoveDownClick(QObject *Sender);
    void UpdateButtons();

    QPointer<TKorrinPanel> pnlTop;
    QPointer<TKorrinPanel> pnlLeft;
    QPointer<TKorrinPanel> pnlCenter;
    QPointer<TKorrinPanel> pnlRight;
    QPointer<TKorrinPanel> pnlBottom;
    QPointer<TKorrinLabel> lblAvailableFields;
    QPointer<TKorrinLabel> lblSelectedFields;
    QPointer<QListWidget> lbAvailableFields;
    QPointer<QListWidget> lbSelectedFields;
    QPointer<TKorrinButton> btnAdd;
    QPointer<TKorrinButton> btnAddAll;
    QPointer<TKorrinButton> btnRemove;
    QPointer<TKorrinButton> btnRemoveAll;
    QPointer<TKorrinButton> btnMoveUp;
    QPointer<TKorrinButton> btnMoveDown;
    QPointer<TKorrinButton> btnOK;
    QPointer<TKorrinButton> btnCancel;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    // Refills both lists; each selects the given row (clamped), or its first.
    void FillLists(int AAvailableRow, int ASelectedRow);
    QList<int> AvailableFields() const;
    QString DisplayName(int AField) const;
    void LayoutColumns();

    QStringList FFieldNames;
    QStringList FDisplayNames;
    QList<int> FSelected;
    bool FInitialized = false;
};

// The service over the form.
class TSelectFieldsDialog : public ISelectFieldsDialog {
public:
    bool SelectFields(const QStringList &AFieldNames, const QStringList &ADisplayNames, QStringList &ASelected,
                      const QString &ACaption) override;
};

// Asks through the registered ISelectFieldsDialog: true on OK, with
// ASelected the chosen field names in order; ASelected stays otherwise.
// Names in ASelected that are not fields are dropped.
bool SelectFields(const QStringList &AFieldNames, const QStringList &ADisplayNames, QStringList &ASelected,
                  const QString &ACaption);

namespace SelectFieldLists {

// The positions of the named fields: each name takes the first position of
// that name not taken yet; names that are not fields are dropped.
QList<int> PositionsOf(const QStringList &AFieldNames, const QStringList &ANames);

} // namespace SelectFieldLists
