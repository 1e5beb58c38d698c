// The viewer's policy shared by every host (what keys, buttons, presses and window changes do before
// the game sees them) and the overlays it presents, through the offscreen host.
#include "game_fixture.h"
#include "gamewidget.h"
#include "host.h"
#include "korvane_run.h"
#include "overlay.h"
#include "presenter.h"
#include "qapplication.h"
#include "qpainter.h"
#include "qwidget.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using viewer::PadButton;

// A main window that shows a picture of its own and writes down every key and press it gets.
class Window : public QWidget {
public:
    Window(int w, int h) : picture(w, h)
    {
        std::mt19937 random(w * 31 + h);
        uint32_t* p = picture.bits();
        for (int i = 0; i < w * h; ++i)
            p[i] = 0xff000000u | (random() & 0xffffffu);
        setFocusPolicy(StrongFocus);
        qApp->setMainWidget(this);
        setGeometry(0, 0, w, h);
        show();
    }
    ~Window() override { qApp->host()->viewer().reset(); }
    std::string log;
    QPixmap picture;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawPixmap(0, 0, picture);
    }
    void keyPressEvent(QKeyEvent* e) override { note('+', e->key()); }
    void keyReleaseEvent(QKeyEvent* e) override { note('-', e->key()); }
    void mousePressEvent(QMouseEvent*) override { log += "p "; }
    void mouseReleaseEvent(QMouseEvent*) override { log += "r "; }

private:
    void note(char sign, int code)
    {
        std::ostringstream out;
        out << sign << std::hex << code << ' ';
        log += out.str();
    }
};

struct Step {
    enum Kind {
        KeyDown,
        KeyRepeat,
        KeyUp,
        ButtonDown,
        ButtonUp,
        Stick,
        Press,
        Release,
        FocusLost,
        Hide,
        Show,
        Replay
    };
    Kind kind;
    int code = 0;
};

std::vector<Step> tap(int code)
{
    return {{Step::KeyDown, code}, {Step::KeyUp, code}};
}

std::vector<Step> push(PadButton button)
{
    return {{Step::ButtonDown, static_cast<int>(button)}, {Step::ButtonUp, static_cast<int>(button)}};
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Step> one(Step::Kind kind, int code = 0)
{
    return {{kind, code}};
}

void play(viewer::Viewer& v, const Step& s)
{
    switch (s.kind) {
    case Step::KeyDown:
    case Step::KeyRepeat:
    case Step::KeyUp:
        v.key(s.code, s.kind != Step::KeyUp, s.kind == Step::KeyRepeat);
        break;
    case Step::ButtonDown:
    case Step::ButtonUp:
        v.button(static_cast<PadButton>(s.code), s.kind == Step::ButtonDown);
        break;
    case Step::Stick:
        v.stick(0, 0, s.code);
        break;
    case Step::Press:
    case Step::Release:
        v.pointer(QPoint(3, 4), s.kind == Step::Press);
        break;
    case Step::FocusLost:
        v.focusLost();
        break;
    case Step::Hide:
    case Step::Show:
        v.setHidden(s.kind == Step::Hide);
        break;
    case Step::Replay:
        v.startReplay();
        break;
    }
}

struct Case {
    const char* what;
    int rotation;
    std::vector<Step> steps;
    std::string reached; // what the game got: +code / -code for keys, p / r for presses
    bool still;          // the game stands still (paused, or under an overlay)
    bool replaying;
};

TEST(ViewerPolicy, KeysButtonsPressesAndWindowChangesAsTheViewerMeetsThem)
{
    using Qt::Key_Escape, Qt::Key_Left, Qt::Key_P, Qt::Key_Space;
    // Escape's quitting from a pause ends the run, so the real program's test below shows it.
    const Case cases[] = {
        {"P pauses, and the game never sees it", 90, tap(Key_P), "", true, false},
        {"Pause pauses; the Space that resumes is not the game's, the next one is", 90,
         tap(Qt::Key_Pause) + tap(Key_Space) + tap(Key_Space), "+20 -20 ", false, false},
        {"modifiers leave a pause as it is", 90, tap(Key_P) + tap(Qt::Key_Shift) + tap(Qt::Key_Alt), "", true,
         false},
        {"a held resuming key's repeats and release stay unseen", 90,
         tap(Key_P) + one(Step::KeyDown, Key_Space) + one(Step::KeyRepeat, Key_Space) +
             one(Step::KeyUp, Key_Space),
         "", false, false},
        {"an unknown key resumes too", 90, tap(Key_P) + tap(Qt::Key_unknown), "", false, false},
        {"the pad's X pauses, A resumes, Y is M", 90,
         push(PadButton::X) + push(PadButton::A) + push(PadButton::Y), "+4d -4d ", false, false},
        {"the pad's Back is Tab, which opens the best games", 90, push(PadButton::Back), "+1001 -1001 ",
         false, false},
        {"the pad's Back quits from a pause instead of resuming: the window closes", 90,
         push(PadButton::X) + push(PadButton::Back), "", true, false},
        {"the lost focus pauses; a press resumes and neither it nor its release is the game's", 90,
         one(Step::FocusLost) + one(Step::Press) + one(Step::Release) + one(Step::Press), "p ", false, false},
        {"hidden pauses, and shown again it waits for a key", 90, one(Step::Hide) + one(Step::Show), "", true,
         false},
        {"the stick does nothing to a paused game", 90,
         tap(Key_P) + one(Step::Stick, 30000) + one(Step::Stick, 0), "", true, false},
        {"the stick taps the turned arrow", 90, one(Step::Stick, 30000) + one(Step::Stick, 0), "+1015 -1015 ",
         false, false},
        {"arrows turn with the picture", 90, tap(Key_Left), "+1013 -1013 ", false, false},
        {"unturned, arrows pass as they are", 0, tap(Key_Left), "+1012 -1012 ", false, false},
        {"the first key hands a replay over, unseen by the game", 90,
         one(Step::Replay) + tap(Key_Left) + tap(Key_Left), "+1013 -1013 ", false, false},
        {"a modifier or the lost focus leaves a replay playing", 90,
         one(Step::Replay) + tap(Qt::Key_Control) + one(Step::FocusLost), "", false, true},
        {"a press hands a replay over too", 90, one(Step::Replay) + one(Step::Press) + one(Step::Release), "",
         false, false},
        {"F1 shows the card and any key closes it unseen, Escape too", 90,
         tap(Qt::Key_F1) + tap(Key_Escape) + tap(Key_Space), "+20 -20 ", false, false},
        {"P does not pause under the card", 90, tap(Qt::Key_F1) + tap(Key_P), "", false, false},
    };
    viewer::Viewer& v = qApp->host()->viewer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window window(8, 6);
        window.repaint();
        v.setRotation(c.rotation);
        for (const Step& s : c.steps)
            play(v, s);
        EXPECT_EQ(window.log, c.reached);
        EXPECT_EQ(!window.isShown(), c.still);
        EXPECT_EQ(v.replaying(), c.replaying);
        v.endReplay();
        v.setHidden(false);
    }
}

// What the viewer must see under an overlay, the slow obvious way: each game pixel's channels at
// three eighths, and the overlay's opaque pixels, centred, in place of it.
uint32_t expectedUnder(const QPixmap& frame, const QPixmap& overlay, int x, int y)
{
    const int ox = x - (frame.width() - overlay.width()) / 2,
              oy = y - (frame.height() - overlay.height()) / 2;
    if (ox >= 0 && oy >= 0 && ox < overlay.width() && oy < overlay.height() &&
        overlay.pixel(ox, oy) >> 24 == 255)
        return overlay.pixel(ox, oy);
    const uint32_t p = frame.pixel(x, y);
    return 0xff000000u | ((p >> 16 & 255) * 3 / 8) << 16 | ((p >> 8 & 255) * 3 / 8) << 8 | (p & 255) * 3 / 8;
}

// An overlay of the program's: a block of opaque pixels with a clear hole, its colour changing with
// every key it takes; Escape closes it from inside its own call.
class Block : public Overlay {
public:
    QPixmap draw(QSize) const override
    {
        QPixmap p(5, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                p.setPixel(x, y, x == 2 && y == 1 ? 0u : 0xff000000u | colour);
        return p;
    }
    void keyPressed(int code) override
    {
        keys.push_back(code);
        colour += 0x102030;
        if (code == Qt::Key_Escape)
            qApp->closeOverlay();
    }
    void pointerPressed(QPoint at) override { presses.push_back(at); }
    std::vector<int>& keys;
    std::vector<QPoint>& presses;
    uint32_t colour = 0x405060;
    Block(std::vector<int>& k, std::vector<QPoint>& p) : keys(k), presses(p) {}
};

TEST(ViewerOverlay, ShowsTheFrameDimmedUnderItTakesTheGamesInputAndClosesItselfToLetTheGameGoOn)
{
    viewer::Viewer& v = qApp->host()->viewer();
    v.setRotation(90);
    Window window(9, 7);
    window.repaint();
    std::vector<int> keys;
    std::vector<QPoint> presses;
    qApp->showOverlay(std::make_unique<Block>(keys, presses));
    ASSERT_NE(qApp->overlay(), nullptr);
    EXPECT_FALSE(window.isShown()) << "the game goes on under the overlay";

    auto expectPicture = [&](const char* when) {
        const viewer::Picture seen = v.picture();
        ASSERT_EQ(seen.width, 9);
        ASSERT_EQ(seen.height, 7);
        const QPixmap drawn = qApp->overlay()->draw(QSize(9, 7));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(seen.pixels[y * 9 + x], expectedUnder(window.picture, drawn, x, y))
                    << when << ": pixel " << x << "," << y;
    };
    expectPicture("opened");

    // Keys come as the game would get them (arrows turned, P and letters included); releases and the
    // viewer's own keys do not; each key redraws it.
    v.key(Qt::Key_Left, true, false);
    v.key(Qt::Key_Left, false, false);
    v.key(Qt::Key_P, true, false);
    v.key(Qt::Key_F1, true, false);
    v.key(Qt::Key_Left, true, true);
    qApp->host()->deliverPointer(QPoint(4, 5), true);
    qApp->host()->deliverPointer(QPoint(4, 5), false);
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Up, Qt::Key_P, Qt::Key_Up}));
    EXPECT_EQ(presses, (std::vector<QPoint>{QPoint(4, 5)}));
    expectPicture("after three keys");
    EXPECT_EQ(window.log, "");

    // The upright grab of what the viewer sees: the device's picture a quarter turn counter-clockwise.
    int w = 0, h = 0;
    const viewer::Picture seen = v.picture();
    const std::vector<uint32_t> turned = viewer::upright(seen, 90, w, h);
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 9);
    EXPECT_EQ(turned[0], seen.pixels[8]) << "the top left corner is the device's top right";
    EXPECT_EQ(turned[8 * 7 + 6], seen.pixels[6 * 9]) << "the bottom right corner is the device's bottom left";

    v.key(Qt::Key_Escape, true, false);
    EXPECT_EQ(qApp->overlay(), nullptr);
    EXPECT_TRUE(window.isShown());
    v.key(Qt::Key_Space, true, false);
    EXPECT_EQ(window.log, "+20 ") << "closed, the keys are the game's again";
    EXPECT_EQ(v.picture().pixels, window.surface()->bits()) << "and the viewer sees the game's own frame";
}

TEST(ViewerOverlay, TheRealProgramPausesUnderTheWordInItsGrabviewWhileItsGrabStaysTheGamesFrame)
{
    korvanerun::TempDir dir;
    const std::string script = "seed 7\nwait 2000\nkey Space\nwait 1500\ngrab before.png\n"
                               "grabview seen.png\nviewkey P\nwait 3000\ngrabview paused.png\n"
                               "viewkey Space\nwait 500\ngrab after.png\n";
    const std::string plain = "seed 7\nwait 2000\nkey Space\nwait 2000\ngrab after.png\n";
    korvanerun::Run run = korvanerun::runScript(dir.path(), script, {});
    ASSERT_EQ(run.status, 0) << run.errors;
    korvanerun::TempDir plainDir;
    korvanerun::Run plainRun = korvanerun::runScript(plainDir.path(), plain, {});
    ASSERT_EQ(plainRun.status, 0) << plainRun.errors;

    const QPixmap before = korvanerun::loadFrame(dir.path() / "before.png");
    const QPixmap seen = korvanerun::loadFrame(dir.path() / "seen.png");
    const QPixmap paused = korvanerun::loadFrame(dir.path() / "paused.png");
    ASSERT_EQ(before.width(), 240);
    ASSERT_EQ(seen.width(), 320) << "grabview shows the picture turned, as the desktop does";
    ASSERT_EQ(paused.width(), 320);
    int dimmedPixels = 0, wordPixels = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint32_t game = before.pixel(239 - y, x);
            ASSERT_EQ(seen.pixel(x, y), game) << x << "," << y;
            if (paused.pixel(x, y) == view::dimmed(game))
                ++dimmedPixels;
            else
                ++wordPixels;
        }
    }
    // Everything but the word is the frame dimmed; the word is there, and small.
    EXPECT_GT(wordPixels, 50);
    EXPECT_LT(wordPixels, 2000);
    EXPECT_GT(dimmedPixels, 300 * 230);
    // Three seconds paused are no time for the game: it goes on from the very tick it stopped at.
    const QPixmap after = korvanerun::loadFrame(dir.path() / "after.png");
    const QPixmap unpaused = korvanerun::loadFrame(plainDir.path() / "after.png");
    ASSERT_FALSE(after.isNull());
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ(after.pixel(x, y), unpaused.pixel(x, y)) << x << "," << y;

    // Escape from a pause quits: the script's later lines never play.
    korvanerun::TempDir quitDir;
    korvanerun::Run quit = korvanerun::runScript(
        quitDir.path(), "wait 500\nviewkey P\nviewkey Escape\nwait 500\ngrab late.png\n", {});
    EXPECT_EQ(quit.status, 0) << quit.errors;
    EXPECT_FALSE(std::filesystem::exists(quitDir.path() / "late.png"));
}

// The card's own closing: the key that closes it runs what the program asked for once, and reaches
// the game neither as a press nor as a release; a card put away otherwise (the run ends, the
// program's overlay replaces it) never counts as closed.
TEST(ViewerOverlay, TheCardTellsTheProgramOnlyWhenAKeyClosesIt)
{
    viewer::Viewer& v = qApp->host()->viewer();
    int closed = 0;
    {
        Window window(9, 7);
        v.showControlsCard([&] { ++closed; });
        EXPECT_FALSE(window.isShown()) << "the game goes on under the card";
        v.key(Qt::Key_Space, true, false);
        v.key(Qt::Key_Space, true, true);
        v.key(Qt::Key_Space, false, false);
        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(window.isShown());
        EXPECT_EQ(window.log, "");
        v.key(Qt::Key_Space, true, false);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(window.log, "+20 ");
    }
    {
        Window window(9, 7);
        v.showControlsCard([&] { ++closed; });
        v.reset();
        v.key(Qt::Key_Space, true, false);
    }
    {
        Window window(9, 7);
        std::vector<int> keys;
        std::vector<QPoint> presses;
        v.showControlsCard([&] { ++closed; });
        qApp->showOverlay(std::make_unique<Block>(keys, presses));
        qApp->closeOverlay();
        v.key(Qt::Key_Space, true, false);
    }
    EXPECT_EQ(closed, 1);
}

// The card names the controls of the host's kind. The keys' card names the arrow that fires and the
// one that bombs as the game takes them: toward the horizon fires, and which arrow that is follows
// both the picture's turn and the hand. A finger's card names no key at all, and reads the same in
// every turn and hand.
TEST(ViewerOverlay, TheCardNamesTheControlsOfItsKindInEitherTurnAndHand)
{
    using viewer::Controls;
    struct Case {
        Controls controls;
        int rotation;
        bool lefthanded;
        std::vector<std::string> named; // lines the card has
    } cases[] = {
        {Controls::Keys, 90, false, {"LEFT RIGHT  MOVE", "UP SPACE  FIRE", "DOWN  BOMB", "ANY KEY TO PLAY"}},
        {Controls::Keys, 90, true, {"LEFT RIGHT  MOVE", "DOWN SPACE  FIRE", "UP  BOMB", "ANY KEY TO PLAY"}},
        {Controls::Keys, 0, false, {"UP DOWN  MOVE", "RIGHT SPACE  FIRE", "LEFT  BOMB", "ANY KEY TO PLAY"}},
        {Controls::Keys, 0, true, {"UP DOWN  MOVE", "LEFT SPACE  FIRE", "RIGHT  BOMB", "ANY KEY TO PLAY"}},
        {Controls::Touch,
         90,
         false,
         {"TAP BESIDE THE SHIP  MOVE", "TAP THE UPPER HALF  FIRE", "TAP TO PLAY"}},
        {Controls::Touch, 0, true, {"TAP BESIDE THE SHIP  MOVE", "TAP THE UPPER HALF  FIRE", "TAP TO PLAY"}},
    };
    for (const Case& c : cases) {
        const bool touch = c.controls == Controls::Touch;
        SCOPED_TRACE(std::string(touch ? "touch " : "keys ") + std::to_string(c.rotation) +
                     (c.lefthanded ? " left" : " right"));
        const std::vector<std::string> lines =
            viewer::controlsCardLines(c.controls, c.rotation, c.lefthanded);
        EXPECT_EQ(lines.front(), "CONTROLS");
        for (const std::string& line : c.named)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        // Not one key on a finger's card.
        if (!touch)
            continue;
        for (const std::string& line : lines) {
            for (const char* key : {"KEY", "SPACE", "F11", "LEFT", "RIGHT", "DOWN"})
                EXPECT_EQ(line.find(key), std::string::npos) << line;
            for (const char* key : {"P ", "M ", "UP "})
                EXPECT_FALSE(line.starts_with(key)) << line;
        }
        EXPECT_EQ(lines, viewer::controlsCardLines(Controls::Touch, 90, false));
    }
}

// A finger as the player's first input, on a card that names the keys, turns it to a finger's
// card: that press and its release reach nothing, and the next press closes the card as any does.
// A finger after a key, or the mouse, closes the keys' card at once.
TEST(ViewerOverlay, AFingerFirstTurnsTheKeysCardToAFingersAndTheNextPressClosesIt)
{
    using viewer::Controls;
    viewer::Viewer& v = qApp->host()->viewer();
    int closed = 0;
    {
        Window window(9, 7);
        v.showControlsCard([&] { ++closed; });
        ASSERT_EQ(v.cardControls(), Controls::Keys);
        v.pointer(QPoint(3, 3), true, true);
        EXPECT_EQ(v.cardControls(), Controls::Touch);
        EXPECT_FALSE(window.isShown()) << "the card stays up";
        v.pointer(QPoint(3, 3), false, true);
        EXPECT_EQ(closed, 0);
        v.pointer(QPoint(3, 3), true, true);
        v.pointer(QPoint(3, 3), false, true);
        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(window.isShown());
        EXPECT_EQ(window.log, "") << "neither finger reached the game";
    }
    for (bool keyFirst : {true, false}) {
        SCOPED_TRACE(keyFirst ? "a key first" : "the mouse first");
        Window window(9, 7);
        if (keyFirst)
            v.key(Qt::Key_Shift, true, false);
        v.showControlsCard([&] { ++closed; });
        v.pointer(QPoint(3, 3), true, keyFirst);
        EXPECT_EQ(v.cardControls(), Controls::Keys);
        EXPECT_TRUE(window.isShown());
    }
    EXPECT_EQ(closed, 3);
    {
        // A host played by finger first shows a finger's card by itself; F1's names the keys.
        Window window(9, 7);
        v.setTouchFirst(true);
        v.showControlsCard();
        EXPECT_EQ(v.cardControls(), Controls::Touch);
        v.key(Qt::Key_Space, true, false);
        v.key(Qt::Key_Space, false, false);
        v.key(Qt::Key_F1, true, false);
        v.setTouchFirst(false);
        EXPECT_EQ(v.cardControls(), Controls::Keys);
        EXPECT_FALSE(window.isShown());
    }
}

// Whether `device`, a picture in the device's orientation, shows `text` somewhere as the game's own
// text routine draws it in the game's hand: every pixel that routine lights, lit the same.
bool showsTextTurnedAsTheGames(const GameWidget& game, const QPixmap& device, const std::string& text)
{
    QPixmap reference(device.width(), device.height());
    std::fill(reference.bits(), reference.bits() + static_cast<size_t>(device.width()) * device.height(), 0u);
    {
        QPainter p(&reference);
        game.drawPixmapText(p, 100, 100, 100, text.c_str());
    }
    const QRect box = reference.opaqueArea();
    struct Lit {
        int x, y;
        uint32_t colour;
    };
    std::vector<Lit> lit;
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            if (reference.pixel(x, y) >> 24 != 0)
                lit.push_back({x - box.x, y - box.y, reference.pixel(x, y) | 0xff000000u});
        }
    }
    for (int top = 0; top + box.h <= device.height(); ++top) {
        for (int left = 0; left + box.w <= device.width(); ++left) {
            if (std::all_of(lit.begin(), lit.end(), [&](const Lit& l) {
                    return (device.pixel(left + l.x, top + l.y) | 0xff000000u) == l.colour;
                }))
                return !lit.empty();
        }
    }
    return false;
}

// A grabview turned back to the device's orientation: the upright picture turned a quarter turn
// clockwise when the window turns it.
QPixmap deviceView(const QPixmap& seen, int rotation)
{
    if (rotation != 90)
        return seen;
    QPixmap device(seen.height(), seen.width());
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x)
            device.setPixel(x, y, seen.pixel(y, device.width() - 1 - x));
    return device;
}

// Every overlay lies over the game's frame and reads the way the game's own text does, in either
// turn and hand: upright in the turned window of the right hand, and turned with the game's text for
// a player who holds the device the other way round or sideways. The card and the pause word alike.
TEST(ViewerOverlay, TheRealProgramsOverlaysReadTheWayTheGamesTextDoesInEitherTurnAndHand)
{
    // The game's font, for what its text routine draws.
    const std::unique_ptr<GameWidget> game = testgame::makeGameWidget();
    for (int rotation : {90, 0}) {
        for (bool lefthand : {false, true}) {
            SCOPED_TRACE(std::to_string(rotation) + (lefthand ? " left" : " right"));
            korvanerun::TempDir dir;
            std::filesystem::create_directories(dir.path() / "config");
            if (lefthand)
                korvanerun::writeFile(dir.path() / "config" / "Korvane.conf", "[Settings]\nLefthand = 1\n");
            const korvanerun::Run run = korvanerun::runScript(
                dir.path(),
                "wait 100\nviewkey F1\ngrabview card.png\nviewkey Space\nviewkey P\ngrabview paused.png\n",
                {{"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                 {"LANGUAGE", ""},
                 {"LC_ALL", ""},
                 {"LC_MESSAGES", ""},
                 {"LANG", "C"}},
                {"-rotate", std::to_string(rotation)});
            ASSERT_EQ(run.status, 0) << run.errors;
            const QPixmap card = deviceView(korvanerun::loadFrame(dir.path() / "card.png"), rotation);
            const QPixmap paused = deviceView(korvanerun::loadFrame(dir.path() / "paused.png"), rotation);
            ASSERT_EQ(card.width(), 240);
            ASSERT_EQ(paused.width(), 240);
            game->lefthand = lefthand;
            EXPECT_TRUE(showsTextTurnedAsTheGames(*game, card, "CONTROLS"));
            EXPECT_TRUE(showsTextTurnedAsTheGames(*game, paused, "PAUSED"));
            // Turned for the other hand, the same words are nowhere.
            game->lefthand = !lefthand;
            EXPECT_FALSE(showsTextTurnedAsTheGames(*game, card, "CONTROLS"));
            EXPECT_FALSE(showsTextTurnedAsTheGames(*game, paused, "PAUSED"));
        }
    }
}

// The real program's card sits on a panel of its own: inside its grey rim nothing of the frame under
// it shows, so its lines read the same over the bright title as over the play field. On a large
// screen the panel is shown larger, by a whole factor, still in the middle.
TEST(ViewerOverlay, TheRealProgramsCardHidesTheFrameUnderItsPanelAndGrowsWithTheScreen)
{
    int smallWidth = 0;
    for (const char* size : {"240x320", "960x1280"}) {
        SCOPED_TRACE(size);
        korvanerun::TempDir dir;
        korvanerun::Run run = korvanerun::runScript(
            dir.path(), "seed 3\nwait 100\ngrab title.png\nviewkey F1\ngrabview card.png\n", {},
            {"-rotate", "0", "-size", size});
        ASSERT_EQ(run.status, 0) << run.errors;
        const QPixmap title = korvanerun::loadFrame(dir.path() / "title.png");
        const QPixmap card = korvanerun::loadFrame(dir.path() / "card.png");
        ASSERT_EQ(card.width(), title.width());
        ASSERT_EQ(card.height(), title.height());
        constexpr uint32_t rim = 0xff707070u;
        int left = card.width(), right = -1, top = card.height(), bottom = -1;
        for (int y = 0; y < card.height(); ++y) {
            for (int x = 0; x < card.width(); ++x) {
                if ((card.pixel(x, y) | 0xff000000u) != rim)
                    continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        ASSERT_GT(right - left, 40) << "no panel";
        ASSERT_GT(bottom - top, 40) << "no panel";
        int frameShows = 0, lit = 0, black = 0;
        for (int y = top + 1; y < bottom; ++y) {
            for (int x = left + 1; x < right; ++x) {
                const uint32_t seen = card.pixel(x, y) | 0xff000000u;
                const uint32_t under = view::dimmed(title.pixel(x, y) | 0xff000000u);
                frameShows += seen == under && under != 0xff000000u;
                black += seen == 0xff000000u;
                lit += seen != 0xff000000u;
            }
        }
        EXPECT_EQ(frameShows, 0);
        EXPECT_GT(lit, 200) << "no lines on the panel";
        EXPECT_GT(black, lit);
        // Outside it, the frame dimmed as under any overlay.
        EXPECT_EQ(card.pixel(0, 0) | 0xff000000u, view::dimmed(title.pixel(0, 0) | 0xff000000u));
        const int width = right - left + 1;
        if (smallWidth == 0) {
            smallWidth = width;
        } else {
            EXPECT_GE(width, 3 * smallWidth) << "the card stays the size it has on a small screen";
            EXPECT_LE(std::abs(left + right + 1 - card.width()), width / smallWidth);
            EXPECT_LE(width, card.width() * 3 / 4);
        }
    }
}
} // namespace
