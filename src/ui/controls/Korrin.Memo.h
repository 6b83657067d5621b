// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-line plain-text edit of code-built forms, on the themed editor:
// text, font, word wrap, read-only flag and OnChange. It keeps plain text
// plain: tabs are two columns wide and SmartTabs is always off, whatever is
// set. Owned by its parent widget; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/controls/Korrin.SynMemo.DX.h"

#include <QFont>

class TKorrinMemo : public TSynMemoDX {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(bool SmartTabs READ SmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TKorrinMemo(QWidget *AParent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString &AValue) { setText(AValue); }
    QFont Font() const { return font(); }
    void SetFont(const QFont &AValue);
    int TabWidth() const { return 2; }
    void SetTabWidth(int) {}
    bool SmartTabs() const { return false; }
    void SetSmartTabs(bool) {}
    bool WordWrap() const { return wrapMode() != QsciScintilla::WrapNone; }
    void SetWordWrap(bool AValue) { setWrapMode(AValue ? QsciScintilla::WrapWord : QsciScintilla::WrapNone); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool AValue) { setReadOnly(AValue); }
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

private:
    TKorrinNotifyEvent FOnChange;
};
