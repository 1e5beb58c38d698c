#pragma once

// What the viewer's keys, buttons and window changes mean before the game sees them, and what the
// viewer sees: the game's frame, or that frame dimmed under an overlay. One place decides this for
// every host; a host only turns its own events (a key, a button, the focus lost, the window hidden)
// into calls of this class, as it turns input into Host::deliverKey.

#include "overlay.h"
#include "qnamespace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Host;

namespace viewer {

// A game controller's buttons, by where they sit on the standard layout.
enum class PadButton { A, B, X, Y, Back, Start, Up, Down, Left, Right };
// The viewer's key that a button stands for, 0 for none: X pauses as P does, Y switches the sound as
// M does and Back opens the best games as Tab does, so that a controller in the hand needs no
// keyboard. From a pause, Back quits instead (Viewer::button).
int padKey(PadButton button);

// Keys that only the viewer's policy uses: they never reach the game.
bool isModifierKey(int code);
bool isViewerOnlyKey(int code);

// What the controls card names: a keyboard's keys, or what a finger does on a touch screen.
enum class Controls { Keys, Touch };

// What the viewer sees, in the device's orientation; no pixels when there is nothing to show.
struct Picture {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

class Viewer {
public:
    explicit Viewer(Host& host);
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    // The host shows the device's picture turned by `rotation` (0 or 90); arrows the viewer presses
    // turn back by it.
    void setRotation(int rotation) { rotation_ = rotation; }
    int rotation() const { return rotation_; }

    // A key of the viewer's keyboard, as the key is marked (Qt's codes; Key_unknown for any other
    // key). While a replay plays or the game is paused, a press other than a modifier hands the game
    // over or resumes (Escape quits from a pause), and neither it nor its release reaches the game.
    void key(int code, bool down, bool autoRepeat);
    void button(PadButton button, bool down);
    // A controller's stick: `axis` 0 across, 1 up and down, `value` from -32768 to 32767. Crossing
    // the dead zone is one press of the arrow that way.
    void stick(int pad, int axis, int value);
    // The stylus at a pixel of the game's screen, `finger` when a finger on a touch screen is it.
    // While a replay plays or the game is paused a press does what a key does, and neither it nor
    // its release reaches the game. A finger that is the player's first input, on a card that names
    // the keys, turns the card to what a finger does instead of closing it.
    void pointer(QPoint screen, bool down, bool finger = false);

    // The game pauses: it stands still under its dimmed frame and the word until a key. P, Pause and
    // the controller's X do this, and so does the window losing the focus, for a player who has gone
    // elsewhere. Nothing happens while the game already stands still or a replay plays.
    void pause();
    void focusLost() { pause(); }
    // The window minimised or the page hidden, and back: the game pauses, and coming back shows the
    // paused frame until a key, as after a pause. A replay playing is only hidden meanwhile.
    void setHidden(bool hidden);
    bool paused() const { return shown_ == Shown::Pause; }

    // A replay plays in the window until the viewer presses something; the host then hands the game
    // over (Host::replayHandedOver) or ends the replay itself with endReplay().
    void startReplay() { replaying_ = true; }
    void endReplay() { replaying_ = false; }
    bool replaying() const { return replaying_; }

    // The program's overlays (see QApplication::showOverlay). While one shows, the game stands still,
    // the keys and presses that would reach the game reach it instead, and the viewer's own keys keep
    // their meaning (F11); closing it lets the game go on.
    void open(std::unique_ptr<Overlay> overlay);
    void close();
    void redraw();
    Overlay* programOverlay() const { return shown_ == Shown::Program ? overlay_.get() : nullptr; }
    // Input on its way to the game (Host::deliverKey, Host::deliverPointer) is the program overlay's
    // while one shows: true when it took it.
    bool overlayKey(int code, bool down);
    bool overlayPointer(QPoint at, bool down);
    // The controls card, which F1 shows and the program shows at a first start: the viewer's keys
    // (or, on a host played by finger first, what a finger does), until any key or press closes it.
    // `closed` runs once a key or a press has closed it; a run that ends under it drops it uncalled.
    void showControlsCard(std::function<void()> closed = {});
    // A host whose viewer's keys are not the device's own (a window's keyboard, a page's) says so:
    // the program then shows the card by itself to a player who has never closed it.
    void setIntroducesKeys(bool introduces) { introducesKeys_ = introduces; }
    bool introducesKeys() const { return introducesKeys_; }
    // A host played by finger first (a page whose main pointer is a finger) says so: the card the
    // program shows by itself names what a finger does. F1's card names the keys, as a key opened it.
    void setTouchFirst(bool touch) { touchFirst_ = touch; }
    // What the card showing now names.
    Controls cardControls() const { return cardControls_; }

    // What the host presents: the frame under the overlay when one shows, else the game's.
    Picture picture();
    // A run ends: its overlay goes, and the next run starts with nothing shown over it.
    void reset();

private:
    enum class Shown { Nothing, Pause, Card, Program };
    // Puts `overlay` up over the game's frame as it is now, and stands the game still.
    void show(Shown kind, std::unique_ptr<Overlay> overlay);
    // Takes the overlay down; the game goes on unless it is hidden (then it stays paused).
    void takeDown();
    // A press of the viewer's while a replay plays or the viewer's own overlay shows.
    void interrupt(int code);
    void openCard(Controls controls, std::function<void()> closed);
    bool gameShown() const;

    Host& host_;
    int rotation_ = 0;
    bool replaying_ = false;
    bool hidden_ = false;
    bool hidReplay_ = false; // the game was hidden with the window during a replay
    bool introducesKeys_ = false;
    bool touchFirst_ = false;
    bool handled_ = false; // the player has pressed something in this run
    Controls cardControls_ = Controls::Keys;
    std::function<void()> cardClosed_;
    int swallowed_ = 0;           // a key that resumed or took over: its repeats and release stay unseen
    bool swallowRelease_ = false; // the same for the stylus
    static constexpr int maxPads = 4;
    int stickHeld_[maxPads][2] = {};

    Shown shown_ = Shown::Nothing;
    std::unique_ptr<Overlay> overlay_;
    // An overlay closed while one of its own calls runs lives until the call returns.
    std::unique_ptr<Overlay> closing_;
    std::vector<uint32_t> frame_; // the game's frame as the overlay opened
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    bool stale_ = true; // the overlay's picture is to be drawn again
    std::vector<uint32_t> composed_;
};

// The lines of the controls card, untranslated. The keys' follow the picture's turn, `rotation`,
// and the hand in force; a finger's are the same in every turn and hand, since the places they name
// lie on the picture, which turns with the card.
std::vector<std::string> controlsCardLines(Controls controls, int rotation, bool lefthanded);

// A picture as the viewer sees it (turned by `rotation`), for a grab of what the window shows.
std::vector<uint32_t> upright(const Picture& picture, int rotation, int& width, int& height);

} // namespace viewer
