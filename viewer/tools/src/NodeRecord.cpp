/*
 * Owns a tree of records: destroying one deletes its children, unless takeChildren has handed them
 * to the caller first.
 */
#include "NodeRecord.h"

NodeRecord::~NodeRecord()
{
    qDeleteAll(m_children);
}

void NodeRecord::children(QList<NodeRecord*>& list) const
{
    list = m_children;
}

void NodeRecord::addChild(NodeRecord* child)
{
    if (child)
        m_children.append(child);
}

QList<NodeRecord*> NodeRecord::takeChildren()
{
    QList<NodeRecord*> taken;
    taken.swap(m_children);
    return taken;
}
