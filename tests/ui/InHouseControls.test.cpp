// SPDX-License-Identifier: GPL-3.0-or-later
// The in-house controls speak one vocabulary: every control's published
// properties bind to a view model by name, both ways where the control has a
// change event. A form holding every control is drawn in both skins for
// people to look at, with the skins' button and scroll-bar colours sampled.
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.HexEditor.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.SpinEdit.h"
#include "ui/controls/Korrin.Splitter.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include "LookScope.h"
#include "Screenshots.h"
#include "UiTestObjects.h"
#include "support/PixelSamples.h"

#include <QApplication>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QTest>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// Base of the tests below, which fall into two groups. The first drives the controls through the
// binding engine or their own setters and reads properties back; the second shows real widgets and
// counts events or samples pixels. Engine() returns the one shared binding engine, so a test that
// binds short-lived objects in a loop has to take its bindings out again.
class TInHouseControlsTest : public TBindingTest {
protected:
    static TPropertyBinding &Engine() { return PropertyBinding(); }
};

// One control property paired with one view model property. A row without a ChangeEvent is tested
// from model to control only; a row with one must also set UserChange and ModelAfterUser, since
// the test calls UserChange without checking it.
struct TVocabularyCase {
    const char *Control;
    // Creates the control under the given parent. It returns a QObject so that one signature
    // serves all the rows, and the test then reaches the control through its properties alone.
    std::function<QObject *(QWidget *)> Make;
    const char *ControlProperty;
    const char *ModelProperty;
    // Written to the model and then compared with what the control's property reads, so it must be
    // of a type that both sides give back unchanged.
    QVariant ModelValue;
    // Both ways: the control's change event, what a user does, what the model then reads.
    const char *ChangeEvent = nullptr;
    // Acts on the control as a user would. The outcome has to differ from ModelValue, or the check
    // of the way back would pass without any change arriving.
    std::function<void(QObject *)> UserChange = nullptr;
    QVariant ModelAfterUser = QVariant();
};

// Builds a row's factory for control type C. AFill runs right after construction, before anything
// is bound, for properties that need content first: a tab index of 1 means nothing until there are
// two tabs. The lambda keeps its own copy of AFill because it is called long after this function
// has returned.
template <class C> std::function<QObject *(QWidget *)> Make(std::function<void(C &)> AFill = nullptr)
{
    return [AFill](QWidget *AParent) -> QObject * {
        auto *control = new C(AParent);
        if (AFill) {
            AFill(*control);
        }
        return control;
    };
}

// Tests rely on the order as well as the names: item index 2 is Earth.
const QStringList Planets = {QStringLiteral("Mercury"), QStringLiteral("Venus"), QStringLiteral("Earth")};

// Builds the rows without creating a control; that happens when the test calls Make. In the
// two-way rows the user's step starts from the model's value: a spin edit bound to 42 is stepped
// up and gives 43, and a switch set to true is clicked and gives false.
std::vector<TVocabularyCase> VocabularyCases()
{
    return {
        {"TKorrinEdit", Make<TKorrinEdit>(), "Text", "Text", QStringLiteral("alpha"), "OnChange",
         [](QObject *C) { static_cast<TKorrinEdit *>(C)->insert(QStringLiteral("!")); }, QStringLiteral("alpha!")},
        {"TKorrinEdit", Make<TKorrinEdit>(), "ReadOnly", "Flag", true},
        {"TKorrinComboBox", Make<TKorrinComboBox>(), "Items", "Lines", Planets},
        {"TKorrinComboBox", Make<TKorrinComboBox>([](TKorrinComboBox &C) { C.SetItems(Planets); }), "Text", "Text",
         QStringLiteral("Venus"), "OnChange", [](QObject *C) { static_cast<TKorrinComboBox *>(C)->SetItemIndex(2); },
         QStringLiteral("Earth")},
        {"TKorrinComboBox", Make<TKorrinComboBox>(), "DropDownCount", "Count", 12},
        {"TKorrinComboBox", Make<TKorrinComboBox>(), "AutoComplete", "Flag", false},
        {"TKorrinMemo", Make<TKorrinMemo>(), "Text", "Text", QStringLiteral("one\ntwo"), "OnChange",
         [](QObject *C) { static_cast<TKorrinMemo *>(C)->append(QStringLiteral("\nthree")); },
         QStringLiteral("one\ntwo\nthree")},
        {"TKorrinMemo", Make<TKorrinMemo>(), "WordWrap", "Flag", false},
        {"TKorrinMemo", Make<TKorrinMemo>(), "ReadOnly", "Flag", true},
        {"TKorrinSpinEdit", Make<TKorrinSpinEdit>(), "Value", "Count", 42, "OnChange",
         [](QObject *C) { static_cast<TKorrinSpinEdit *>(C)->stepUp(); }, 43},
        {"TKorrinSpinEdit", Make<TKorrinSpinEdit>(), "Max", "Count", 500},
        {"TKorrinSpinEdit", Make<TKorrinSpinEdit>(), "ReadOnly", "Flag", true},
        {"TKorrinRadioButton", Make<TKorrinRadioButton>(), "Caption", "Text", QStringLiteral("&Tables")},
        {"TKorrinRadioButton", Make<TKorrinRadioButton>(), "Checked", "Flag", true},
        {"TKorrinToggleSwitch", Make<TKorrinToggleSwitch>(), "Checked", "Flag", true, "OnChange",
         [](QObject *C) { static_cast<TKorrinToggleSwitch *>(C)->click(); }, false},
        {"TKorrinToggleSwitch", Make<TKorrinToggleSwitch>(), "Caption", "Text", QStringLiteral("Strict")},
        {"TKorrinProgressBar", Make<TKorrinProgressBar>(), "Position", "Ratio", 37.5},
        {"TKorrinProgressBar", Make<TKorrinProgressBar>(), "Max", "Count", 200},
        {"TKorrinProgressBar", Make<TKorrinProgressBar>(), "PercentText", "Flag", true},
        {"TKorrinPageControl", Make<TKorrinPageControl>([](TKorrinPageControl &C) {
             // Two pages, so that the index 1 sent by the model exists.
             C.AddTab(QStringLiteral("A"));
             C.AddTab(QStringLiteral("B"));
         }),
         "TabIndex", "Count", 1},
        {"TKorrinTreeList", Make<TKorrinTreeList>([](TKorrinTreeList &C) {
             // Three items, so that the index 2 sent by the model is the last valid one.
             for (const QString &planet : Planets) {
                 C.addTopLevelItem(new QTreeWidgetItem(QStringList{planet}));
             }
         }),
         "ItemIndex", "Count", 2},
        {"TKorrinSynMemo", Make<TKorrinSynMemo>(), "Text", "Text", QStringLiteral("select 1;")},
        {"TKorrinSynMemo", Make<TKorrinSynMemo>(), "SmartTabs", "Flag", false},
        {"TKorrinHexEditor", Make<TKorrinHexEditor>([](TKorrinHexEditor &C) {
             // A small control over 16,000 bytes leaves far more rows than it can show, so that
             // row 300 can be scrolled to the top.
             C.resize(400, 100);
             C.SetAsBytes(QByteArray(16 * 1000, 'x'));
         }),
         "TopRow", "Big", qint64(300)},
        {"TKorrinHexEditor", Make<TKorrinHexEditor>(), "ReadOnly", "Flag", true},
        {"TClipObjects", [](QWidget *AParent) -> QObject * { return new TClipObjects(AParent); }, "DatabaseAlias",
         "Text", QStringLiteral("main")},
        {"TClipObjects", [](QWidget *AParent) -> QObject * { return new TClipObjects(AParent); }, "Items", "Lines",
         Planets},
    };
}

} // namespace

// Takes each row through the same steps: bind model to control, write the model, read the control,
// and for two-way rows bind back, act as the user and read the model. Properties are set and read
// by name through Qt's property system, so a misspelt or unpublished property fails here.
TEST_F(TInHouseControlsTest, EveryControlsVocabularyBindsToAViewModel)
{
    for (const TVocabularyCase &c : VocabularyCases()) {
        SCOPED_TRACE(std::string(c.Control) + "." + c.ControlProperty);
        QWidget parent;
        QObject *control = c.Make(&parent);
        TUiTestViewModel model;
        // Bound before the model gets its value, so the value can reach the control only as a
        // change carried by the binding.
        Engine().Add(&model, QString::fromLatin1(c.ModelProperty), control, QString::fromLatin1(c.ControlProperty));
        model.setProperty(c.ModelProperty, c.ModelValue);
        EXPECT_EQ(control->property(c.ControlProperty), c.ModelValue) << "the model's value reaches the control";
        if (c.ChangeEvent != nullptr) {
            // The opposite direction is a second binding with the ends swapped, and it names the
            // event that tells the engine when to copy. It is added only after the first check, so
            // that check covers one direction alone.
            Engine().Add(control, QString::fromLatin1(c.ControlProperty), &model, QString::fromLatin1(c.ModelProperty),
                         QString::fromLatin1(c.ChangeEvent));
            c.UserChange(control);
            EXPECT_EQ(model.property(c.ModelProperty), c.ModelAfterUser) << "the control's change reaches the model";
        }
        // The engine outlives this pass, while the control and the model end with it. Both
        // bindings have the control at one end, so removing by control clears them before either
        // object is destroyed.
        Engine().RemoveBindingsForObject(control);
    }
}

// Looks at values a control decides for itself: a count it only reports, and settings it ignores
// or replaces when asked for something it does not offer. In each case the getter must tell what
// is in force, not what was last requested.
TEST_F(TInHouseControlsTest, ReadOnlyPartsOfTheVocabularyReadWhatTheControlHolds)
{
    QWidget parent;
    TKorrinDBNavigator navigator(&parent);
    TUiTestViewModel model;
    // No event is named and nothing changes afterwards, so the model can have the count only if
    // adding the binding copies the current value.
    Engine().Add(&navigator, QStringLiteral("ButtonCount"), &model, QStringLiteral("Count"));
    EXPECT_EQ(model.Count(), 14);

    TKorrinMemo memo(&parent);
    // Both requests are expected to have no effect: the width still reads 2 and smart tabs stay
    // off.
    memo.SetTabWidth(8);
    memo.SetSmartTabs(true);
    EXPECT_EQ(memo.TabWidth(), 2) << "a memo keeps plain text plain";
    EXPECT_FALSE(memo.SmartTabs());

    TKorrinComboBox combo(&parent);
    // A style the combo box does not offer reads back as csDropDown, while csDropDownList is taken
    // as given.
    combo.SetStyle(TComboBoxStyle::csOwnerDrawVariable);
    EXPECT_EQ(combo.Style(), TComboBoxStyle::csDropDown);
    combo.SetStyle(TComboBoxStyle::csDropDownList);
    EXPECT_EQ(combo.Style(), TComboBoxStyle::csDropDownList);

    TKorrinSplitter splitter(&parent);
    // Aligning to the top makes the splitter vertical. The request for alClient after it must
    // leave both the alignment and the layout as they were.
    splitter.SetAlign(TAlign::alTop);
    EXPECT_EQ(splitter.orientation(), Qt::Vertical);
    splitter.SetAlign(TAlign::alClient);
    EXPECT_EQ(splitter.Align(), TAlign::alTop) << "other sides are ignored";
    // rsLine is not kept and reads as rsNone; rsUpdate is.
    splitter.SetResizeStyle(TResizeStyle::rsLine);
    EXPECT_EQ(splitter.ResizeStyle(), TResizeStyle::rsNone);
    splitter.SetResizeStyle(TResizeStyle::rsUpdate);
    EXPECT_EQ(splitter.ResizeStyle(), TResizeStyle::rsUpdate);

    TKorrinPageControl pages(&parent);
    TKorrinTabSheet *first = pages.AddTab(QStringLiteral("&Columns"));
    pages.AddTab(QStringLiteral("&Indexes"));
    EXPECT_EQ(pages.count(), 2);
    EXPECT_EQ(first->Caption(), QStringLiteral("&Columns"));
    EXPECT_EQ(first->PageControl(), &pages);
}

namespace {
// Counts the paints and layout requests each watched widget receives.
class TEventCounter : public QObject {
public:
    // Keyed by the watched object, so one counter serves many widgets. The tests read with
    // value(), which gives 0 for a widget that has had no such event and adds no entry.
    QHash<QObject *, int> Paints;
    QHash<QObject *, int> LayoutRequests;

protected:
    // Counts an event before the widget handles it, and returns false so that it is still
    // delivered. Returning true would swallow the paints and layout requests under test.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint) {
            ++Paints[AWatched];
        }
        if (AEvent->type() == QEvent::LayoutRequest) {
            ++LayoutRequests[AWatched];
        }
        return false;
    }
};
} // namespace

// Changes a label inside a page and checks that its neighbour is not repainted. Proving that a
// paint did not happen needs a fixed point in time, which a sentinel label outside the page
// control provides: once it has been painted, the window's pending paints are done.
TEST_F(TInHouseControlsTest, ARelayoutInsideAPageRepaintsOnlyWhatChanged)
{
    QWidget window;
    window.resize(400, 300);
    auto *pages = new TKorrinPageControl(&window);
    // The window has no layout, so the page control keeps this size when the window grows later to
    // make room for the sentinel below it.
    pages->setGeometry(0, 0, 400, 300);
    TKorrinTabSheet *sheet = pages->AddTab(QStringLiteral("Results"));
    auto *label = new QLabel(QStringLiteral("0 rows"));
    auto *other = new QLabel(QStringLiteral("the rest of the page"));
    other->setMinimumHeight(100);
    TKorrinTabSheet::Fill(sheet, {label, other});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TEventCounter counter;
    label->installEventFilter(&counter);
    other->installEventFilter(&counter);
    pages->tabBar()->installEventFilter(&counter);
    pages->installEventFilter(&counter);
    auto *sentinel = new QLabel(QStringLiteral("outside"), &window);
    sentinel->setGeometry(0, 300, 400, 20);
    window.resize(400, 320);
    sentinel->show();
    sentinel->installEventFilter(&counter);
    // Waits until the paints caused by the resize and by showing the sentinel are over, then
    // clears the counts. Without this, a late paint of the other label would be blamed on the text
    // change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Paints.value(sentinel) > 0; }));
    counter.Paints.clear();

    // A status text changes inside the page: its layout request climbs to the control.
    label->setText(QStringLiteral("1,000 rows, fetching..."));
    // Wait for the layout request to arrive at the page control before asking for the sentinel's
    // paint; otherwise that paint could come first and the zero below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.LayoutRequests.value(pages) > 0; }));
    // Whatever is dirty now is painted in the one pass that paints the sentinel.
    sentinel->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Paints.value(sentinel) > 0; }));
    EXPECT_EQ(counter.Paints.value(other), 0) << "the rest of the page was repainted";
    EXPECT_GE(counter.Paints.value(label), 1) << "the new text was not painted";

    // A change the control's own layout depends on still lays it out.
    const QRect barBefore = pages->tabBar()->geometry();
    pages->setTabText(0, QStringLiteral("Results of a much longer caption"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->tabBar()->geometry() != barBefore; }));
    EXPECT_EQ(pages->tabBar()->geometry().width(), pages->tabBar()->sizeHint().width());
}

// The state must outlast hidePopup itself and end only when pending events are processed, so that
// handlers running during the close-up can ask whether the list is open.
TEST_F(TInHouseControlsTest, TheComboBoxStaysDroppedDownUntilTheCloseUpHasRun)
{
    TKorrinComboBox combo;
    combo.SetItems(Planets);
    int dropDowns = 0;
    TUiTestViewModel model;
    // The count shows that showPopup raises the drop-down event exactly once.
    model.OnCall = [&dropDowns] { ++dropDowns; };
    combo.SetOnDropDown(TKorrinNotifyEvent(&model, &TUiTestViewModel::ButtonClick));
    combo.show();
    combo.showPopup();
    EXPECT_EQ(dropDowns, 1);
    EXPECT_TRUE(combo.IsDroppedDown());
    combo.hidePopup();
    EXPECT_TRUE(combo.IsDroppedDown()) << "code running during the close-up still sees the list open";
    // Runs what hidePopup left pending; only after this may the combo box report itself closed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(combo.IsDroppedDown());
}

namespace {

// A form holding every control, as code-built forms use them.
class TEveryControlForm : public TKorrinPanel {
public:
    // Builds the form in grid rows from top to bottom. Children the tests sample are kept in
    // members, the others in locals, and all are owned through their Qt parents. Several values
    // set here are chosen so that a later pixel check has something definite to hit, so changing
    // them can move the sample points.
    TEveryControlForm()
    {
        resize(760, 520);
        auto *grid = new QGridLayout(this);
        Button = new TKorrinButton(this);
        Button->SetCaption(QStringLiteral("&Execute"));
        grid->addWidget(Button, 0, 0);
        Edit = new TKorrinEdit(this);
        auto *edit = Edit;
        edit->SetText(QStringLiteral("planets.db"));
        grid->addWidget(edit, 0, 1);
        Combo = new TKorrinComboBox(this);
        auto *combo = Combo;
        combo->SetItems(Planets);
        grid->addWidget(combo, 0, 2);
        Spin = new TKorrinSpinEdit(this);
        auto *spin = Spin;
        spin->SetValue(7);
        grid->addWidget(spin, 1, 0);
        auto *toggle = new TKorrinToggleSwitch(this);
        toggle->SetCaption(QStringLiteral("Strict"));
        toggle->SetChecked(true);
        grid->addWidget(toggle, 1, 1);
        Radio = new TKorrinRadioButton(this);
        auto *radio = Radio;
        radio->SetCaption(QStringLiteral("Tables"));
        radio->SetChecked(true);
        grid->addWidget(radio, 1, 2);
        Progress = new TKorrinProgressBar(this);
        auto *progress = Progress;
        // 50 of 200 fills the first quarter. The boundary check samples at three quarters of the
        // width, which must stay empty groove.
        progress->SetMax(200);
        progress->SetPosition(50);
        progress->SetPercentText(true);
        grid->addWidget(progress, 2, 0, 1, 3);
        auto *pages = new TKorrinPageControl(this);
        TKorrinTabSheet *sheet = pages->AddTab(QStringLiteral("Columns"));
        pages->AddTab(QStringLiteral("Indexes"));
        auto *sheetLayout = new QGridLayout(sheet);
        auto *tree = new TKorrinTreeList(sheet);
        tree->setHeaderHidden(true);
        for (const QString &planet : Planets) {
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{planet}));
        }
        tree->SetItemIndex(1);
        sheetLayout->addWidget(tree, 0, 0);
        grid->addWidget(pages, 3, 0);
        // The two memos have the splitter as parent, not the form, and only the splitter goes into
        // the grid, across columns 1 and 2.
        auto *splitter = new TKorrinSplitter(this);
        Memo = new TKorrinMemo(splitter);
        auto *memo = Memo;
        memo->SetText(QStringLiteral("A memo of plain text\nover two lines"));
        Sql = new TKorrinSynMemo(splitter);
        auto *sql = Sql;
        sql->SetText(QStringLiteral("select * from planets;"));
        grid->addWidget(splitter, 3, 1, 1, 2);
        Hex = new TKorrinHexEditor(this);
        // The explicit length of 64 keeps the zero byte inside the literal, at which a plain
        // conversion would stop. Repeated 20 times it makes 1,280 bytes, enough for the editor to
        // have something to scroll.
        Hex->SetAsBytes(
            QByteArray("SQLite format 3\0 and some more bytes of a value to scroll through", 64).repeated(20));
        Hex->Select(3, 9);
        grid->addWidget(Hex, 4, 0, 1, 3);
        ScrollBar = new QScrollBar(Qt::Horizontal, this);
        // By Qt's usual proportion the thumb takes 5 / (10 + 5), a third of the track. The value
        // stays 0, so the thumb is at the left end with bare groove to its right for the colour
        // check.
        ScrollBar->setRange(0, 10);
        ScrollBar->setPageStep(5);
        grid->addWidget(ScrollBar, 5, 0, 1, 2);
        auto *navigator = new TKorrinDBNavigator(this);
        grid->addWidget(navigator, 5, 2);
    }

    // Set in the constructor and never null afterwards. They are not owning pointers: the children
    // go with the form.
    TKorrinButton *Button;
    TKorrinEdit *Edit;
    TKorrinComboBox *Combo;
    TKorrinSpinEdit *Spin;
    TKorrinRadioButton *Radio;
    TKorrinProgressBar *Progress;
    TKorrinMemo *Memo;
    TKorrinSynMemo *Sql;
    TKorrinHexEditor *Hex;
    QScrollBar *ScrollBar;
};

// The strongest contrast against the window met on the way from AInside (in
// AControl) out to AOutside, where only the window shows: the control's boundary.
double BoundaryContrast(const QImage &AImage, const QWidget &AControl, const QWidget &AForm, const QPoint &AInside,
                        const QPoint &AOutside)
{
    // Takes points in the control's own coordinates, where negative values lie outside its left or
    // top edge, and reads the pixel from the form's image.
    const auto at = [&](const QPoint &APoint) { return PixelSamples::At(AImage, AControl, AForm, APoint); };
    const QColor window = at(AOutside);
    // 1.0 is the contrast of a colour with itself, the lowest there is, so a control that cannot
    // be told from the window returns exactly that.
    double strongest = 1.0;
    // One step per pixel along the longer axis, so that a frame one pixel wide is not skipped.
    // From (x, 2) to (x, -3) that is 5 steps and 6 samples.
    const int steps = std::max(std::abs(AOutside.x() - AInside.x()), std::abs(AOutside.y() - AInside.y()));
    for (int i = 0; i <= steps; ++i) {
        // Multiplying before dividing keeps the intermediate points exact. When both points are
        // the same, steps is 0 and the divisor of at least 1 avoids a division by zero, leaving a
        // single sample.
        const QPoint p = AInside + (AOutside - AInside) * i / std::max(1, steps);
        strongest = std::max(strongest, PixelSamples::Contrast(at(p), window));
    }
    return strongest;
}

} // namespace

// For each skin, draws the whole form, compares the button and scroll bar with exact colours, and
// then requires a visible edge around the input controls. The exact colours differ by skin; the
// contrast limit is the same for both.
TEST_F(TInHouseControlsTest, AFormOfEveryControlTakesEachSkinsRoundedColours)
{
    // Declared outside the loop, so it outlives the forms of both skins.
    TLookScope look;
    const struct {
        const char *Skin;
        QColor Face;
        QColor Thumb;
        QColor Groove;
    } cases[] = {
        {"DeepBlack", QColor(0x32, 0x32, 0x32), QColor(0x4A, 0x4A, 0x4A), QColor(0x1A, 0x1A, 0x1A)},
        {"DeepWhite", QColor(0xFF, 0xFF, 0xFF), QColor(0xBD, 0xBD, 0xBD), QColor(0xE8, 0xE8, 0xE8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Skin);
        // Applied before the form is built, so that its controls are created under the skin they
        // are drawn with.
        Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(c.Skin)));
        EXPECT_TRUE(Skins::IsProgramPainterActive());
        TEveryControlForm form;
        form.show();
        // Lets the layout and pending show events run first, because the sample points below
        // depend on the controls' final sizes.
        QCoreApplication::processEvents();
        const QImage image = Screenshots::Save(form, QStringLiteral("controls_") + QString::fromLatin1(c.Skin));
        // Inside the border, beside the caption: the face of a normal button.
        const QRect button = form.Button->rect();
        EXPECT_EQ(PixelSamples::At(image, *form.Button, form, QPoint(4, button.height() / 2)), c.Face);
        // The corner is rounded: the window shows there, not the face.
        EXPECT_NE(PixelSamples::At(image, *form.Button, form, QPoint(0, 0)), c.Face);
        // Filled in by hand because QScrollBar's own initStyleOption is protected. The range,
        // position and page step must match the bar's, or the style would work out a thumb
        // rectangle other than the one painted.
        QStyleOptionSlider option;
        option.initFrom(form.ScrollBar);
        option.orientation = Qt::Horizontal;
        option.minimum = form.ScrollBar->minimum();
        option.maximum = form.ScrollBar->maximum();
        option.sliderPosition = form.ScrollBar->value();
        option.sliderValue = form.ScrollBar->value();
        option.pageStep = form.ScrollBar->pageStep();
        option.singleStep = form.ScrollBar->singleStep();
        option.subControls = QStyle::SC_All;
        const QRect slider = form.ScrollBar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                                     QStyle::SC_ScrollBarSlider, form.ScrollBar);
        EXPECT_EQ(PixelSamples::At(image, *form.ScrollBar, form, slider.center()), c.Thumb);
        // Six pixels past the thumb and one below the top edge: still inside the bar, but on the
        // groove.
        EXPECT_EQ(PixelSamples::At(image, *form.ScrollBar, form, QPoint(slider.right() + 6, 1)), c.Groove);

        // Where each control ends shows at 3:1 against the window (on black they had no frame at all).
        QStyleOptionButton radio;
        radio.initFrom(form.Radio);
        // The boundary of a radio button is the ring of its indicator, not the widget's rectangle,
        // which also holds the caption.
        const QRect ring = form.Radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &radio, form.Radio);
        // Each pair of points crosses one edge of the control, from just inside to where only the
        // window shows. The two memos are sampled at their outer left and right sides, away from
        // the splitter between them, and the progress bar over its unfilled part.
        const struct {
            const char *Name;
            const QWidget *Control;
            QPoint Inside;
            QPoint Outside;
        } boundaries[] = {
            {"edit", form.Edit, QPoint(form.Edit->width() - 10, 2), QPoint(form.Edit->width() - 10, -3)},
            {"combo box", form.Combo, QPoint(form.Combo->width() / 2, 2), QPoint(form.Combo->width() / 2, -3)},
            {"spin box", form.Spin, QPoint(form.Spin->width() / 2, 2), QPoint(form.Spin->width() / 2, -3)},
            {"memo", form.Memo, QPoint(2, form.Memo->height() - 10), QPoint(-3, form.Memo->height() - 10)},
            {"SQL memo", form.Sql, QPoint(form.Sql->width() - 3, 40), QPoint(form.Sql->width() + 2, 40)},
            {"radio button", form.Radio, QPoint(ring.left() + 3, ring.center().y() + 1),
             QPoint(ring.left() - 3, ring.center().y() + 1)},
            {"progress groove", form.Progress, QPoint(form.Progress->width() * 3 / 4, 2),
             QPoint(form.Progress->width() * 3 / 4, -3)},
        };
        for (const auto &b : boundaries) {
            SCOPED_TRACE(b.Name);
            // It is enough that one pixel on the path reaches 3:1, so either a frame or a
            // contrasting fill satisfies this.
            EXPECT_GE(BoundaryContrast(image, *b.Control, form, b.Inside, b.Outside), 3.0);
        }
    }
}
