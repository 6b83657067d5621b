// SPDX-License-Identifier: GPL-3.0-or-later
// The tree list of code-built forms. ItemIndex is the focused node's place
// among all nodes, depth first. While a corner radius is provided (the
// program's skins provide 4), the control is cut to a rounded rectangle and
// selected cells are drawn as rounded blocks on the content colour. Owned by
// its parent widget; main thread.
#pragma once

#include <QRegion>
#include <QTreeWidget>

#include <functional>

class TKorrinTreeList : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
public:
    using TCornerRadiusProvider = std::function<int()>;

    explicit TKorrinTreeList(QWidget *AParent = nullptr);

    // The focused node's index, -1 without one.
    int ItemIndex() const;
    // An index outside 0..count - 1 removes the focus.
    void SetItemIndex(int AValue);
    // Every node, depth first.
    int NodeCount() const;

    // The radius now in force: the provider's answer, 0 without provider.
    static int CornerRadius();
    // Returns the previous provider so an installer can put it back.
    static TCornerRadiusProvider SetCornerRadiusProvider(TCornerRadiusProvider AProvider);
    // The control's region for a size and radius: a rounded rectangle with a
    // 2R corner ellipse, or none when R <= 0 or the control is not wider and
    // higher than 2R.
    static QRegion RoundedRegion(const QSize &ASize, int ARadius);

    // Recomputes the region (on creation, resizes and layout changes).
    void UpdateRegion();

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    QTreeWidgetItem *ItemAt(int AIndex) const;
};
