// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.Tools.Vcl.h"

#include "support/QtPrinters.h"
#include "ui/actions/Korrin.UI.Actions.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A control with the published Caption, Hint and ShowHint of the in-house controls.
class THintedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
public:
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &AValue) { FCaption = AValue; }
    QString Hint() const { return FHint; }
    void SetHint(const QString &AValue)
    {
        // Every call counts, even one with an equal value, so a test can tell a needless write
        // from no write.
        FHint = AValue;
        ++HintWrites;
    }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool AValue)
    {
        FShowHint = AValue;
        ++ShowHintWrites;
    }
    // Public, so that a test can set the counters back to zero between two steps.
    int HintWrites = 0;
    int ShowHintWrites = 0;

private:
    QString FCaption;
    QString FHint;
    bool FShowHint = false;
};

// The same properties in the same places, but a Hint that is no text: its hint is its tool tip.
class TNumberHintControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
public:
    QString Caption() const { return QString(); }
    void SetCaption(const QString &) {}
    // An int under the name Hint: code that goes by the property's name or position alone would
    // take it for a text hint.
    int Hint() const { return FHint; }
    void SetHint(int AValue) { FHint = AValue; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool AValue) { FShowHint = AValue; }

private:
    // Stays 0 unless something writes the hint through the property, which is what the test looks
    // for.
    int FHint = 0;
    bool FShowHint = false;
};

// Sets the process-wide explain setting for one scope and puts the former value back at its end,
// also when an ASSERT leaves the test early.
class TExplainScope {
public:
    // FOld is initialised before the body runs, so it holds the value from before the change.
    explicit TExplainScope(bool AValue) : FOld(ExplainCommands()) { SetExplainCommands(AValue); }
    ~TExplainScope() { SetExplainCommands(FOld); }

private:
    bool FOld;
};

} // namespace

TEST(ToolsVcl, CaptionsLoseTheirAcceleratorAmpersands)
{
    THintedControl control;
    // The single ampersands before Open and after Save disappear, while the doubled one becomes
    // one literal ampersand.
    control.SetCaption(QStringLiteral("&Open && Save&"));
    EXPECT_EQ(GetControlCaption(&control), QStringLiteral("Open & Save"));
    QWidget plain;
    plain.setWindowTitle(QStringLiteral("Title"));
    // The window title does not stand in for a missing Caption property.
    EXPECT_EQ(GetControlCaption(&plain), QString());
    EXPECT_EQ(GetControlCaption(nullptr), QString());
}

TEST(ToolsVcl, HintPartsComposeTheHintAsAnActionsToolTip)
{
    const TExplainScope explain(true);
    THintedControl control;
    // No parts have been set yet, so there is nothing to compose: the answer is false and the
    // control is left alone.
    EXPECT_FALSE(UpdateControlHint(&control));
    EXPECT_EQ(control.HintWrites, 0);

    SetControlHintParts(&control, QStringLiteral("Refresh"), QStringLiteral("Reads the schema again"));
    // While commands are explained, the description follows the name on a second line.
    EXPECT_EQ(control.Hint(), QStringLiteral("Refresh\nReads the schema again"));
    EXPECT_TRUE(control.ShowHint());
    // The parts are kept in a child object of the control, so they are destroyed together with it.
    EXPECT_EQ(control.findChildren<TKorrinHintParts *>().size(), 1);

    // Nothing changed, nothing written.
    control.HintWrites = control.ShowHintWrites = 0;
    EXPECT_TRUE(UpdateControlHint(&control));
    EXPECT_EQ(control.HintWrites, 0);
    EXPECT_EQ(control.ShowHintWrites, 0);

    // Without explanations the same parts give the name alone, so this update has a new text to
    // write.
    SetExplainCommands(false);
    EXPECT_TRUE(UpdateControlHint(&control));
    EXPECT_EQ(control.Hint(), QStringLiteral("Refresh"));

    // Empty parts switch ShowHint off. The child object stays, and there is still only one of it.
    SetControlHintParts(&control, QString(), QString());
    EXPECT_FALSE(control.ShowHint());
    EXPECT_EQ(control.findChildren<TKorrinHintParts *>().size(), 1);
}

TEST(ToolsVcl, AControlWithoutAPublishedHintUsesItsToolTip)
{
    const TExplainScope explain(true);
    QWidget plain;
    SetControlHint(&plain, QStringLiteral("tip"));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("tip"));
    EXPECT_EQ(GetControlHint(&plain), QStringLiteral("tip"));
    // This tip was set directly and not from parts, so the update reports false and must not wipe
    // it.
    EXPECT_FALSE(UpdateControlHint(&plain));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("tip"));
    // With no name the description stands alone, without a line break in front.
    SetControlHintParts(&plain, QString(), QStringLiteral("Only a description"));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Only a description"));
}

// The properties found for one class answer for that class only, each time it is asked.
TEST(ToolsVcl, EachClassHasItsHintWhereverItKeepsItAtEveryCall)
{
    const TExplainScope explain(false);
    THintedControl hinted;
    QWidget plain;
    TNumberHintControl number;
    // In the second round each class is asked again after the other two, so properties remembered
    // from the wrong class would show up.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QString text = QStringLiteral("hint %1").arg(round);
        SetControlHintParts(&plain, text, QString());
        SetControlHintParts(&hinted, text, QString());
        SetControlHintParts(&number, text, QString());
        EXPECT_EQ(hinted.Hint(), text);
        EXPECT_TRUE(hinted.ShowHint());
        // The text went to the Hint property, and the tool tip is not written as well.
        EXPECT_EQ(hinted.toolTip(), QString());
        EXPECT_EQ(plain.toolTip(), text);
        EXPECT_EQ(number.toolTip(), text);
        // The text goes to the tool tip because Hint is an int, but the bool ShowHint of the same
        // control is still used.
        EXPECT_EQ(number.Hint(), 0);
        EXPECT_TRUE(number.ShowHint());
        EXPECT_EQ(GetControlHint(&number), text);
    }
}

#include "Korrin.UI.Tools.Vcl.test.moc"
