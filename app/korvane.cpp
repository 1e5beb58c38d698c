#include "korvane.h"

#include "effects.h"
#include "gamekeeper.h"
#include "gamewidget.h"
#include "mixer.h"
#include "qapplication.h"
#include "qpeapplication.h"
#include "random.h"
#include "settings.h"
#include "sound.h"

#include <algorithm>
#include <ctime>

namespace {

// Every sound rendered once into the mixer, numbered as the game names them.
void loadSounds(Mixer& mixer)
{
    if (mixer.hasClips())
        return;
    std::vector<std::vector<float>> sounds = korvane::renderSounds();
    std::vector<Mixer::Clip> clips(korvane::soundCount);
    for (int i = 0; i < korvane::soundCount; ++i) {
        clips[static_cast<size_t>(i)].samples = std::move(sounds[static_cast<size_t>(i)]);
        clips[static_cast<size_t>(i)].loop = korvane::soundRow(static_cast<korvane::Sound>(i)).loop;
    }
    mixer.setClips(std::move(clips));
}

// The window's icon: the ship's own picture stood upright, nose up, trimmed to its opaque part. It
// is stored lying on its side, nose toward the right, so a quarter turn anticlockwise stands it up.
QPixmap uprightShip(const QPixmap& ship)
{
    const QRect body = ship.opaqueArea();
    if (body.w == 0)
        return QPixmap();
    const int right = body.x + body.w - 1, top = body.y;
    QPixmap icon(body.h, body.w);
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x)
            icon.setPixel(x, y, ship.pixel(right - y, top + x));
    }
    return icon;
}

} // namespace

Korvane::Korvane(QWidget* parent, const char* name, unsigned int flags)
    : QMainWindow(parent, name, flags), mixer_(qApp ? qApp->mixer() : nullptr)
{
    // Whole seconds: two runs started within the same second play the same game.
    korvane::seedRandom(static_cast<unsigned>(std::time(nullptr)));
    // The program's name, the same in every language.
    setCaption("Korvane");

    // -mute silences this run only; the stored choice stays as it was.
    muted_ = !readSoundSetting() || (qApp && qApp->startsMuted());
    if (mixer_) {
        loadSounds(*mixer_);
        mixer_->setMuted(muted_);
        Mixer* mixer = mixer_;
        korvane::setSoundSink([mixer](korvane::Sound sound, korvane::SoundAction action) {
            if (action == korvane::SoundAction::Play)
                mixer->play(static_cast<int>(sound));
            else
                mixer->stop(static_cast<int>(sound));
        });
    }

    gameWidget = new GameWidget(this, nullptr, 0);
    setIcon(uprightShip(gameWidget->shipPixmap[0]));
    gameWidget->installEventFilter(this);
    setCentralWidget(gameWidget);
    gameWidget->show();
    if (qApp && qApp->keepsGames())
        keeper_ = std::make_unique<GameKeeper>(gameWidget, games::defaultFolder());
}

Korvane::~Korvane()
{
    keeper_.reset();
    // The mixer outlives the window: a hum still looping would go on into the next run.
    korvane::stopSound(korvane::Sound::MothershipHum);
    if (mixer_)
        korvane::setSoundSink({});
}

bool Korvane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != gameWidget)
        return false;
    if (keeper_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) &&
        keeper_->inputComing(event))
        return true;
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_M)
        return false;
    // A held key toggles once.
    if (!key->isAutoRepeat()) {
        muted_ = !muted_;
        if (mixer_)
            mixer_->setMuted(muted_);
        writeSoundSetting(!muted_);
    }
    return true;
}

void Korvane::openBestGames()
{
    if (keeper_)
        keeper_->openTable();
}

void Korvane::setMuted(bool muted)
{
    muted_ = muted;
    if (mixer_)
        mixer_->setMuted(muted_);
}

void Korvane::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (mixer_)
        mixer_->setPaused(false);
}

void Korvane::hideEvent(QHideEvent* e)
{
    QMainWindow::hideEvent(e);
    if (mixer_)
        mixer_->setPaused(true);
}

std::unique_ptr<QWidget> makeMainWindow()
{
    auto window = std::make_unique<Korvane>(nullptr, nullptr, 0);
    qApp->setMainWidget(window.get());
    // No on-screen keyboard over the play field.
    QPEApplication::setInputMethodHint(window.get(), QPEApplication::AlwaysOff, QString::null);
    window->showMaximized();
    // A new player meets the keys before the first game: the card that F1 shows, over the title,
    // until a key closes it. It is remembered only once closed, so a player who quit with the card
    // still up, never having read it, sees it again at the next start.
    if (qApp->introducesControls() && !readControlsShownSetting()) {
        qApp->showControlsCard([] {
            writeControlsShownSetting();
            qApp->playerFilesChanged();
        });
    }
    return window;
}
