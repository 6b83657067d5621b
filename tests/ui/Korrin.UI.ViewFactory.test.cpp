// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.ViewFactory.h"

#include "ui/controls/Korrin.Edit.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

// Checks how view models get their views: which factory serves a class, which view model counts as
// the main one, and how a form is made from a view model class alone. The small classes at the top
// play the ordinary, derived, main, splash-screen and unsuitable cases. The test factory notes
// each binding in the shared list Bindings and puts an edit into the view if it is a form.
// Factories, main view model and main form are shared by the whole process, so the fixture sets
// them up and clears them around each test.
class TPlanetViewModel : public TViewModel {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object, so an instance can be made when only
    // the class's QMetaObject is known.
    Q_INVOKABLE explicit TPlanetViewModel(QObject *AParent = nullptr) : TViewModel(AParent) {}
};

// Has no factory of its own, although its base class has one. This shows that the lookup does not
// climb to the base class.
class TMoonViewModel : public TPlanetViewModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMoonViewModel(QObject *AParent = nullptr) : TPlanetViewModel(AParent) {}
};

class TShellViewModel : public TViewModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TShellViewModel(QObject *AParent = nullptr) : TViewModel(AParent) {}
    // Makes an instance a candidate for the main view model as soon as its view is initialised.
    bool IsMainViewModel() const override { return true; }
};

class TSplashViewModel : public TViewModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSplashViewModel(QObject *AParent = nullptr) : TViewModel(AParent) {}
    // Keeps the form made for this class from becoming the main form.
    bool IsSplashScreen() const override { return true; }
};

// Can be constructed like the others, so what gets it refused is that it is no TViewModel.
class TNotAViewModel : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TNotAViewModel(QObject *AParent = nullptr) : QObject(AParent) {}
};

namespace {

// Holds plain pointers that own nothing and may outlast their objects. Compare them, but do not
// follow them.
struct TBinding {
    QObject *ViewModel;
    QObject *MainViewModel;
    QObject *View;
};
// Global because the tests hand over factory classes and never hold the factory object that does
// the binding.
QList<TBinding> Bindings;

// Builds an edit bound to the title, in the form the container is.
template <class VM> class TTestViewFactory : public TViewFactoryVcl {
public:
    // The meta-object's address is the key under which the factory is found.
    TViewModelClass ViewModelClass() const override { return &VM::staticMetaObject; }
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override
    {
        // Noted before the cast, so bindings to a plain QObject are recorded too. Several tests
        // use one as a view to do without a form.
        Bindings.append({AViewModel, AMainViewModel, AView});
        if (auto *form = qobject_cast<TViewForm *>(AView)) {
            // The form is the parent of the edit and deletes it.
            auto *edit = new TKorrinEdit(form);
            edit->SetText(AViewModel->Title());
            form->setCentralWidget(edit);
        }
    }
};

class TViewFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list outlives each test, and the tests count its entries from zero.
        Bindings.clear();
        TViewFactory::InitViewFactories();
        // TMoonViewModel is left out on purpose: the tests expect its lookup to fail.
        TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTestViewFactory<TPlanetViewModel>>());
        TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTestViewFactory<TShellViewModel>>());
        TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTestViewFactory<TSplashViewModel>>());
    }
    void TearDown() override
    {
        TViewFactory::DoneViewFactories();
        // The main form is remembered outside the fixture and would otherwise carry over into the
        // next test.
        TViewFactoryVcl::ResetMainForm();
    }

    // Turns the message of an ECustomException into a value to compare. Other exceptions pass
    // through and fail the test.
    static QString Error(const std::function<void()> &AAction)
    {
        try {
            AAction();
        } catch (const ECustomException &e) {
            return e.Message();
        }
        return QStringLiteral("no error");
    }
};

} // namespace

TEST_F(TViewFactoryTest, FactoriesServeExactlyTheirClassOnce)
{
    EXPECT_EQ(TViewFactory::GetViewFactoryClass(&TPlanetViewModel::staticMetaObject),
              ViewFactoryClassOf<TTestViewFactory<TPlanetViewModel>>());
    EXPECT_EQ(TViewFactory::GetViewFactoryClass(&TMoonViewModel::staticMetaObject), nullptr)
        << "a descendant is not served";
    // The fixture has registered this factory already, so a second one for the same view model
    // class is refused.
    EXPECT_EQ(
        Error([] { TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTestViewFactory<TPlanetViewModel>>()); }),
        QStringLiteral("View factory already registered for TPlanetViewModel"));

    TMoonViewModel moon;
    QObject container;
    EXPECT_EQ(Error([&] { TViewFactory::InitializeView(&moon, &container); }),
              QStringLiteral("View factory class not found for TMoonViewModel"));
    EXPECT_EQ(moon.ViewContainer(), &container) << "the container is remembered before the lookup";
    // The lookup fails in the same way when no container is given.
    EXPECT_EQ(Error([&] { TViewFactory::CreateView(&moon); }),
              QStringLiteral("View factory class not found for TMoonViewModel"));
}

TEST_F(TViewFactoryTest, TheFirstMainViewModelStaysTheMainViewModel)
{
    TPlanetViewModel planet;
    QObject planetView;
    TViewFactory::InitializeView(&planet, &planetView);
    // An ordinary view model is bound but does not become the main one, so its own binding records
    // null.
    EXPECT_EQ(TViewFactory::MainViewModel(), nullptr);
    TShellViewModel first;
    TShellViewModel second;
    QObject firstView;
    QObject secondView;
    TViewFactory::InitializeView(&first, &firstView);
    TViewFactory::InitializeView(&second, &secondView);
    // The second candidate does not replace the first while that one is alive.
    EXPECT_EQ(TViewFactory::MainViewModel(), &first);
    ASSERT_EQ(Bindings.size(), 3);
    EXPECT_EQ(Bindings[0].MainViewModel, nullptr);
    EXPECT_EQ(Bindings[1].MainViewModel, &first);
    EXPECT_EQ(Bindings[2].ViewModel, &second) << "a second main view model is still bound";
    EXPECT_EQ(Bindings[2].MainViewModel, &first);
}

// A window closed and another opened in the same process: the new main view
// model binds its tabs to itself, not to nothing.
TEST_F(TViewFactoryTest, AMainViewModelThatIsGoneIsFollowedByTheNext)
{
    // Held by a pointer so that it can be destroyed in the middle of the test.
    auto first = std::make_unique<TShellViewModel>();
    QObject firstView;
    TViewFactory::InitializeView(first.get(), &firstView);
    // From here on no main view model is alive, so the next candidate can take the place.
    first.reset();
    TShellViewModel next;
    QObject nextView;
    TViewFactory::InitializeView(&next, &nextView);
    EXPECT_EQ(TViewFactory::MainViewModel(), &next);
    TPlanetViewModel planet;
    QObject planetView;
    TViewFactory::InitializeView(&planet, &planetView);
    ASSERT_EQ(Bindings.size(), 3);
    // Entry 0 belongs to the destroyed view model and entry 1 to next. Entry 2 is the planet,
    // which must be given the living main view model.
    EXPECT_EQ(Bindings[2].MainViewModel, &next);
}

TEST_F(TViewFactoryTest, ViewsAreMadeInFormsNamedAfterTheirViewModels)
{
    ClassRegistry::RegisterClass<TPlanetViewModel>();
    ClassRegistry::RegisterClass<TNotAViewModel>();
    // Declared before its view, as in the pairs below, so the view is destroyed first and the
    // model it was bound to after it.
    std::unique_ptr<TViewModel> splashModel;
    std::unique_ptr<QObject> splashView;
    // Made while there is no main form yet. In a later place the check below would prove nothing
    // about splash screens.
    CreateViewForViewModel(&TSplashViewModel::staticMetaObject, splashModel, splashView);
    EXPECT_EQ(TViewFactoryVcl::MainForm(), nullptr) << "a splash screen never becomes the main form";

    std::unique_ptr<TViewModel> model;
    std::unique_ptr<QObject> view;
    CreateViewForViewModel(&TPlanetViewModel::staticMetaObject, model, view);
    ASSERT_NE(model, nullptr);
    auto *form = qobject_cast<TViewForm *>(view.get());
    ASSERT_NE(form, nullptr);
    // The view handed back is the form itself, and the view model knows it as its container.
    EXPECT_EQ(model->ViewContainer(), form);
    // The form's name and the key for its saved placement are both the view model's class name.
    EXPECT_EQ(form->Name(), QStringLiteral("TPlanetViewModel"));
    EXPECT_EQ(form->PlacementKey(), QStringLiteral("TPlanetViewModel"));
    EXPECT_TRUE(form->PersistPlacement());
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_NE(qobject_cast<TKorrinEdit *>(form->centralWidget()), nullptr) << "the factory built the view";
    // The first form that is not a splash screen becomes the main form.
    EXPECT_EQ(TViewFactoryVcl::MainForm(), form);

    std::unique_ptr<TViewModel> notModel;
    std::unique_ptr<QObject> notView;
    // The class is refused by an exception, and the model pointer is still null afterwards.
    EXPECT_THROW(CreateViewForViewModel(&TNotAViewModel::staticMetaObject, notModel, notView), EInvalidCast);
    EXPECT_EQ(notModel, nullptr);
    // Takes back the two class registrations from the start of the test, as the fixture does not
    // do it.
    ClassRegistry::UnregisterClass(&TPlanetViewModel::staticMetaObject);
    ClassRegistry::UnregisterClass(&TNotAViewModel::staticMetaObject);
}

#include "Korrin.UI.ViewFactory.test.moc"
