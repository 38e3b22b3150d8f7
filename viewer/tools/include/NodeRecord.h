#pragma once

#include <QList>
#include <QString>

// One GenICam feature (or category) of a camera attribute tree. A record owns
// its children; the root belongs to whoever made it.
class NodeRecord {
public:
    NodeRecord() = default;
    ~NodeRecord();
    NodeRecord(const NodeRecord&) = delete;
    NodeRecord& operator=(const NodeRecord&) = delete;

    NodeRecord* parent() const { return m_parent; }
    void setParent(NodeRecord* parent) { m_parent = parent; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // GenApi principal interface type: 2 integer, 3 boolean, 5 float,
    // 6 string, 8 category, 9 enumeration, 11 port; 0 when not set.
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    const QString& value() const { return m_value; }
    void setValue(const QString& value) { m_value = value; }
    bool streamable() const { return m_streamable; }
    void setStreamable(bool streamable) { m_streamable = streamable; }
    // 3 read-only, 4 read-write; 0 when not set.
    int accessMode() const { return m_accessMode; }
    void setAccessMode(int mode) { m_accessMode = mode; }
    // Depth at which the export walk met the feature; not stored in files.
    int level() const { return m_level; }
    void setLevel(int level) { m_level = level; }

    // Fills the caller's list with the child list (cleared first).
    void children(QList<NodeRecord*>& list) const;
    const QList<NodeRecord*>& childList() const { return m_children; }
    int childCount() const { return m_children.size(); }
    // Takes ownership; a null record is ignored.
    void addChild(NodeRecord* child);
    // Hands the children to the caller, who then owns them.
    QList<NodeRecord*> takeChildren();

private:
    NodeRecord* m_parent = nullptr;
    QString m_name;
    int m_type = 0;
    QString m_value;
    QList<NodeRecord*> m_children;
    bool m_streamable = false;
    int m_accessMode = 0;
    int m_level = 0;
};
