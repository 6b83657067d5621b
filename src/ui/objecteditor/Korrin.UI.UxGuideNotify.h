// SPDX-License-Identifier: GPL-3.0-or-later
// Re-layout of code-built controls when the layout metrics change: a control
// registers a procedure that sizes it from the metrics; the procedure runs at
// once and again after every change the metrics service announces. A sheet
// controller keeps one for the rows of its sheet. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// Sizes one control from the current metrics.
using TControlAlignProc = void (*)(QObject *AControl);

class IUxGuideNotify {
public:
    virtual ~IUxGuideNotify() = default;
    // Runs AProc on ATarget now and after every metrics change.
    virtual void Add(QObject *ATarget, TControlAlignProc AProc) = 0;
    // Forgets every registration of that pair.
    virtual void Remove(QObject *ATarget, TControlAlignProc AProc) = 0;
};

// Owned by its controller. A target that is destroyed is skipped and forgotten.
class TUxGuideNotify : public QObject, public IUxGuideNotify {
    Q_OBJECT
public:
    explicit TUxGuideNotify(QObject *AParent = nullptr);
    ~TUxGuideNotify() override;

    void Add(QObject *ATarget, TControlAlignProc AProc) override;
    void Remove(QObject *ATarget, TControlAlignProc AProc) override;
    int Count() const { return int(FItems.size()); }
    // Runs every procedure with its target, in the order of registration.
    void Realign();

private:
    struct TNotifyItem {
        QPointer<QObject> Target;
        const QObject *Address;
        TControlAlignProc Proc;
    };

    void UxGuideChanged(QObject *ASender, const QString &APropertyName);

    QList<TNotifyItem> FItems;
    bool FSubscribed = false;
};
