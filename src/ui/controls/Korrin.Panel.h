// SPDX-License-Identifier: GPL-3.0-or-later
// The plain container of code-built forms and the base of the view panels:
// it draws nothing of its own, so its parent's background shows through.
// Owned by its parent widget; main thread.
#pragma once

#include <QWidget>

class TKorrinPanel : public QWidget {
    Q_OBJECT
public:
    explicit TKorrinPanel(QWidget *AParent = nullptr);
};
