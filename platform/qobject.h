#pragma once

#include <vector>

// The object tree: a parent owns its children and deletes them when it is destroyed, the youngest
// first. A child destroyed on its own leaves its parent's list.
class QEvent;

class QObject {
public:
    explicit QObject(QObject* parent = nullptr, const char* name = nullptr);
    virtual ~QObject();
    QObject(const QObject&) = delete;
    QObject& operator=(const QObject&) = delete;

    virtual const char* className() const { return "QObject"; }
    QObject* parent() const { return parent_; }
    const std::vector<QObject*>& children() const { return children_; }
    const char* name() const { return name_; }

    // `filter` sees this object's events first, through its eventFilter(); the latest installed
    // first. A filter that goes away is taken off, and installing one twice installs it once.
    void installEventFilter(QObject* filter);
    void removeEventFilter(QObject* filter);
    // True stops the event: neither the object nor a later filter sees it.
    virtual bool eventFilter(QObject* watched, QEvent* event);

protected:
    // Deletes every child now; a class whose children need it intact calls this in its destructor.
    void deleteChildren();
    // Whether a filter stopped the event.
    bool filtered(QEvent* event);

private:
    QObject* parent_;
    const char* name_;
    std::vector<QObject*> children_;
    std::vector<QObject*> filters_;  // installed on this object, oldest first
    std::vector<QObject*> watching_; // the objects this one filters
};
