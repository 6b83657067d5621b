// SPDX-License-Identifier: GPL-3.0-or-later
// The captioned group box of code-built forms (the skins draw its frame and
// title). Owned by its parent widget; main thread.
#pragma once

#include <QGroupBox>

class TKorrinGroupBox : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TKorrinGroupBox(QWidget *AParent = nullptr) : QGroupBox(AParent) {}

    QString Caption() const { return title(); }
    void SetCaption(const QString &AValue) { setTitle(AValue); }
};
