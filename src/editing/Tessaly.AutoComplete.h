// SPDX-License-Identifier: GPL-3.0-or-later
// The code templates of the SQL editors: a short abbreviation typed before the
// caret becomes an SQL skeleton on Ctrl+J, with the caret where the template
// marks it. The templates are the text of the setting CodeTemplates (the
// built-in 46 until the settings say otherwise) and apply only while the
// setting CodeTemplateEnabled is on; the main view model keeps both in step.
// One instance serves every editor of the process. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QsciScintilla;

// Template text: templates follow one another, each a header line
// "[shortcut | description]" and the lines of its text, an empty line before
// the next header; the first "|" of the text marks the caret.
class TAutoComplete : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    struct TTemplate {
        QString Shortcut;
        QString Description;
        // Lines joined by "\n", the caret mark still in.
        QString Body;
    };
    // What Ctrl+J does at a caret: Length characters before it (the shortcut)
    // become Text (lines joined by "\n", later lines indented as the shortcut
    // was), and the caret goes Caret characters into Text.
    struct TExpansion {
        int Length = 0;
        QString Text;
        int Caret = 0;
    };

    explicit TAutoComplete(QObject *AParent = nullptr);
    ~TAutoComplete() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    const QString &Text() const { return FText; }
    void SetText(const QString &AValue);
    // The list the completer works from: Text's templates while Enabled, else none.
    const QList<TTemplate> &Templates() const { return FTemplates; }

    static QList<TTemplate> ParseTemplates(const QString &AText);
    // The expansion for the line's text before the caret; false when no
    // template's shortcut (ignoring case) is the word that ends there.
    bool Expansion(const QString &ALineBeforeCaret, TExpansion &AExpansion) const;

    // Attached editors expand on Ctrl+J; one destroyed is dropped by itself.
    void AddEditor(QsciScintilla *AEditor);
    void RemoveEditor(QsciScintilla *AEditor);
    bool HasEditor(QsciScintilla *AEditor) const;
    // Expands the shortcut before the editor's caret, as one undo step; false
    // when there is none.
    bool Execute(QsciScintilla *AEditor);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Rebuild();
    void EditorDestroyed(QObject *AEditor);

    bool FEnabled = true;
    QString FText;
    QList<TTemplate> FTemplates;
    // Held as QObject: an editor being destroyed is no QsciScintilla any more,
    // and a pointer typed as one may not look at it then.
    QList<QPointer<QObject>> FEditors;
};

// The process-wide completer, made on first use with the built-in templates;
// FreeAutoComplete ends it.
TAutoComplete *GetAutoComplete();
void FreeAutoComplete();
