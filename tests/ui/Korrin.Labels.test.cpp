// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Labels.h"

#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Counts the resize notifications that reach it and ignores which object sent them. It needs no
// Q_OBJECT, because the handler is bound as a plain member function pointer rather than as a slot.
class TResizeLog : public QObject {
public:
    void Resized(QObject *) { ++Count; }
    int Count = 0;
};

// The leftmost and rightmost columns of AImage where text of AText has ink, or -1.
std::pair<int, int> InkColumns(const QImage &AImage, const QColor &AText)
{
    // The ground is taken once from the whole image, so that each column is measured against the
    // same colour.
    const QColor ground = PixelSamples::Ground(AImage, AImage.rect());
    int first = -1;
    int last = -1;
    // Scans one-pixel columns from left to right: the first hit fixes first, and each later hit
    // moves last. Ink from column 210 to 295 gives {210, 295}; an image without ink leaves both at
    // -1.
    for (int x = 0; x < AImage.width(); ++x) {
        if (PixelSamples::Inked(AImage, QRect(x, 0, 1, AImage.height()), AText, ground) > 0) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {first, last};
}

} // namespace

TEST(TKorrinLabel, AlignmentAndLayoutMapOntoTheTextAlignment)
{
    TKorrinLabel label;
    EXPECT_EQ(label.Alignment(), TAlignment::taLeftJustify);
    EXPECT_EQ(label.Layout(), TTextLayout::tlTop);
    label.SetAlignment(TAlignment::taRightJustify);
    label.SetLayout(TTextLayout::tlBottom);
    // Both settings share one Qt flags value, so setting the layout must keep the horizontal half
    // that SetAlignment stored before it.
    EXPECT_EQ(label.alignment(), Qt::AlignRight | Qt::AlignBottom);
    label.SetAlignment(TAlignment::taCenter);
    label.SetLayout(TTextLayout::tlCenter);
    EXPECT_EQ(label.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(label.Alignment(), TAlignment::taCenter);
    label.setAlignment(Qt::AlignLeft | Qt::AlignBaseline);
    EXPECT_EQ(label.Layout(), TTextLayout::tlCenter) << "neither top nor bottom reads as centre";
}

TEST(TKorrinLabel, AWrappedWordLongerThanALineBreaksWhereTheLineEnds)
{
    TKorrinLabel label;
    const int line = label.fontMetrics().height();
    // 601 characters without a blank, so wrapping at blanks alone could not fit them into 200
    // pixels.
    const QString path = QStringLiteral("/home/user/") + QString(590, u'x');
    label.SetCaption(path);
    EXPECT_GT(label.TextSize(200).width(), 200) << "unwrapped: one long line";
    EXPECT_LT(label.TextSize(200).height(), 2 * line);
    label.SetWordWrap(true);
    EXPECT_LE(label.TextSize(200).width(), 200);
    EXPECT_GT(label.TextSize(200).height(), 5 * line);
    // Words that fit still break at blanks only.
    label.SetCaption(QStringLiteral("alpha beta"));
    // Five pixels more than "alpha " needs leave no room for "beta", which must move to a second
    // line. Two lines measure two line heights plus the one leading between them.
    const int alpha = label.fontMetrics().horizontalAdvance(QStringLiteral("alpha "));
    EXPECT_EQ(label.TextSize(alpha + 5).height(), label.TextSize(1000).height() * 2 + label.fontMetrics().leading());
    // Tabs stand for eight characters' room.
    label.SetCaption(QStringLiteral("a\tb"));
    EXPECT_GE(label.TextSize(1000).width(), 8 * label.fontMetrics().horizontalAdvance(u'x'));
}

TEST(TKorrinLabel, DrawsWhereItsAlignmentSays)
{
    QWidget parent;
    parent.resize(300, 40);
    auto *label = new TKorrinLabel(&parent);
    label->setGeometry(0, 0, 300, 40);
    TResizeLog log;
    label->SetOnResize(TKorrinNotifyEvent(&log, &TResizeLog::Resized));
    label->SetCaption(QStringLiteral("Right"));
    label->SetAlignment(TAlignment::taRightJustify);
    parent.show();
    const QColor text = label->palette().color(QPalette::WindowText);
    const auto right = InkColumns(Screenshots::Save(parent, QStringLiteral("label_right")), text);
    // The label is 300 pixels wide, so right-aligned ink has to start past column 200 and end in
    // the last ten columns.
    EXPECT_GT(right.first, 200);
    EXPECT_GE(right.second, 290);
    label->SetAlignment(TAlignment::taLeftJustify);
    const auto left = InkColumns(Screenshots::Save(parent, QStringLiteral("label_left")), text);
    EXPECT_LE(left.first, 2);
    EXPECT_LT(left.second, 100);
    // Asks for at least one call, not exactly one, because the handler was set before the window
    // was shown.
    label->resize(200, 40);
    EXPECT_GE(log.Count, 1);
}
