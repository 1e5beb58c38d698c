#include "viewer.h"

#include "host.h"
#include "presenter.h"
#include "qapplication.h"
#include "qwidget.h"
#include "view.h"

#include <algorithm>
#include <utility>

namespace viewer {

namespace {

// A card of several lines sits on a panel of its own, black with a grey rim as the program's other
// cards are, so that it reads as well over the bright title as over the dimmed play field.
constexpr uint32_t panelColour = 0xff000000u;
constexpr uint32_t rimColour = 0xff707070u;
constexpr int panelMargin = 8;

// Lays the panel under the lines of `text`: the box round every pixel they cover, `panelMargin`
// wider on each side and cut at the picture's edge, filled where the lines leave it clear. Returns
// the panel's box, empty when there are no lines.
QRect underlayPanel(QPixmap& text)
{
    const int w = text.width(), h = text.height();
    const QRect lines = text.opaqueArea();
    if (lines.w == 0)
        return QRect();
    const int left = std::max(lines.x - panelMargin, 0);
    const int top = std::max(lines.y - panelMargin, 0);
    const int right = std::min(lines.x + lines.w - 1 + panelMargin, w - 1);
    const int bottom = std::min(lines.y + lines.h - 1 + panelMargin, h - 1);
    uint32_t* px = text.bits();
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            uint32_t& p = px[static_cast<size_t>(y) * w + x];
            const bool edge = x == left || x == right || y == top || y == bottom;
            if (edge)
                p = rimColour;
            else if (p >> 24 == 0)
                p = panelColour;
        }
    }
    return QRect(left, top, right - left + 1, bottom - top + 1);
}

// On a large screen the game's font is a speck: the panel is shown larger, and centred.
QPixmap enlargedPanel(const QPixmap& text, QRect box)
{
    const int w = text.width(), h = text.height();
    const int scale = overlayScale(QSize(w, h), QSize(box.w, box.h));
    if (scale == 1)
        return text;
    QPixmap out(w, h);
    uint32_t* px = out.bits();
    std::fill(px, px + static_cast<size_t>(w) * h, 0u);
    const int left = (w - box.w * scale) / 2, top = (h - box.h * scale) / 2;
    for (int y = 0; y < box.h * scale; ++y) {
        const uint32_t* from = text.bits() + static_cast<size_t>(box.y + y / scale) * w + box.x;
        uint32_t* to = px + static_cast<size_t>(top + y) * w + left;
        for (int x = 0; x < box.w * scale; ++x)
            to[x] = from[x / scale];
    }
    return out;
}

// The viewer's own overlays: lines of text in the program's font, on a panel when asked.
class TextOverlay : public Overlay {
public:
    explicit TextOverlay(std::vector<std::string> lines, bool panel = false)
        : lines_(std::move(lines)), panel_(panel)
    {}
    QPixmap draw(QSize screen) const override
    {
        QPixmap text = qApp->overlayText(screen, lines_);
        if (!panel_ || text.isNull())
            return text;
        const QRect box = underlayPanel(text);
        return box.w > 0 ? enlargedPanel(text, box) : text;
    }

private:
    std::vector<std::string> lines_;
    bool panel_;
};

const char* const pauseWord = "PAUSED";

// The viewer's texts in the player's language; a blank line stays blank.
std::string translated(const std::string& line)
{
    return line.empty() || !qApp ? line : qApp->translate("Viewer", line.c_str()).bytes();
}

std::unique_ptr<Overlay> controlsCard(Controls controls, int rotation, bool lefthanded)
{
    std::vector<std::string> lines = controlsCardLines(controls, rotation, lefthanded);
    std::transform(lines.begin(), lines.end(), lines.begin(), translated);
    return std::make_unique<TextOverlay>(std::move(lines), true);
}

const char* fireLine(int arrow)
{
    switch (arrow) {
    case Qt::Key_Left:
        return "LEFT SPACE  FIRE";
    case Qt::Key_Right:
        return "RIGHT SPACE  FIRE";
    case Qt::Key_Up:
        return "UP SPACE  FIRE";
    default:
        return "DOWN SPACE  FIRE";
    }
}

const char* bombLine(int arrow)
{
    switch (arrow) {
    case Qt::Key_Left:
        return "LEFT  BOMB";
    case Qt::Key_Right:
        return "RIGHT  BOMB";
    case Qt::Key_Up:
        return "UP  BOMB";
    default:
        return "DOWN  BOMB";
    }
}

// The viewer's arrow that reaches the device as `deviceKey` under `rotation`.
int arrowOf(int deviceKey, int rotation)
{
    for (int arrow : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
        if (view::deviceKey(arrow, rotation) == deviceKey)
            return arrow;
    }
    return Qt::Key_Up;
}

} // namespace

// Turned a quarter turn, the picture's horizon lies at the top and the ship moves across it with
// Left and Right; unturned, it moves with Up and Down. Of the device's other two arrows, the one
// toward the horizon fires and the other bombs: Right fires in the right hand, Left in the left, as
// the flipped picture puts the horizon on the other side. The card names each by the keyboard's arrow,
// as a whole line, so that a translation has the line to itself.
//
// A finger is the stylus: a tap makes the ship jump one beam toward it, a tap in the half toward the
// horizon (the card's upper half, as the card reads the way the game's text does) fires as well, and
// a finger held down goes on firing. A hidden page pauses, and a tap resumes. Nothing drops a bomb.
std::vector<std::string> controlsCardLines(Controls controls, int rotation, bool lefthanded)
{
    if (controls == Controls::Touch)
        return {"CONTROLS",
                "",
                "TAP BESIDE THE SHIP  MOVE",
                "TAP THE UPPER HALF  FIRE",
                "HOLD  KEEP FIRING",
                "LEAVE THE PAGE  PAUSE",
                "",
                "TAP TO PLAY"};
    const bool turned = rotation == 90;
    const int fire = arrowOf(lefthanded ? Qt::Key_Left : Qt::Key_Right, rotation);
    const int bomb = arrowOf(lefthanded ? Qt::Key_Right : Qt::Key_Left, rotation);
    return {"CONTROLS",
            "",
            turned ? "LEFT RIGHT  MOVE" : "UP DOWN  MOVE",
            fireLine(fire),
            bombLine(bomb),
            "P  PAUSE",
            "M  SOUND",
            "F11  FULL SCREEN",
            "",
            "ANY KEY TO PLAY"};
}

int padKey(PadButton button)
{
    switch (button) {
    case PadButton::A:
        return Qt::Key_Space;
    case PadButton::B:
        return 0;
    case PadButton::X:
        return Qt::Key_P;
    case PadButton::Y:
        return Qt::Key_M;
    case PadButton::Back:
        return Qt::Key_Tab;
    case PadButton::Start:
        return Qt::Key_Enter;
    case PadButton::Up:
        return Qt::Key_Up;
    case PadButton::Down:
        return Qt::Key_Down;
    case PadButton::Left:
        return Qt::Key_Left;
    case PadButton::Right:
        return Qt::Key_Right;
    }
    return 0;
}

// Shift, Control, Alt and the system keys are held for other things (switching windows among them),
// so they neither resume a paused game nor take over a replay.
bool isModifierKey(int code)
{
    return code >= Qt::Key_Shift && code <= Qt::Key_Alt;
}

bool isViewerOnlyKey(int code)
{
    return code == 0 || isModifierKey(code) || code == Qt::Key_unknown || code == Qt::Key_P ||
           code == Qt::Key_Pause || code == Qt::Key_F1 || code == Qt::Key_F11;
}

Viewer::Viewer(Host& host) : host_(host) {}

Viewer::~Viewer() = default;

bool Viewer::gameShown() const
{
    QWidget* main = qApp ? qApp->mainWidget() : nullptr;
    return main && main->isShown();
}

void Viewer::key(int code, bool down, bool autoRepeat)
{
    handled_ = handled_ || down;
    if (code == Qt::Key_F11) {
        if (down && !autoRepeat)
            host_.toggleFullScreen();
        return;
    }
    if (swallowed_ != 0 && code == swallowed_ && (!down || autoRepeat)) {
        if (!down)
            swallowed_ = 0;
        return;
    }
    if (replaying_ || shown_ == Shown::Pause || shown_ == Shown::Card) {
        if (down && !autoRepeat && !isModifierKey(code))
            interrupt(code);
        return;
    }
    if (shown_ == Shown::Nothing && down && !autoRepeat) {
        if (code == Qt::Key_P || code == Qt::Key_Pause)
            pause();
        else if (code == Qt::Key_F1)
            openCard(Controls::Keys, {});
    }
    // With the program's overlay up, P and the other letters are the overlay's to type.
    const bool forOverlay = shown_ == Shown::Program && code == Qt::Key_P;
    if (isViewerOnlyKey(code) && !forOverlay)
        return;
    host_.deliverKey(view::deviceKey(code, rotation_), down, autoRepeat);
}

void Viewer::interrupt(int code)
{
    swallowed_ = code;
    if (replaying_) {
        replaying_ = false;
        host_.replayHandedOver();
    } else if (shown_ == Shown::Pause && code == Qt::Key_Escape) {
        host_.closeMain();
    } else {
        const bool card = shown_ == Shown::Card;
        takeDown();
        if (card && cardClosed_)
            std::exchange(cardClosed_, nullptr)();
    }
}

void Viewer::button(PadButton button, bool down)
{
    int code = padKey(button);
    // Back opens the best games as Tab does, but from a pause it quits as Escape does, so that a
    // player with only the controller in hand can leave: X, then Back.
    if (button == PadButton::Back && shown_ == Shown::Pause && !replaying_)
        code = Qt::Key_Escape;
    if (code)
        key(code, down, false);
}

void Viewer::stick(int pad, int axis, int value)
{
    if (pad < 0 || pad >= maxPads || axis < 0 || axis > 1)
        return;
    const int direction = view::stickPress(value, stickHeld_[pad][axis]);
    handled_ = handled_ || direction != 0;
    if (direction == 0 || replaying_ || shown_ == Shown::Pause || shown_ == Shown::Card)
        return;
    const int code = axis == 0 ? (direction < 0 ? Qt::Key_Left : Qt::Key_Right)
                               : (direction < 0 ? Qt::Key_Up : Qt::Key_Down);
    host_.tapKey(view::deviceKey(code, rotation_));
}

void Viewer::pointer(QPoint screen, bool down, bool finger)
{
    if (!down && swallowRelease_) {
        swallowRelease_ = false;
        return;
    }
    const bool first = down && !handled_;
    handled_ = handled_ || down;
    // A player who reaches for the screen before any key plays by finger: the card says what a
    // finger does, and the next press closes it.
    if (first && finger && shown_ == Shown::Card && cardControls_ == Controls::Keys) {
        swallowRelease_ = true;
        cardControls_ = Controls::Touch;
        overlay_ = controlsCard(Controls::Touch, rotation_, qApp->lefthanded());
        redraw();
        return;
    }
    if (replaying_ || shown_ == Shown::Pause || shown_ == Shown::Card) {
        if (down) {
            swallowRelease_ = true;
            interrupt(0);
        }
        return;
    }
    host_.deliverPointer(screen, down);
}

void Viewer::pause()
{
    if (replaying_ || shown_ != Shown::Nothing || !gameShown())
        return;
    show(Shown::Pause, std::make_unique<TextOverlay>(std::vector<std::string>{translated(pauseWord)}));
}

void Viewer::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    if (hidden) {
        if (replaying_ && gameShown()) {
            hidReplay_ = true;
            host_.hideMain();
        } else {
            pause();
        }
    } else if (hidReplay_) {
        hidReplay_ = false;
        host_.showMain();
    }
    if (QWidget* main = qApp ? qApp->mainWidget() : nullptr)
        host_.screenChanged(main);
}

void Viewer::showControlsCard(std::function<void()> closed)
{
    openCard(touchFirst_ ? Controls::Touch : Controls::Keys, std::move(closed));
}

void Viewer::openCard(Controls controls, std::function<void()> closed)
{
    if (replaying_ || shown_ != Shown::Nothing || !gameShown())
        return;
    cardClosed_ = std::move(closed);
    cardControls_ = controls;
    show(Shown::Card, controlsCard(controls, rotation_, qApp->lefthanded()));
}

void Viewer::open(std::unique_ptr<Overlay> overlay)
{
    if (!overlay)
        return;
    if (shown_ == Shown::Nothing) {
        show(Shown::Program, std::move(overlay));
        return;
    }
    // Over the viewer's own overlay or another of the program's: the game already stands still and
    // the frame under it stays the one it stopped at. A card put away so was never closed by a key.
    cardClosed_ = nullptr;
    closing_ = std::move(overlay_);
    overlay_ = std::move(overlay);
    shown_ = Shown::Program;
    redraw();
}

void Viewer::close()
{
    if (shown_ == Shown::Program)
        takeDown();
}

void Viewer::redraw()
{
    stale_ = true;
    if (QWidget* main = qApp ? qApp->mainWidget() : nullptr)
        host_.screenChanged(main);
}

bool Viewer::overlayKey(int code, bool down)
{
    if (shown_ != Shown::Program)
        return false;
    if (down) {
        overlay_->keyPressed(code);
        closing_.reset();
        redraw();
    }
    return true;
}

bool Viewer::overlayPointer(QPoint at, bool down)
{
    if (shown_ != Shown::Program)
        return false;
    if (down) {
        overlay_->pointerPressed(at);
        closing_.reset();
        redraw();
    }
    return true;
}

void Viewer::show(Shown kind, std::unique_ptr<Overlay> overlay)
{
    host_.drawHeldBackPaints();
    QWidget* main = qApp->mainWidget();
    const QPixmap* surface = main ? main->surface() : nullptr;
    if (surface && !surface->isNull()) {
        frameWidth_ = surface->width();
        frameHeight_ = surface->height();
        frame_.assign(surface->bits(), surface->bits() + static_cast<size_t>(frameWidth_) * frameHeight_);
    } else {
        frameWidth_ = frameHeight_ = 0;
        frame_.clear();
    }
    shown_ = kind;
    overlay_ = std::move(overlay);
    // The game stands still as when it is hidden: its timer stops where it is, and showing it again
    // restarts it from then; a recording notes both.
    host_.hideMain();
    redraw();
}

void Viewer::takeDown()
{
    shown_ = Shown::Nothing;
    closing_ = std::move(overlay_);
    if (hidden_)
        pause();
    else
        host_.showMain();
    if (QWidget* main = qApp ? qApp->mainWidget() : nullptr)
        host_.screenChanged(main);
}

Picture Viewer::picture()
{
    if (shown_ != Shown::Nothing && !frame_.empty()) {
        if (stale_) {
            stale_ = false;
            const QPixmap content = overlay_ ? overlay_->draw(QSize(frameWidth_, frameHeight_)) : QPixmap();
            view::overlaidFrame(frame_.data(), frameWidth_, frameHeight_,
                                content.isNull() ? nullptr : content.bits(), content.width(),
                                content.height(), composed_);
        }
        return Picture{composed_.data(), frameWidth_, frameHeight_};
    }
    QWidget* main = qApp ? qApp->mainWidget() : nullptr;
    const QPixmap* surface = main && main->isVisible() ? main->surface() : nullptr;
    if (!surface || surface->isNull())
        return Picture{};
    return Picture{surface->bits(), surface->width(), surface->height()};
}

void Viewer::reset()
{
    shown_ = Shown::Nothing;
    overlay_.reset();
    closing_.reset();
    cardClosed_ = nullptr;
    frame_.clear();
    handled_ = false;
    swallowed_ = 0;
    swallowRelease_ = false;
    stale_ = true;
}

std::vector<uint32_t> upright(const Picture& picture, int rotation, int& width, int& height)
{
    const int w = picture.width, h = picture.height;
    std::vector<uint32_t> out;
    if (!picture.pixels || w <= 0 || h <= 0) {
        width = height = 0;
        return out;
    }
    out.resize(static_cast<size_t>(w) * h);
    if (rotation != 90) {
        width = w;
        height = h;
        std::copy(picture.pixels, picture.pixels + out.size(), out.begin());
        return out;
    }
    // A quarter turn counter-clockwise: the picture's column is the device's row, and its row counts
    // the device's columns from the right.
    width = h;
    height = w;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px)
            out[static_cast<size_t>(py) * width + px] =
                picture.pixels[static_cast<size_t>(px) * w + (w - 1 - py)];
    }
    return out;
}

} // namespace viewer
