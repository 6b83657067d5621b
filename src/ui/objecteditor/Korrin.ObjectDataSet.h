// SPDX-License-Identifier: GPL-3.0-or-later
// Lists of objects shown in the data grid: one row per object, one field per
// published property of the item class, edits written back into the objects.
// TBaseObjectDataSet holds the conversion between objects and rows; the
// object-list editor, the database-properties lists and the extension views
// show their items through TDLObjectDataSet (Korrin.ObjectDataSet.Generic).
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.DataSetData.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>

#include <memory>

// The rows of an object dataset: the in-memory store, limited to the field
// types a property converts to. Owned by its dataset while it is open.
class TDLObjectDataSetData : public TDLMemDataSetData {
public:
    using TDLMemDataSetData::TDLMemDataSetData;
    TFieldTypes SupportedTypes() const override;
};

// Owned by its creator; main thread.
//
// Rows and objects: row i (0-based) stands for item i of the list. A row is
// written from its object on open, on refresh and after each post; a post
// writes the edited row into the object the edit started on (the editing
// object), then reads the object back, so the row shows what the object took.
class TBaseObjectDataSet : public TDLDataSet {
    Q_OBJECT
    Q_PROPERTY(int MaxStringSize READ MaxStringSize WRITE SetMaxStringSize)
    Q_PROPERTY(bool ShowRecNo READ ShowRecNo WRITE SetShowRecNo)

public:
    explicit TBaseObjectDataSet(QObject *AOwner = nullptr);
    ~TBaseObjectDataSet() override;

    // Size of the string fields; 0 makes them wide memo fields. Only while closed.
    int MaxStringSize() const { return FMaxStringSize; }
    void SetMaxStringSize(int AValue);
    // A first field "RecNo" numbering the rows from 1. Only while closed.
    bool ShowRecNo() const { return FShowRecNo; }
    void SetShowRecNo(bool AValue);
    // The item of the row whose edit started; nil outside an edit or once it left the list.
    QObject *EditingObject() const { return FEditingObject.data(); }

    // The item of the current row; nil when there is none.
    virtual QObject *Current() { return nullptr; }
    virtual const QMetaObject *ItemClass() const { return FItemClass; }
    virtual void SetItemClass(const QMetaObject *AValue) { FItemClass = AValue; }
    virtual void AddItem(QObject *AItem);
    virtual void InsertItem(int AIndex, QObject *AItem);
    virtual void DeleteItem(int AIndex);
    virtual QObject *GetItem(int AIndex);
    virtual int GetItemCount();
    virtual void SetItems(QObject *AValue) = 0;
    virtual QObject *Items() const = 0;
    // Exchanges the items at two record numbers (1-based) and their rows.
    virtual void Exchange(int ARecNo1, int ARecNo2) = 0;

    // Cancels a pending row edit, then writes every row again from its object.
    void ReloadItems();
    // A new item of ItemClass filled from the active row (the caller owns it).
    std::unique_ptr<QObject> ActiveRecordToObject();
    // Column titles and visibility from the item class's view model.
    void ApplyViewModel(const TObjectEditorContextRef &AContext);
    // Writes the object's row again (found by identity); the current row stays.
    void RefreshObject(QObject *AObject);
    // Writes every row again; the current record number stays.
    void RefreshAll();
    // How many rows were written from objects since the dataset was made (a measure for tests and benchmarks).
    qint64 RowsConverted() const { return FRowsConverted; }

    // Conversion between an object and a row buffer of this dataset.
    void ObjectToRecord(const QObject *AObject, TDLRecData *ARow);
    void RecordToObject(TDLRecData *ARow, QObject *AObject);

protected:
    void InternalInitFieldDefs() override;
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override;
    void InternalOpen() override;
    void InternalEdit() override;
    void DoOnNewRecord() override;
    void InternalPost() override;
    void InternalDelete() override;
    // Rows are written again from the objects, without closing (fields and their handlers stay).
    void InternalRefresh() override;
    // An edit whose item left the list is cancelled with an error instead of being posted.
    void DoBeforePost() override;
    void DoAfterPost() override;
    void DoAfterCancel() override;

    // Fills the store with one row per item, in list order.
    void LoadRows();
    // The RecNo field's value of every stored row.
    void NumberRows();
    // Where an item that left the list is told of, so a pending edit cannot reach another item.
    virtual bool ContainsItem(QObject *AItem);
    int IndexOfItem(QObject *AItem);
    // Freed items: lists that own their items free them; others leave that to their owner.
    virtual void ItemRemoved(QObject *AItem) { (void)AItem; }
    // Runs before a state change settles back to browsing (post, cancel).
    virtual void BrowsingAgain() {}
    std::unique_ptr<QObject> NewItem() const;

private:
    void WriteRow(int APosition, QObject *AObject);

    int FMaxStringSize = 0;
    bool FShowRecNo = true;
    const QMetaObject *FItemClass = nullptr;
    QPointer<QObject> FEditingObject;
    bool FEditingStarted = false;
    qint64 FRowsConverted = 0;
};
