// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.MemoProp.h"

#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/binding/Reflection.h"
#include "ui/controls/ControlEvents.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

#include "system/Korrin.UI.Settings.Intf.h"

#include <QFrame>
#include <QVBoxLayout>

namespace {

// The code editor of a row: the SQL editor control with a change event and a read-only flag.
class TCodeMemo : public TKorrinSynMemo {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    // Turns the editor's textChanged signal into the OnChange event that AttachSource names when
    // it binds Text back to the property. The memo is also the connection's context object, so the
    // connection ends with it.
    explicit TCodeMemo(QWidget *AParent) : TKorrinSynMemo(AParent)
    {
        connect(this, &QsciScintilla::textChanged, this,
                [this] { ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); }); });
    }

    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool AValue) { setReadOnly(AValue); }
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

private:
    TKorrinNotifyEvent FOnChange;
};

// The editor settings a memo follows, as (settings property, memo property).
const char *const FollowedSettings[][2] = {
    {"EditorFont", "Font"}, {"TabWidth", "TabWidth"}, {"SmartTabs", "SmartTabs"}, {"WordWrap", "WordWrap"}};

QObject *UISettingsObject()
{
    // Casts sideways from the interface to the object behind it. The result is null when there is
    // no settings service and also when its class is not a QObject; the caller then follows no
    // settings.
    return dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
}

} // namespace

bool TVclMemoPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const
{
    // String lists are taken whatever their description says. A plain string must be described as
    // multi-line and not secret, so a secret never appears in a memo.
    if (AProperty.metaType() == QMetaType::fromType<QStringList>()) {
        return true;
    }
    const auto *description = qobject_cast<TStringProperty *>(ADescription);
    return AProperty.metaType() == QMetaType::fromType<QString>() && description != nullptr &&
           description->MultiLine() && !description->Secret();
}

void TVclMemoPropertyEditor::AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName,
                                               TProperty *ADescription, QObject *ARow,
                                               TObjectEditorHelper *AController) const
{
    auto *panel = new QFrame(VclObjectEditor::RowWidget(ARow));
    panel->setObjectName(QStringLiteral("pnl") + APropertyName);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString syntax = ADescription->GetValue(QStringLiteral("Syntax"));
    TSynMemoDX *memo = nullptr;
    bool highlighted = false;
    // Any syntax name selects the code editor, but only SQL, in any letter case, gets a
    // highlighter. Another name gives the code editor without colouring.
    if (!syntax.isEmpty()) {
        auto *code = new TCodeMemo(panel);
        code->SetReadOnly(ADescription->ReadOnly());
        if (syntax.compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0) {
            auto *highlighter = new TKorrinSynSQLiteSyn(code);
            auto *lexer = new THighlighterLexer(highlighter, code);
            // The lexer gets the editor's font before it is attached, so its styles do not start
            // from another one.
            lexer->SetBaseFont(code->font());
            code->setLexer(lexer);
            highlighted = true;
        }
        if (ADescription->IsNotFalse(QStringLiteral("ShowGutter"))) {
            // Margin 0 holds the line numbers and is made wide enough for ten digits.
            code->setMarginLineNumbers(0, true);
            code->setMarginWidth(0, QString(10, QLatin1Char('0')));
        } else {
            code->setMarginLineNumbers(0, false);
            code->setMarginWidth(0, 0);
        }
        // Margin 1 is QScintilla's symbol margin, which has a width by default; it is closed with
        // or without the gutter.
        code->setMarginWidth(1, 0);
        // Attaching a lexer restyles the editor, so the theme comes after it.
        code->ApplyTheme();
        memo = code;
    } else {
        auto *plain = new TKorrinMemo(panel);
        plain->SetReadOnly(ADescription->ReadOnly());
        memo = plain;
    }
    memo->setObjectName(QStringLiteral("mm") + APropertyName);
    // For a class TSample and a property Lines this gives "TSample.Lines", so the memo can be told
    // apart by the property it edits.
    memo->setProperty("Ident", QString::fromLatin1(AClass->className()) + QLatin1Char('.') + APropertyName);
    // The surrounding panel draws the border; a frame here would double it.
    memo->setFrameShape(QFrame::NoFrame);
    memo->SendScintilla(QsciScintillaBase::SCI_SETHSCROLLBAR, 0L);
    layout->addWidget(memo);
    VclObjectEditor::AddToRow(ARow, panel);
    // The highlighted flag tells the helper whether to listen for changes of the colour sets.
    new TMemoPropertyHelper(AController, APropertyName, memo, highlighted);
}

TMemoPropertyHelper::TMemoPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                                         TSynMemoDX *AMemo, bool AHighlighted)
    : TPropertyEditorHelper(AController), FMemo(AMemo), FHighlighted(AHighlighted)
{
    SetPropertyName(APropertyName);
}

void TMemoPropertyHelper::HighlightersChange(QObject *)
{
    if (FMemo) {
        FMemo->ApplyTheme();
    }
}

void TMemoPropertyHelper::AttachSource()
{
    // Without a source or a memo there is nothing to connect, and the settings are not followed
    // either.
    if (Source() == nullptr || !FMemo) {
        return;
    }
    PropertyBinding().Add(Source(), PropertyName(), FMemo, QStringLiteral("Text"));
    PropertyBinding().Add(FMemo, QStringLiteral("Text"), Source(), PropertyName(), QStringLiteral("OnChange"));
    if (QObject *settings = UISettingsObject()) {
        for (const auto &pair : FollowedSettings) {
            const QString from = QString::fromLatin1(pair[0]);
            const QString to = QString::fromLatin1(pair[1]);
            // Both ends are looked up first, because the settings object or the kind of memo in
            // use may lack a property. Such a pair is skipped and the others still apply.
            if (Reflection::FindProperty(settings->metaObject(), from).isValid() &&
                Reflection::FindProperty(FMemo->metaObject(), to).isValid()) {
                PropertyBinding().Add(settings, from, FMemo, to);
            }
        }
    }
    // This subscription lives in ActionBinding, apart from the property bindings, so DetachSource
    // has to drop it separately.
    if (FHighlighted) {
        ActionBinding().Add(&SyntaxHighlighters(), QStringLiteral("OnChange"), this,
                            QStringLiteral("HighlightersChange"));
    }
}

void TMemoPropertyHelper::DetachSource()
{
    // The bindings were made on the memo and not on this helper, so the memo is the object to
    // clear. This covers the followed settings as well as the property.
    if (FMemo) {
        PropertyBinding().RemoveBindingsForObject(FMemo);
    }
    // Depends on the flag alone, so the subscription is dropped even when the memo has already
    // been destroyed.
    if (FHighlighted) {
        ActionBinding().Remove(&SyntaxHighlighters(), QStringLiteral("OnChange"), this,
                               QStringLiteral("HighlightersChange"));
    }
}

#include "Korrin.ObjectEditor.Vcl.MemoProp.moc"
