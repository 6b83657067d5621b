// SPDX-License-Identifier: GPL-3.0-or-later
// Hints of ordinary controls in the same title-plus-description form as the
// tooltips of actions (ExplainCommands), and reading a control's caption and
// hint by name. A control's hint is its published Hint when it has one, else
// its tool tip. Main thread.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The title and description of a control's hint, kept as a hidden child
// named "KorrinHintParts" of the control, which owns it.
class TKorrinHintParts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString HintName READ HintName WRITE SetHintName)
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
public:
    Q_INVOKABLE explicit TKorrinHintParts(QObject *AParent = nullptr);

    QString HintName() const { return FHintName; }
    void SetHintName(const QString &AValue) { FHintName = AValue; }
    QString Description() const { return FDescription; }
    void SetDescription(const QString &AValue) { FDescription = AValue; }

private:
    QString FHintName;
    QString FDescription;
};

// The control's published Caption (a string property) without its
// accelerator ampersands; empty without one or for nil.
QString GetControlCaption(const QWidget *AControl);
QString GetControlHint(const QWidget *AControl);
void SetControlHint(QWidget *AControl, const QString &AText);
// Stores the hint's parts on the control and composes its hint.
void SetControlHintParts(QWidget *AControl, const QString &ATitle, const QString &ADescription);
// Composes the hint from the control's parts, writing the hint (and a
// published ShowHint) only where they change; false when it has no parts.
bool UpdateControlHint(QWidget *AControl);

namespace ToolsVcl {
// The text without accelerator ampersands ("&&" stands for one "&").
QString StripHotkey(const QString &AText);
} // namespace ToolsVcl
