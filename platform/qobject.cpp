#include "qobject.h"

#include <algorithm>

QObject::QObject(QObject* parent, const char* name) : parent_(parent), name_(name)
{
    if (parent_)
        parent_->children_.push_back(this);
}

QObject::~QObject()
{
    deleteChildren();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void QObject::deleteChildren()
{
    // Each child takes itself off the list as it goes, so a child that deletes a sibling is safe.
    while (!children_.empty())
        delete children_.back();
}
