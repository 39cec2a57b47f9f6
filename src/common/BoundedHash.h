#pragma once

#include <QHash>
#include <utility>

// Values worked out once for the texts a file repeats (its dates, its device types). Full, it starts again
// empty: a file whose every line holds another text then costs a lookup per line, and no more memory.
template <typename Key, typename Value>
class BoundedHash
{
public:
    explicit BoundedHash(qsizetype capacity)
        : m_capacity(capacity)
    {
    }

    // The value of `key`, or nullptr; valid until the next Insert().
    const Value* Find(const Key& key) const
    {
        const auto found = m_hash.constFind(key);
        return found == m_hash.constEnd() ? nullptr : &*found;
    }
    const Value& Insert(const Key& key, Value value)
    {
        if (m_hash.size() >= m_capacity)
            m_hash.clear();
        return *m_hash.insert(key, std::move(value));
    }
    qsizetype Size() const { return m_hash.size(); }
    qsizetype Capacity() const { return m_capacity; }

private:
    QHash<Key, Value> m_hash;
    qsizetype m_capacity;
};
