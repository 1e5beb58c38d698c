#include "qwidget.h"

#include "host.h"
#include "qapplication.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t erasedPixel = 0xff000000u;

// Resizes nest (a main window resizes its central widget); the outermost one paints, once. Counted
// per thread, as each thread has an application of its own.
thread_local int resizeDepth = 0;

} // namespace

QWidget::QWidget(QWidget* parent, const char*, unsigned int) : QObject(parent), parentWidget_(parent)
{
    if (qApp)
        qApp->widgetCreated(this);
}

QWidget::~QWidget()
{
    // The children go first, while this is still a whole widget they may look at.
    deleteChildren();
    if (qApp)
        qApp->widgetDestroyed(this);
}

QWidget* QWidget::topLevelWidget()
{
    QWidget* w = this;
    while (w->parentWidget_)
        w = w->parentWidget_;
    return w;
}

void QWidget::resize(int w, int h)
{
    setGeometry(geometry_.x, geometry_.y, w, h);
}

void QWidget::setGeometry(int x, int y, int w, int h)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    geometry_.x = x;
    geometry_.y = y;
    QSize old = size();
    if (resized_ && old == QSize(w, h))
        return;

    geometry_.w = w;
    geometry_.h = h;
    if (!resized_)
        old = QSize(-1, -1);
    resized_ = true;
    if (isTopLevel())
        surface_ = std::make_unique<QPixmap>(w, h);

    ++resizeDepth;
    QResizeEvent e(QSize(w, h), old);
    resizeEvent(&e);
    layoutChildren();
    --resizeDepth;

    if (resizeDepth == 0 && isVisible())
        paintTree();
}

void QWidget::show()
{
    if (shown_)
        return;
    shown_ = true;
    if (isVisible()) {
        sendShowToTree(true);
        paintTree();
    }
}

void QWidget::hide()
{
    if (!shown_)
        return;
    bool wasVisible = isVisible();
    shown_ = false;
    if (wasVisible) {
        sendShowToTree(false);
        if (isTopLevel())
            paintingDone();
    }
}

void QWidget::showMaximized()
{
    if (isTopLevel()) {
        maximized_ = true;
        QSize screen = qApp && qApp->host() ? qApp->host()->screenSize() : size();
        setGeometry(0, 0, screen.width(), screen.height());
    }
    show();
}

bool QWidget::close(bool alsoDelete)
{
    hide();
    if (qApp && qApp->mainWidget() == this)
        qApp->mainWidgetClosed();
    if (alsoDelete)
        delete this;
    return true;
}

bool QWidget::isVisible() const
{
    for (const QWidget* w = this; w; w = w->parentWidget_) {
        if (!w->shown_)
            return false;
    }
    return true;
}

// Every widget of the subtree whose visibility just changed: the ones shown themselves.
void QWidget::sendShowToTree(bool shown)
{
    if (shown) {
        if (!resized_) {
            // Never resized: the current size is its first, and it must come before the show event.
            ++resizeDepth;
            resize(geometry_.w, geometry_.h);
            --resizeDepth;
        }
        QShowEvent e;
        showEvent(&e);
    } else {
        QHideEvent e;
        hideEvent(&e);
    }
    // A copy: a handler may create or delete children.
    std::vector<QObject*> kids = children();
    for (QObject* o : kids) {
        auto* child = dynamic_cast<QWidget*>(o);
        if (child && child->shown_ && child->isVisible() == shown)
            child->sendShowToTree(shown);
    }
}

void QWidget::paintTree()
{
    repaint(0, 0, geometry_.w, geometry_.h, true);
    std::vector<QObject*> kids = children();
    for (QObject* o : kids) {
        auto* child = dynamic_cast<QWidget*>(o);
        if (child && child->isVisible())
            child->paintTree();
    }
}

void QWidget::repaint(int x, int y, int w, int h, bool erase)
{
    if (!isVisible() || geometry_.w <= 0 || geometry_.h <= 0)
        return;
    // Nobody looks at a headless host's screen, so its frames are never drawn; a host that skips
    // only the frames nobody will see is told, so that it can draw the last one after all.
    if (qApp && qApp->host() && !qApp->host()->paints()) {
        qApp->host()->paintSkipped(this, x, y, w, h, erase);
        return;
    }
    if (erase) {
        PaintTarget t = paintTarget();
        int left = std::max(x, 0), top = std::max(y, 0);
        int right = std::min(x + w, t.width), bottom = std::min(y + h, t.height);
        for (int row = top; row < bottom; ++row)
            std::fill(t.pixels + static_cast<size_t>(row) * t.stride + left,
                      t.pixels + static_cast<size_t>(row) * t.stride + right, erasedPixel);
    }
    QPaintEvent e(QRect(x, y, w, h));
    paintEvent(&e);
    paintingDone();
}

void QWidget::setFocus()
{
    if (qApp)
        qApp->setFocusWidget(this);
}

bool QWidget::hasFocus() const
{
    return qApp && qApp->focusWidget() == this;
}

QPoint QWidget::offsetInTopLevel() const
{
    int ox = 0, oy = 0;
    for (const QWidget* w = this; w->parentWidget_; w = w->parentWidget_) {
        ox += w->geometry_.x;
        oy += w->geometry_.y;
    }
    return QPoint(ox, oy);
}

PaintTarget QWidget::paintTarget() const
{
    const QWidget* top = this;
    while (top->parentWidget_)
        top = top->parentWidget_;
    QPixmap* surface = top->surface_.get();
    if (!isVisible() || !surface || surface->isNull())
        return {};

    // Clipped to this widget and to every ancestor; a widget whose corner lies above or left of its
    // top-level's surface cannot be addressed from its corner and paints nothing.
    QPoint offset = offsetInTopLevel();
    if (offset.x() < 0 || offset.y() < 0)
        return {};
    int right = offset.x() + geometry_.w, bottom = offset.y() + geometry_.h;
    for (const QWidget* w = parentWidget_; w; w = w->parentWidget_) {
        QPoint o = w->offsetInTopLevel();
        right = std::min(right, o.x() + w->geometry_.w);
        bottom = std::min(bottom, o.y() + w->geometry_.h);
    }
    if (right <= offset.x() || bottom <= offset.y())
        return {};

    PaintTarget t;
    t.stride = surface->width();
    t.pixels = surface->writablePixels() + static_cast<size_t>(offset.y()) * t.stride + offset.x();
    t.width = right - offset.x();
    t.height = bottom - offset.y();
    if (offset.x() == 0 && offset.y() == 0 && t.width == surface->width() && t.height == surface->height())
        t.adopter = surface;
    return t;
}

void QWidget::paintingDone() const
{
    if (!qApp || !qApp->host())
        return;
    const QWidget* top = this;
    while (top->parentWidget_)
        top = top->parentWidget_;
    qApp->host()->screenChanged(top);
}

QPoint QWidget::mapToGlobal(const QPoint& local) const
{
    QPoint offset = offsetInTopLevel();
    const QWidget* top = this;
    while (top->parentWidget_)
        top = top->parentWidget_;
    return QPoint(local.x() + offset.x() + top->geometry_.x, local.y() + offset.y() + top->geometry_.y);
}

QPoint QWidget::mapFromGlobal(const QPoint& global) const
{
    QPoint origin = mapToGlobal(QPoint(0, 0));
    return QPoint(global.x() - origin.x(), global.y() - origin.y());
}

QWidget* QWidget::childAt(int x, int y)
{
    if (!isVisible() || x < 0 || y < 0 || x >= geometry_.w || y >= geometry_.h)
        return nullptr;
    // The youngest child lies on top.
    const auto& kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* child = dynamic_cast<QWidget*>(*it);
        if (!child || !child->shown_)
            continue;
        if (QWidget* hit = child->childAt(x - child->geometry_.x, y - child->geometry_.y))
            return hit;
    }
    return this;
}
