// The widget, object and timer model on the offscreen host: the order of events a game relies on.
#include "host.h"
#include "offscreen.h"
#include "qapplication.h"
#include "qmainwindow.h"
#include "qtimer.h"
#include "qwidget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Writes down every event it gets; paints its whole target in its own colour.
class Recorder : public QWidget {
public:
    Recorder(Log& log, const char* tag, QWidget* parent = nullptr, uint32_t colour = 0xff000000u)
        : QWidget(parent), log_(log), tag_(tag), colour_(colour)
    {}

    bool* destroyed = nullptr;
    ~Recorder() override
    {
        if (destroyed)
            *destroyed = true;
    }

protected:
    void note(const std::string& what) { log_.push_back(tag_ + " " + what); }
    void paintEvent(QPaintEvent*) override
    {
        note("paint");
        PaintTarget t = paintTarget();
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                t.pixels[y * t.stride + x] = colour_;
    }
    void resizeEvent(QResizeEvent* e) override
    {
        note("resize " + std::to_string(e->size().width()) + "x" + std::to_string(e->size().height()));
    }
    void showEvent(QShowEvent*) override { note("show"); }
    void hideEvent(QHideEvent*) override { note("hide"); }
    void keyPressEvent(QKeyEvent* e) override { note("key " + std::to_string(e->key())); }
    void mousePressEvent(QMouseEvent* e) override
    {
        note("press " + std::to_string(e->x()) + "," + std::to_string(e->y()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        note("release " + std::to_string(e->x()) + "," + std::to_string(e->y()));
    }

private:
    Log& log_;
    std::string tag_;
    uint32_t colour_;
};

class Window : public QMainWindow {
public:
    explicit Window(Log& log) : view(new Recorder(log, "view", this, 0xff2040a0u))
    {
        setCaption("Window");
        setCentralWidget(view);
        view->show();
    }
    Recorder* view;
};

class Widgets : public testing::Test {
protected:
    void SetUp() override { offscreen::resizeScreen(240, 320); }
    void TearDown() override
    {
        qApp->setMainWidget(nullptr);
        qApp->setFocusWidget(nullptr);
    }
    Log log;
};

TEST_F(Widgets, FirstResizeComesBeforeShowAndPaint)
{
    // Sized, then shown.
    Recorder sized(log, "a");
    sized.resize(10, 20);
    sized.show();
    // Shown without a size: its current size still comes first.
    Recorder unsized(log, "b");
    unsized.show();
    EXPECT_EQ(log, (Log{"a resize 10x20", "a show", "a paint", "b resize 0x0", "b show"}));

    log.clear();
    sized.resize(10, 20); // the same size: nothing
    sized.resize(30, 20); // visible: resized, then painted
    EXPECT_EQ(log, (Log{"a resize 30x20", "a paint"}));
}

TEST_F(Widgets, MaximisedMainWindowSizesItsCentralWidgetBeforeShowingIt)
{
    Window w(log);
    qApp->setMainWidget(&w);
    EXPECT_TRUE(log.empty()) << "nothing may reach the view before the window has a size";
    w.showMaximized();
    EXPECT_EQ(log, (Log{"view resize 240x320", "view show", "view paint"}));
    EXPECT_EQ(w.size(), QSize(240, 320));

    log.clear();
    offscreen::resizeScreen(320, 240);
    EXPECT_EQ(w.view->size(), QSize(320, 240));
    EXPECT_EQ(log, (Log{"view resize 320x240", "view paint"}));
}

TEST_F(Widgets, ShowAndHideReachTheShownChildrenOnly)
{
    Recorder top(log, "top");
    top.resize(100, 100);
    Recorder shown(log, "shown", &top);
    shown.resize(50, 50);
    Recorder never(log, "never", &top);
    never.resize(50, 50);
    shown.show(); // the parent is hidden: the event waits for it
    EXPECT_TRUE(std::find(log.begin(), log.end(), "shown show") == log.end());
    log.clear();

    top.show();
    EXPECT_EQ(log, (Log{"top show", "shown show", "top paint", "shown paint"}));
    log.clear();

    top.hide();
    EXPECT_EQ(log, (Log{"top hide", "shown hide"}));
    log.clear();

    // A hidden widget is not painted, not even when asked to.
    shown.repaint(false);
    top.repaint(false);
    EXPECT_TRUE(log.empty());
}

TEST_F(Widgets, ChildrenPaintIntoTheirWindowAtTheirOffsetClippedToThemselves)
{
    Recorder top(log, "top", nullptr, 0xff000010u);
    top.resize(240, 320);
    qApp->setMainWidget(&top);
    Recorder child(log, "child", &top, 0xffff0000u);
    child.setGeometry(200, 300, 100, 100); // hangs over the window's corner
    child.show();
    top.showMaximized();

    QPixmap shot = offscreen::grab();
    ASSERT_EQ(shot.width(), 240);
    ASSERT_EQ(shot.height(), 320);
    EXPECT_EQ(shot.pixel(199, 299), 0xff000010u);
    EXPECT_EQ(shot.pixel(200, 300), 0xffff0000u);
    EXPECT_EQ(shot.pixel(239, 319), 0xffff0000u);

    // Hidden, the window shows nothing: the screen is black.
    top.hide();
    EXPECT_EQ(offscreen::grab().pixel(239, 319), 0xff000000u);
}

TEST_F(Widgets, ParentDeletesItsChildrenAndAChildDeletedFirstLeavesIt)
{
    bool firstGone = false, secondGone = false;
    auto top = std::make_unique<Recorder>(log, "top");
    auto* first = new Recorder(log, "first", top.get());
    auto* second = new Recorder(log, "second", top.get());
    auto* timer = new QTimer(second);
    (void)timer;
    first->destroyed = &firstGone;
    second->destroyed = &secondGone;

    delete first;
    EXPECT_TRUE(firstGone);
    ASSERT_EQ(top->children().size(), 1u);
    EXPECT_EQ(top->children()[0], second);

    top.reset();
    EXPECT_TRUE(secondGone);
}

namespace {

// Notes each event it filters by type and key, and stops those of one key.
class Filter : public QObject {
public:
    Filter(Log& log, const char* tag, int stopsKey = 0) : log_(log), tag_(tag), stopsKey_(stopsKey) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        int key = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease
                      ? static_cast<QKeyEvent*>(e)->key()
                      : -1;
        log_.push_back(tag_ + " sees " + std::to_string(e->type()) + " " + std::to_string(key));
        return key == stopsKey_;
    }

private:
    Log& log_;
    std::string tag_;
    int stopsKey_;
};

} // namespace

TEST_F(Widgets, EventFiltersSeeEventsFirstTheLatestFirstAndMayStopThem)
{
    Recorder target(log, "target");
    auto older = std::make_unique<Filter>(log, "older", 77);
    Filter newer(log, "newer");
    target.installEventFilter(older.get());
    target.installEventFilter(&newer);
    target.installEventFilter(&newer); // once is enough

    QKeyEvent m(77), space(Qt::Key_Space);
    QMouseEvent press(QPoint(1, 2), Qt::LeftButton);
    target.sendKeyPress(&m);
    target.sendKeyPress(&space);
    target.sendKeyRelease(&space);
    target.sendMousePress(&press);
    EXPECT_EQ(log, (Log{"newer sees 1 77", "older sees 1 77", "newer sees 1 32", "older sees 1 32",
                        "target key 32", "newer sees 2 32", "older sees 2 32", "newer sees 3 -1",
                        "older sees 3 -1", "target press 1,2"}));

    // A filter that goes away, or is removed, sees no more.
    log.clear();
    older.reset();
    target.sendKeyPress(&m);
    target.removeEventFilter(&newer);
    target.sendKeyPress(&m);
    EXPECT_EQ(log, (Log{"newer sees 1 77", "target key 77", "target key 77"}));
    // And a watched object that goes first leaves its filter nothing to dangle from.
    {
        Recorder brief(log, "brief");
        brief.installEventFilter(&newer);
    }
    log.clear();
}

TEST_F(Widgets, ClassNames)
{
    QObject object;
    QTimer timer;
    QWidget widget;
    QMainWindow window;
    EXPECT_STREQ(object.className(), "QObject");
    EXPECT_STREQ(timer.className(), "QTimer");
    EXPECT_STREQ(widget.className(), "QWidget");
    EXPECT_STREQ(window.className(), "QMainWindow");
}

// A timer that writes its name down and may act on itself or another one.
struct Ticker {
    Ticker(Log& log, std::string name) : log(log), name(std::move(name)), timer(new QTimer)
    {
        timer->connectTimeout(this, &Ticker::tick);
    }
    ~Ticker() { delete timer; }
    void tick()
    {
        log.push_back(name + "@" + std::to_string(qApp->host()->now() - base));
        if (then)
            then();
    }
    Log& log;
    std::string name;
    QTimer* timer;
    long long base = qApp->host()->now();
    std::function<void()> then;
};

TEST_F(Widgets, TimersFireInOrderOfDueTimeAndTiesInOrderOfStart)
{
    Ticker fast(log, "fast"), slow(log, "slow"), once(log, "once");
    slow.timer->start(100);
    fast.timer->start(50);
    once.timer->start(75, true);
    offscreen::advance(210);
    EXPECT_EQ(log, (Log{"fast@50", "once@75", "slow@100", "fast@100", "fast@150", "slow@200", "fast@200"}));
    EXPECT_FALSE(once.timer->isActive());
    EXPECT_EQ(qApp->host()->now() - fast.base, 210);
}

TEST_F(Widgets, RestartingATimerBeginsItsPeriodAgain)
{
    Ticker t(log, "t");
    t.timer->start(50);
    offscreen::advance(40);
    t.timer->start(50);
    offscreen::advance(40);
    EXPECT_TRUE(log.empty());
    offscreen::advance(10);
    EXPECT_EQ(log, (Log{"t@90"}));
}

// Inside one wait nobody can look at the screen between two ticks: only the last tick's repaint is
// drawn, after it, so that a long wait on a big screen costs its ticks and not its frames.
TEST_F(Widgets, AWaitDrawsOnlyTheFrameOfItsLastTick)
{
    Recorder shown(log, "w");
    shown.resize(8, 8);
    shown.show();
    Ticker t(log, "t");
    t.then = [&] { shown.repaint(); };
    t.timer->start(50);
    log.clear();
    offscreen::advance(230);
    EXPECT_EQ(log, (Log{"t@50", "t@100", "t@150", "t@200", "w paint"}));
    log.clear();
    offscreen::advance(10); // no tick falls in it: nothing is drawn
    EXPECT_TRUE(log.empty());
    offscreen::advance(50);
    EXPECT_EQ(log, (Log{"t@250", "w paint"}));
}

TEST_F(Widgets, TimersMayStopRestartOrDeleteThemselvesAndOthersInATimeout)
{
    Ticker a(log, "a"), b(log, "b");
    auto* c = new Ticker(log, "c");
    a.timer->start(10);
    b.timer->start(10);
    c->timer->start(10);
    // a stops b before b's turn at the same moment; c deletes its own timer from inside it.
    a.then = [&] { b.timer->stop(); };
    c->then = [&] {
        delete c->timer;
        c->timer = nullptr;
    };
    offscreen::advance(25);
    EXPECT_EQ(log, (Log{"a@10", "c@10", "a@20"}));
    delete c;

    // A single shot that starts itself again keeps going, a period at a time.
    log.clear();
    a.timer->stop();
    Ticker again(log, "again");
    again.then = [&] { again.timer->start(30, true); };
    again.timer->start(30, true);
    offscreen::advance(100);
    EXPECT_EQ(log, (Log{"again@30", "again@60", "again@90"}));
}

TEST_F(Widgets, FocusIsTheFocusedWidgetElseTheFirstThatTakesItElseTheMainWidget)
{
    Recorder top(log, "top");
    Recorder left(log, "left", &top);
    Recorder inner(log, "inner", &left);
    Recorder right(log, "right", &top);
    qApp->setMainWidget(&top);
    EXPECT_EQ(qApp->focusWidget(), &top);
    right.setFocusPolicy(QWidget::StrongFocus);
    inner.setFocusPolicy(QWidget::StrongFocus);
    EXPECT_EQ(qApp->focusWidget(), &inner); // depth first
    right.setFocus();
    EXPECT_EQ(qApp->focusWidget(), &right);
    EXPECT_TRUE(right.hasFocus());
}

TEST_F(Widgets, KeysAndStylusReachVisibleWidgetsOnlyInTheirOwnCoordinates)
{
    Recorder top(log, "top");
    Recorder panel(log, "panel", &top);
    panel.setGeometry(100, 200, 50, 50);
    panel.show();
    Recorder button(log, "button", &panel);
    button.setGeometry(10, 10, 20, 20);
    button.show();
    top.setFocusPolicy(QWidget::StrongFocus);
    qApp->setMainWidget(&top);
    top.showMaximized();
    log.clear();

    offscreen::key(Qt::Key_Space);
    offscreen::press(115, 215); // inside the button
    offscreen::release(5, 5);   // goes where the press went
    offscreen::press(105, 205); // the panel, outside the button
    offscreen::release(105, 205);
    offscreen::release(5, 5); // no press before it: the widget under the point
    EXPECT_EQ(log, (Log{"top key 32", "button press 5,5", "button release -105,-205", "panel press 5,5",
                        "panel release 5,5", "top release 5,5"}));

    log.clear();
    offscreen::hideMain();
    offscreen::key(Qt::Key_Space);
    offscreen::press(115, 215);
    offscreen::release(115, 215);
    EXPECT_EQ(log, (Log{"top hide", "panel hide", "button hide"}));
}

TEST_F(Widgets, CloseHidesTheWindow)
{
    Window w(log);
    qApp->setMainWidget(&w);
    w.showMaximized();
    log.clear();
    offscreen::closeMain();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(log, (Log{"view hide"}));
}

} // namespace
