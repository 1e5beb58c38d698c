#pragma once

#include <vector>

// The object tree: a parent owns its children and deletes them when it is destroyed, the youngest
// first. A child destroyed on its own leaves its parent's list.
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

protected:
    // Deletes every child now; a class whose children need it intact calls this in its destructor.
    void deleteChildren();

private:
    QObject* parent_;
    const char* name_;
    std::vector<QObject*> children_;
};
