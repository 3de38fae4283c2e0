// Marking cells, the highlight, the pop-up menu and the selection commands.
#include "galleryfixture.h"

#include "ui/usernameedit.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <algorithm>
#include <vector>

namespace pv {
namespace {

using GalleryNavigation = test::GalleryFixture;

// Build 1000 cells so cells 601 to 1000 sit in copy 1 and the rest in the first page frame. The
// steps alternate between the two, so each press must move the highlight to another parent. They
// end on cell 1, which the checks after the loop expect as currentCell.
TEST_F(GalleryNavigation, HighlightMovesBetweenPageFrames) {
    build(1000);
    PictureButton* highlight = window->highlight;
    struct Step {
        int cell;
        int page;
    } steps[] = {{601, 1}, {3, 0}, {1000, 1}, {1, 0}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.cell);
        // Drop the focus first, so the focus check below proves that the press itself handed the
        // focus back to the scroll bar.
        window->galleryScrollBar->clearFocus();
        QTest::mousePress(canvas(st.cell), Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(appState().currentCell, st.cell);
        EXPECT_EQ(highlight->parentWidget(), page(st.page));
        // The highlight stands 6 pixels up and left of its canvas. Cell 3 is in the third column
        // at x = 12 + 2 × 166 = 344 and y = 12, so the highlight goes to (338, 6).
        EXPECT_EQ(highlight->pos(), canvas(st.cell)->pos() - QPoint(6, 6));
        // isVisibleTo asks only whether the highlight is shown within its page frame, whether or
        // not that frame is in sight.
        EXPECT_TRUE(highlight->isVisibleTo(page(st.page)));
        EXPECT_EQ(window->focusWidget(), window->galleryScrollBar);
        EXPECT_FALSE(window->menu->isVisible());
    }
    // A press on empty space of a page frame hides the highlight and keeps currentCell.
    QTest::mousePress(window->firstPageFrame, Qt::LeftButton, {}, QPoint(830, 5));
    // The point (830, 5) lies right of the last column, whose canvas ends at 676 + 150 = 826, yet
    // inside the 835-pixel frame. So the press lands on the frame itself and not on a cell.
    EXPECT_FALSE(highlight->isVisible());
    EXPECT_EQ(appState().currentCell, 1);
    // The hidden template is no cell.
    QTest::mousePress(window->canvasTemplate, Qt::LeftButton);
    // Still cell 1 from the last step: the template neither marks a cell nor clears the mark.
    EXPECT_EQ(appState().currentCell, 1);
}

// The picture is the canvas's own 150 × 143, so a blue pixel in the middle can only come from the
// thumbnail and not from a frame drawn over it.
TEST_F(GalleryNavigation, HighlightFramesTheCellAndLetsItShowThrough) {
    build(20);
    QImage picture(150, 143, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // setPicture takes encoded bytes, so the image is saved as PNG into an in-memory buffer and
    // handed over as Bytes.
    canvas(7)->setPicture([&] {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return Bytes(data.constData(), static_cast<std::size_t>(data.size()));
    }());
    QTest::mousePress(canvas(7), Qt::LeftButton);
    // Grabbing the page frame renders its children too, the highlight included. Cell 7 is a child
    // of that frame, so its pos() is in the same coordinates as the grabbed image.
    const QImage view = window->firstPageFrame->grab().toImage();
    const QPoint cell = canvas(7)->pos();
    const QRgb frame = qRgb(242, 193, 209);
    // Three probes just outside the cell: 3 pixels left, 3 pixels above, and below-right past the
    // check box, which ends at 143 + 20 = 163. All three fall inside the 6-pixel margin of the
    // highlight.
    EXPECT_EQ(view.pixel(cell + QPoint(-3, 70)), frame);
    EXPECT_EQ(view.pixel(cell + QPoint(75, -3)), frame);
    EXPECT_EQ(view.pixel(cell + QPoint(152, 160)), frame);
    EXPECT_EQ(view.pixel(cell + QPoint(75, 70)), qRgb(0, 0, 255)) << "the thumbnail shows";
    // A click inside the frame reaches the cell under it.
    const QPoint inside = window->highlight->mapTo(window, QPoint(80, 80));
    // childAt finds the canvas and not the highlight, so the highlight does not take the mouse at
    // that point.
    EXPECT_EQ(window->childAt(inside), canvas(7));
}

// A press that reached the page frame would hide the highlight, as a press on empty frame space
// does. A visible highlight after the release shows that the canvas kept the press.
TEST_F(GalleryNavigation, ThePressOnACanvasDoesNotReachItsPageFrame) {
    build(20);
    QTest::mousePress(canvas(2), Qt::LeftButton);
    QTest::mouseRelease(canvas(2), Qt::LeftButton);
    EXPECT_TRUE(window->highlight->isVisible());
}

// With 700 cells, cell 650 is in copy 1. After rebuilding with 1300, cell 1250 falls in copy 2
// (1201 to 1300), a frame that did not exist when the highlight was last placed.
TEST_F(GalleryNavigation, HighlightFindsItsFrameAfterTheGalleryIsReplaced) {
    build(700);
    QTest::mousePress(canvas(650), Qt::LeftButton);
    ASSERT_EQ(window->highlight->parentWidget(), page(1));
    build(1300);
    EXPECT_FALSE(window->highlight->isVisible());
    QTest::mousePress(canvas(1250), Qt::LeftButton);
    EXPECT_EQ(window->highlight->parentWidget(), page(2));
    EXPECT_TRUE(window->highlight->isVisible());
}

// One right-click case: the busy count, whether the gallery is being replaced, and whether the
// menu is expected to open.
struct MenuCase {
    const char* what;
    int busy;
    bool replacing;
    bool opens;
};

TEST_F(GalleryNavigation, RightClickOnACanvas) {
    build(20);
    const MenuCase cases[] = {
        {"nothing running", 0, false, true},
        {"busy", 1, false, false},
        {"gallery being replaced", 0, true, false},
    };
    // Each case first advances the cell, to 2, 3 and then 4, so the currentCell check cannot pass
    // on a mark left by an earlier case.
    int cell = 1;
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        appState().busy = c.busy;
        appState().galleryReplacing = c.replacing;
        // Hide reload first, so its visibility afterwards shows that a right-click on a canvas
        // turns it on.
        window->reloadAction->setVisible(false);
        ++cell;
        const QPoint at(30, 25);
        QTest::mousePress(canvas(cell), Qt::RightButton, {}, at);
        QTest::mouseRelease(canvas(cell), Qt::RightButton, {}, at);
        // The cell is marked whatever runs.
        EXPECT_EQ(appState().currentCell, cell);
        EXPECT_EQ(window->highlight->pos(), canvas(cell)->pos() - QPoint(6, 6));
        EXPECT_TRUE(window->highlight->isVisible());
        EXPECT_TRUE(window->reloadAction->isVisible());
        EXPECT_TRUE(window->reloadSeparator->isVisible());
        EXPECT_EQ(window->menu->isVisible(), c.opens);
        if (c.opens) {
            // The menu pops up 3 pixels right of and below the global point of the press.
            EXPECT_EQ(window->menu->pos(), canvas(cell)->mapToGlobal(at) + QPoint(3, 3));
        }
        EXPECT_EQ(window->focusWidget(), window->galleryScrollBar);
        // Close the menu, so the next case starts with it shut.
        window->menu->hide();
    }
}

// Right-clicks off the canvases hide reload and its separator, open the menu only while nothing is
// busy, and leave the mark on cell 4.
TEST_F(GalleryNavigation, MenuWithoutReloadElsewhere) {
    build(20);
    QTest::mousePress(canvas(4), Qt::LeftButton);
    struct Source {
        const char* what;
        QWidget* widget;
        QPoint at;
    } sources[] = {
        {"check box", box(2), {10, 10}},
        {"page frame", window->firstPageFrame, {830, 5}},
        {"highlight", window->highlight, {2, 2}},
    };
    for (int busy : {0, 1}) {
        for (const Source& src : sources) {
            SCOPED_TRACE(testing::Message() << src.what << (busy ? " while busy" : ""));
            appState().busy = busy;
            window->reloadAction->setVisible(true);
            // Show both items before each click, so that hiding them is the click's own doing.
            window->reloadSeparator->setVisible(true);
            QTest::mousePress(src.widget, Qt::RightButton, {}, src.at);
            QTest::mouseRelease(src.widget, Qt::RightButton, {}, src.at);
            EXPECT_FALSE(window->reloadAction->isVisible());
            EXPECT_FALSE(window->reloadSeparator->isVisible());
            EXPECT_EQ(window->menu->isVisible(), busy == 0);
            // Neither the highlight nor currentCell follow these.
            EXPECT_EQ(appState().currentCell, 4);
            EXPECT_TRUE(window->highlight->isVisible());
            window->menu->hide();
        }
    }
}

TEST_F(GalleryNavigation, ChosenItemRunsAfterTheMenuHasClosed) {
    build(3);
    QTest::mousePress(canvas(1), Qt::RightButton);
    QTest::mouseRelease(canvas(1), Qt::RightButton);
    ASSERT_TRUE(window->menu->isVisible());
    bool menuOpenWhenRun = true;
    int runs = 0;
    QObject::connect(window->selectAllAction, &QAction::triggered, [&] {
        menuOpenWhenRun = window->menu->isVisible();
        ++runs;
    });
    // actionGeometry is in the menu's coordinates, which is also what mouseClick on the menu
    // expects.
    const QPoint item = window->menu->actionGeometry(window->selectAllAction).center();
    QTest::mouseClick(window->menu, Qt::LeftButton, {}, item);
    EXPECT_EQ(runs, 1);
    // The handler saw the menu already closed, and it ran exactly once.
    EXPECT_FALSE(menuOpenWhenRun);
    EXPECT_EQ(checks(), (QList<bool>{true, true, true}));
}

TEST_F(GalleryNavigation, ClicksGiveTheFocusBackToTheScrollBar) {
    build(20);
    QTest::mousePress(canvas(7), Qt::LeftButton);
    struct Click {
        const char* what;
        QWidget* widget;
        QPoint at;
    } clicks[] = {
        {"check box", box(2), {8, 10}},
        {"highlight", window->highlight, {2, 2}},
        {"page frame", window->firstPageFrame, {830, 5}},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        // Move the focus away before each click, so each click has to bring it back.
        window->userNameEdit->setFocus();
        QTest::mouseClick(c.widget, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(window->focusWidget(), window->galleryScrollBar);
    }
    // The click at (8, 10) lands on the box's indicator and toggles it.
    EXPECT_TRUE(box(2)->isChecked());
}

TEST_F(GalleryNavigation, SelectionCommands) {
    build(3);
    for (int n : {1, 3})
        QTest::mouseClick(box(n), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(checks(), (QList<bool>{true, false, true}));
    // Invert flips each box: 1 and 3 go off, and 2 comes on.
    window->invertAction->trigger();
    EXPECT_EQ(checks(), (QList<bool>{false, true, false}));
    window->selectNoneAction->trigger();
    EXPECT_EQ(checks(), (QList<bool>{false, false, false}));
    window->selectAllAction->trigger();
    EXPECT_EQ(checks(), (QList<bool>{true, true, true}));
}

// Five cells, of which only the first three take a check, judging by the checks below. Cells 4 and
// 5 stay unchecked through a click, select-all and both inverts.
TEST_F(GalleryNavigation, CellsWithoutARecordStayUnchecked) {
    build(5, 3);
    QTest::mouseClick(box(5), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_FALSE(box(5)->isChecked());
    window->selectAllAction->trigger();
    EXPECT_EQ(checks(), (QList<bool>{true, true, true, false, false}));
    window->invertAction->trigger();
    EXPECT_EQ(checks(), (QList<bool>{false, false, false, false, false}));
    window->invertAction->trigger();
    EXPECT_EQ(checks(), (QList<bool>{true, true, true, false, false}));
}

TEST_F(GalleryNavigation, SelectionAfterTheCellsWereDestroyed) {
    build(3);
    window->gallery()->reset();
    window->gallery()->destroyCells();
    // The lists still name the destroyed cells: the commands pass over them.
    window->selectAllAction->trigger();
    window->invertAction->trigger();
    // Mark a destroyed cell, so reload runs against a cell that no longer exists.
    appState().currentCell = 2;
    window->reloadAction->trigger();
    SUCCEED();
}

// A cell without a picture record looks disabled and is never checked, but the wheel and
// the clicks work over it as over any other cell.
TEST_F(GalleryNavigation, ACellWithoutARecordLetsTheWheelAndClicksThrough) {
    // Forty cells are more than the 15 that fit, so the bar is enabled and can take the wheel.
    build(40, 3);
    GalleryScrollBar* bar = window->galleryScrollBar;
    ASSERT_TRUE(bar->isEnabled());
    EXPECT_TRUE(box(5)->isInert());
    EXPECT_FALSE(box(3)->isInert());
    EXPECT_TRUE(box(5)->isEnabled());

    window->userNameEdit->setFocus();
    QTest::mouseClick(box(5), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(window->focusWidget(), bar) << "the click gives the scroll bar its focus";
    EXPECT_FALSE(box(5)->isChecked());

    bar->setValue(10);
    test::turnWheel(box(5), -120);
    EXPECT_EQ(bar->value(), 11) << "the wheel scrolls over it";
    // From 11, two notches away (240) move back to 9.
    test::turnWheel(box(5), 240);
    EXPECT_EQ(bar->value(), 9);

    // A right-click on an inert box still opens the menu, as other check boxes do, without the
    // reload item.
    QTest::mouseClick(box(5), Qt::RightButton, {}, QPoint(8, 10));
    EXPECT_TRUE(window->menu->isVisible());
    EXPECT_FALSE(window->reloadAction->isVisible());
    window->menu->hide();

    // It is drawn as a disabled box is, unlike its neighbour with a picture.
    const QImage inert = box(5)->grab().toImage();
    const QImage live = box(4)->grab().toImage();
    // Render box 4 disabled for comparison, then enable it again so it is left as it was.
    box(4)->setEnabled(false);
    const QImage disabled = box(4)->grab().toImage();
    box(4)->setEnabled(true);
    EXPECT_NE(inert, live);
    EXPECT_EQ(inert.pixel(7, 10), disabled.pixel(7, 10));
}

// The build serves input while it makes the cells: a click on a cell's check box and a key
// press (space on another) posted as the second cell is made are handled before the last
// of 20,000 is made, each one once.
TEST_F(GalleryNavigation, InputPostedDuringTheBuildIsHandledBeforeItEnds) {
    // 20,000 cells keep the build running long enough for the posted input to arrive while cells
    // are still being made.
    constexpr int cells = 20000;
    const auto made = [] {
        const auto& boxes = appState().cellCheckBoxes;
        return std::count_if(boxes.begin(), boxes.end(),
                             [](const ControlRef& c) { return !c.isNull(); });
    };
    bool posted = false, built = false;
    struct Handled {
        int toggles = 0;
        // Stays -1 if the toggle never comes.
        long cellsMade = -1;
        bool afterTheBuild = false;
    } clicked, pressed;
    std::vector<QMetaObject::Connection> watches;
    const auto watchBox = [&](CellCheckBox* b, Handled& handled) {
        // Each toggle records how many boxes existed at that moment and whether the build had
        // already signalled its end.
        watches.push_back(QObject::connect(b, &QAbstractButton::toggled, [&handled, &made, &built] {
            ++handled.toggles;
            handled.cellsMade = made();
            handled.afterTheBuild = built;
        }));
    };
    watches.push_back(QObject::connect(window->gallery(), &Gallery::built, [&] { built = true; }));
    watches.push_back(QObject::connect(window->progressBar, &QProgressBar::valueChanged, [&] {
        const auto& boxes = appState().cellCheckBoxes;
        // Post once only, and only after the box list has grown to its full length and box 2
        // exists, which is while the build is still filling it.
        if (posted || boxes.size() != cells || boxes[1].isNull())
            return;
        posted = true;
        CellCheckBox* first = box(1);
        CellCheckBox* second = box(2);
        watchBox(first, clicked);
        watchBox(second, pressed);
        const QPointF at(8, first->height() / 2.0); // on the box, not past its caption
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                first,
                new QMouseEvent(type, at, first->mapToGlobal(at), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(
                second, new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    }));
    // A range of twice the cell count leaves room for a step per cell, so the progress bar changes
    // value as the cells are made.
    window->progressBar->setRange(0, 2 * cells);
    build(cells);
    // Disconnect before the checks, so no later signal reaches the lambdas and the locals they
    // capture.
    for (const auto& w : watches)
        QObject::disconnect(w);
    ASSERT_TRUE(posted);
    ASSERT_TRUE(built);
    for (const auto* handled : {&clicked, &pressed}) {
        SCOPED_TRACE(handled == &clicked ? "click" : "key press");
        EXPECT_EQ(handled->toggles, 1);
        EXPECT_FALSE(handled->afterTheBuild);
        // Posted once box 2 existed, so at least 2 boxes were made when each toggle ran. Fewer
        // than 20,000 means it ran before the last cell was made.
        EXPECT_GE(handled->cellsMade, 2);
        EXPECT_LT(handled->cellsMade, cells) << "handled while cells were still being made";
    }
    EXPECT_TRUE(box(1)->isChecked());
    EXPECT_TRUE(box(2)->isChecked());
    // Box 3 got no input and stays unchecked, so each event reached only its own target.
    EXPECT_FALSE(box(3)->isChecked());
}

} // namespace
} // namespace pv
