// SPDX-License-Identifier: GPL-3.0-or-later
// Interface properties bound through the property binding: the reference
// goes over once, a nil one clears the target, other kinds are not handled.
#include "ui/binding/Korrin.Binding.Converters.Interfaces.h"

#include "ui/actions/Korrin.UI.TreeViewAdapter.h"
#include "ui/binding/Korrin.Binding.Exceptions.h"
#include "ui/binding/Korrin.Binding.Properties.h"

#include <gtest/gtest.h>

namespace {

// Serves as both source and target of a binding. The QObject property is there as a kind the
// interface converter must turn down.
class TAdapterHolder : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(ITreeViewAdapter *TreeViewAdapter READ TreeViewAdapter WRITE SetTreeViewAdapter)
    Q_PROPERTY(QObject *Object MEMBER Object)
public:
    ITreeViewAdapter *TreeViewAdapter() const { return FAdapter; }
    // Counts and notifies on each call, even when the value is unchanged. A write missing from the
    // target's count was therefore held back before it reached the setter.
    void SetTreeViewAdapter(ITreeViewAdapter *AValue)
    {
        ++Writes;
        FAdapter = AValue;
        NotifyPropertyChanged(QStringLiteral("TreeViewAdapter"));
    }
    int Writes = 0;
    QObject *Object = nullptr;

private:
    ITreeViewAdapter *FAdapter = nullptr;
};

// A concrete adapter with no content. The test compares only its address, so empty answers are
// enough.
class TEmptyTree : public TTreeViewAdapter {
public:
    QObject *GetRoot() const override { return nullptr; }
    void SetRoot(QObject *) override {}
    QString GetText(QObject *) const override { return {}; }
    QString GetName(QObject *) const override { return {}; }
    QString GetIconName(QObject *) const override { return {}; }
    QObject *GetItem(QObject *, int) const override { return nullptr; }
    int GetItemCount(QObject *) const override { return 0; }
};

class TPropertyConverterInterfaceTest : public ::testing::Test {
protected:
    // The converters are registered before the binding engine starts, and TearDown undoes the two
    // steps in reverse, so each test begins with a fresh set.
    void SetUp() override
    {
        RegisterStandardPropertyConverters();
        InitPropertyBinding();
    }
    void TearDown() override
    {
        DonePropertyBinding();
        ClearPropertyConverters();
    }
    // An unknown name gives index -1 and so an invalid property; the names passed must match the
    // Q_PROPERTY declarations exactly.
    static QMetaProperty Property(const QObject &AObject, const char *AName)
    {
        return AObject.metaObject()->property(AObject.metaObject()->indexOfProperty(AName));
    }
};

} // namespace

// Both ends must be interface properties: a mixed pair is turned down just like two object
// properties.
TEST_F(TPropertyConverterInterfaceTest, HandlesTwoInterfacePropertiesOnly)
{
    TAdapterHolder holder;
    const TPropertyConverterInterface converter;
    const QMetaProperty adapter = Property(holder, "TreeViewAdapter");
    const QMetaProperty object = Property(holder, "Object");
    EXPECT_TRUE(converter.Handles(adapter, adapter));
    EXPECT_FALSE(converter.Handles(adapter, object));
    EXPECT_FALSE(converter.Handles(object, object));
    EXPECT_EQ(PropertyConverters::FindPropertyConverter(adapter, adapter)->ClassName(),
              QStringLiteral("TPropertyConverterInterface"));
    // Calling the converter directly with a mixed pair throws rather than writing anything
    // unsuitable.
    EXPECT_THROW(converter.UpdateProperty(&holder, object, &holder, adapter), EBindingException);
}

TEST_F(TPropertyConverterInterfaceTest, TheSameReferenceIsWrittenOnceAndNilClearsTheTarget)
{
    TEmptyTree tree;
    TAdapterHolder model;
    TAdapterHolder panel;
    model.SetTreeViewAdapter(&tree);
    // The adapter was set before the binding existed, so the panel can only get it from the first
    // update made by Add itself. That is the one write counted below.
    PropertyBinding().Add(&model, QStringLiteral("TreeViewAdapter"), &panel, QStringLiteral("TreeViewAdapter"));
    EXPECT_EQ(panel.TreeViewAdapter(), &tree);
    EXPECT_EQ(panel.Writes, 1);
    // The same adapter again: the target's setter is not called.
    model.SetTreeViewAdapter(&tree);
    EXPECT_EQ(panel.Writes, 1);
    // Null differs from the adapter the panel holds, so it is written like any other change and
    // brings the count to two.
    model.SetTreeViewAdapter(nullptr);
    EXPECT_EQ(panel.TreeViewAdapter(), nullptr);
    EXPECT_EQ(panel.Writes, 2);
}

#include "Korrin.Binding.Converters.Interfaces.test.moc"
