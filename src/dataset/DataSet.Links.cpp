// SPDX-License-Identifier: GPL-3.0-or-later
// Data sources and data links: how a dataset's data events reach grids and detail datasets.
#include "dataset/DataSet.h"

#include "dataset/Fields.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject *AOwner) : QObject(AOwner) {}

// The dataset goes first, while the links still point here, so they turn inactive in the usual
// way. Then each link's pointer is cleared directly: a link that outlives the source must not call
// RemoveDataLink on it from its own destructor.
TDataSource::~TDataSource()
{
    SetDataSet(nullptr);
    const std::vector<TDataLink *> links = FDataLinks;
    for (TDataLink *link : links) {
        link->FDataSource = nullptr;
        link->UpdateState();
    }
}

void TDataSource::SetDataSet(TDataSet *AValue)
{
    if (FDataSet == AValue) {
        return;
    }
    if (FDataSet) {
        FDataSet->RemoveDataSource(this);
        // Links see the old dataset go before the new one comes, also when both are
        // open: they must not keep the old one's fields.
        FDataSet = nullptr;
        // With two open datasets the state runs dsBrowse, dsInactive, dsBrowse. Without this call
        // UpdateState would compare dsBrowse with dsBrowse below, return early and tell no link of
        // the exchange.
        UpdateState();
    }
    FDataSet = AValue;
    if (AValue) {
        AValue->AddDataSource(this);
    }
    UpdateState();
}

void TDataSource::SetEnabled(bool AValue)
{
    FEnabled = AValue;
    UpdateState();
}

void TDataSource::UpdateState()
{
    TDataSetState state = (FEnabled && FDataSet) ? FDataSet->State() : TDataSetState::dsInactive;
    // While opening the dataset has no fields yet: links see it open once it browses.
    if (state == TDataSetState::dsOpening) {
        state = TDataSetState::dsInactive;
    }
    if (state == FState) {
        return;
    }
    // Stored before the links are told, because they read it back through State().
    FState = state;
    const std::vector<TDataLink *> links = FDataLinks;
    for (TDataLink *link : links) {
        // A handler may detach or destroy links while the loop runs. The copy keeps the iteration
        // valid, and the search in the live list compares pointers only, so a link that has gone
        // is skipped without being touched.
        if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) {
            link->UpdateState();
        }
    }
    if (OnStateChange) {
        OnStateChange(this);
    }
}

void TDataSource::DataEvent(TDataEvent AEvent, TField *AField, int AInfo)
{
    // Handled ahead of the inactive test, since this event is what brings a source out of
    // dsInactive.
    if (AEvent == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == TDataSetState::dsInactive) {
        return;
    }
    const std::vector<TDataLink *> links = FDataLinks;
    for (TDataLink *link : links) {
        if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) {
            link->DataEvent(AEvent, AField, AInfo);
        }
    }
    // The source's own handlers run after the links. A null field tells OnDataChange that more
    // than one field may have changed.
    switch (AEvent) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (OnDataChange) {
            OnDataChange(this, AField);
        }
        break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        if (OnDataChange) {
            OnDataChange(this, nullptr);
        }
        break;
    case TDataEvent::deUpdateRecord:
        if (OnUpdateData) {
            OnUpdateData(this);
        }
        break;
    default:
        break;
    }
}

// Only the pointer is kept. The link takes itself out again in SetDataSource or in its destructor.
void TDataSource::AddDataLink(TDataLink *ALink)
{
    FDataLinks.push_back(ALink);
}

void TDataSource::RemoveDataLink(TDataLink *ALink)
{
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), ALink), FDataLinks.end());
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink()
{
    if (FDataSource) {
        FDataSource->RemoveDataLink(this);
    }
}

void TDataLink::SetDataSource(TDataSource *AValue)
{
    if (FDataSource == AValue) {
        return;
    }
    if (FDataSource) {
        FDataSource->RemoveDataLink(this);
    }
    FDataSource = AValue;
    if (AValue) {
        AValue->AddDataLink(this);
    }
    // A link attached to a source that is already open gets its activation here, as no event of
    // the source is due.
    UpdateState();
}

TDataSet *TDataLink::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

// Turns the source's state into the two flags and calls a hook for each one that flips. The flags
// are set before their hooks, so an override that asks sees the new value. StateChanged runs on
// each call, also when neither flag moved, for example from dsEdit to dsInsert.
void TDataLink::UpdateState()
{
    const TDataSetState state = FDataSource ? FDataSource->State() : TDataSetState::dsInactive;
    const bool active = state != TDataSetState::dsInactive;
    if (active != FActive) {
        FActive = active;
        ActiveChanged();
    }
    const bool editing = !FReadOnly && DataSetStates::IsEditMode(state);
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
    StateChanged();
}

// The link is writing its consumer's edits into the fields while it lives.
class TDataLink::TLinkUpdateScope {
public:
    // Writing the consumer's value into a field raises deFieldChange, which comes back to this
    // same link. While FUpdating is set, DataEvent drops it, so the consumer is not reloaded in
    // the middle of handing over its edits. As a scope it also ends when UpdateData throws.
    explicit TLinkUpdateScope(TDataLink &ALink) : FLink(ALink) { FLink.FUpdating = true; }
    ~TLinkUpdateScope() { FLink.FUpdating = false; }
    TLinkUpdateScope(const TLinkUpdateScope &) = delete;
    TLinkUpdateScope &operator=(const TLinkUpdateScope &) = delete;

private:
    TDataLink &FLink;
};

void TDataLink::UpdateRecord()
{
    TLinkUpdateScope updating(*this);
    UpdateData();
}

bool TDataLink::Edit()
{
    if (!FReadOnly && FDataSource && FDataSource->DataSet()) {
        FDataSource->DataSet()->Edit();
    }
    // The dataset's Edit reports its new state through the source, and UpdateState sets FEditing
    // on the way. The result is therefore false for a link without a dataset.
    return FEditing;
}

void TDataLink::DataSetScrolled(int ADistance)
{
    (void)ADistance;
    DataSetChanged();
}

void TDataLink::DataEvent(TDataEvent AEvent, TField *AField, int AInfo)
{
    if (AEvent == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    // Past this point the hooks can count on an active source.
    if (!FActive) {
        return;
    }
    switch (AEvent) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (!FUpdating) {
            RecordChanged(AField);
        }
        break;
    case TDataEvent::deDataSetChange:
        DataSetChanged();
        break;
    case TDataEvent::deDataSetScroll:
        DataSetScrolled(AInfo);
        break;
    case TDataEvent::deLayoutChange:
        LayoutChanged();
        break;
    case TDataEvent::deUpdateRecord:
        UpdateRecord();
        break;
    case TDataEvent::deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case TDataEvent::deFocusControl:
        FocusControl(AField);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const QString &AValue)
{
    FFieldNames = AValue;
    ActiveChanged();
}

// Looks the linking fields up again and tells the detail dataset whether it has a master to
// follow. It runs when the master opens or closes and when the field names change.
void TMasterDataLink::ActiveChanged()
{
    FFields.clear();
    if (Active() && DataSet()) {
        try {
            DataSet()->GetFieldList(FFields, FFieldNames);
        } catch (...) {
            // GetFieldList appends as it goes and throws at an unknown name: for "A;B" without a
            // field B, A would already be in the list. A half-filled list must not pass for a
            // valid link.
            FFields.clear();
            throw;
        }
    }
    // A closed detail is not told; only an open one has rows to fetch again or release.
    if (FDataSet->Active()) {
        if (Active() && !FFields.empty()) {
            if (OnMasterChange) {
                OnMasterChange();
            }
        } else if (OnMasterDisable) {
            OnMasterDisable();
        }
    }
}

// Passes the master's request on, so that the detail posts or cancels its own pending edit before
// the master leaves its row.
void TMasterDataLink::CheckBrowseMode()
{
    if (FDataSet->Active()) {
        FDataSet->CheckBrowseMode();
    }
}

void TMasterDataLink::RecordChanged(TField *AField)
{
    if (!DataSource() || DataSource()->State() == TDataSetState::dsSetKey || !FDataSet->Active() || FFields.empty()) {
        return;
    }
    // A null field means that the whole record changed. Otherwise only a change to one of the
    // linking fields concerns the detail.
    if (!AField || std::find(FFields.begin(), FFields.end(), AField) != FFields.end()) {
        if (OnMasterChange) {
            OnMasterChange();
        }
    }
}
