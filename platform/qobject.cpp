#include "qobject.h"

#include <algorithm>

QObject::QObject(QObject* parent, const char* name) : parent_(parent), name_(name)
{
    if (parent_)
        parent_->children_.push_back(this);
}

QObject::~QObject()
{
    // Copies: removing a filter changes the lists walked here.
    for (QObject* watched : std::vector<QObject*>(watching_))
        watched->removeEventFilter(this);
    for (QObject* filter : std::vector<QObject*>(filters_))
        removeEventFilter(filter);
    deleteChildren();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void QObject::installEventFilter(QObject* filter)
{
    if (!filter || filter == this)
        return;
    removeEventFilter(filter);
    filters_.push_back(filter);
    filter->watching_.push_back(this);
}

void QObject::removeEventFilter(QObject* filter)
{
    if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end())
        return;
    filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
    auto& watching = filter->watching_;
    watching.erase(std::remove(watching.begin(), watching.end(), this), watching.end());
}

bool QObject::eventFilter(QObject*, QEvent*)
{
    return false;
}

bool QObject::filtered(QEvent* event)
{
    // A copy: a filter may install or remove filters, or go away, while it runs.
    const std::vector<QObject*> filters(filters_);
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        if (std::find(filters_.begin(), filters_.end(), *it) == filters_.end())
            continue;
        if ((*it)->eventFilter(this, event))
            return true;
    }
    return false;
}

void QObject::deleteChildren()
{
    // Each child takes itself off the list as it goes, so a child that deletes a sibling is safe.
    while (!children_.empty())
        delete children_.back();
}
