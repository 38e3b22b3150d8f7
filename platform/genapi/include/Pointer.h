/*
 * Wraps a raw interface pointer in a typed view: building it from another interface runs a
 * dynamic_cast, and a failed cast leaves null. Validity tests and comparisons only look at the
 * stored pointer, while converting or dereferencing goes through check(), which throws on null.
 * The free access tests ask for validity before they convert.
 */
#pragma once

#include "GenICamException.h"
#include "IBoolean.h"
#include "ICategory.h"
#include "ICommand.h"
#include "IEnumeration.h"
#include "IFloat.h"
#include "IInteger.h"
#include "INodeMap.h"
#include "IString.h"

#include <cstddef>
#include <type_traits>

namespace GenApi {

// A typed view of a node: empty when the node does not offer interface T.
// Using an empty pointer throws LogicalErrorException "NULL pointer
// dereferenced".
template <class T, class B = IBase>
class CPointer {
public:
    CPointer() noexcept : m_ptr(nullptr) {}
    CPointer(B* base) noexcept : m_ptr(base ? dynamic_cast<T*>(base) : nullptr) {}
    // Takes other interface pointers, such as an INode* for an integer view, and cross-casts at
    // run time; B* and T* have their own constructors.
    template <class U, class = std::enable_if_t<!std::is_same<U, B>::value && !std::is_same<U, T>::value>>
    CPointer(U* other) noexcept : m_ptr(other ? dynamic_cast<T*>(other) : nullptr) {}
    CPointer(T* ptr) noexcept : m_ptr(ptr) {}
    CPointer(std::nullptr_t) noexcept : m_ptr(nullptr) {}
    // IsValid comes first because the conversion to U* throws on an empty pointer, and a throw out
    // of this noexcept constructor would end the program.
    template <class U, class C>
    CPointer(const CPointer<U, C>& other) noexcept
        : m_ptr(other.IsValid() ? dynamic_cast<T*>(static_cast<U*>(other)) : nullptr)
    {
    }

    CPointer& operator=(B* base) noexcept
    {
        m_ptr = base ? dynamic_cast<T*>(base) : nullptr;
        return *this;
    }

    operator T*() const
    {
        check();
        return m_ptr;
    }
    T* operator->() const
    {
        check();
        return m_ptr;
    }
    T& operator*() const
    {
        check();
        return *m_ptr;
    }

    bool IsValid() const noexcept { return m_ptr != nullptr; }
    // A condition such as if (p) picks this over the conversion to T*, so testing an empty pointer
    // does not throw.
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool operator==(const CPointer& other) const noexcept { return m_ptr == other.m_ptr; }
    bool operator!=(const CPointer& other) const noexcept { return m_ptr != other.m_ptr; }
    bool operator==(std::nullptr_t) const noexcept { return m_ptr == nullptr; }
    bool operator!=(std::nullptr_t) const noexcept { return m_ptr != nullptr; }

private:
    void check() const
    {
        if (!m_ptr)
            throw GenICam::LogicalErrorException("NULL pointer dereferenced", __FILE__, __LINE__);
    }

    // Not owned: nodes belong to their node map, so a view must not be used after the map is gone.
    T* m_ptr;
};

// Access tests of a typed pointer: an empty one is neither readable nor
// writable, and testing it does not throw.
template <class T, class B>
bool IsReadable(const CPointer<T, B>& node)
{
    // The short circuit keeps the throwing conversion to T* away from empty pointers; the three
    // tests below rely on the same order.
    return node.IsValid() && IsReadable(static_cast<const IBase*>(static_cast<T*>(node)));
}
template <class T, class B>
bool IsWritable(const CPointer<T, B>& node)
{
    return node.IsValid() && IsWritable(static_cast<const IBase*>(static_cast<T*>(node)));
}
template <class T, class B>
bool IsAvailable(const CPointer<T, B>& node)
{
    return node.IsValid() && IsAvailable(static_cast<const IBase*>(static_cast<T*>(node)));
}
template <class T, class B>
bool IsImplemented(const CPointer<T, B>& node)
{
    return node.IsValid() && IsImplemented(static_cast<const IBase*>(static_cast<T*>(node)));
}

using CNodePtr = CPointer<INode>;
using CValuePtr = CPointer<IValue>;
using CIntegerPtr = CPointer<IInteger>;
using CFloatPtr = CPointer<IFloat>;
using CBooleanPtr = CPointer<IBoolean>;
using CStringPtr = CPointer<IString>;
using CEnumerationPtr = CPointer<IEnumeration>;
using CEnumEntryPtr = CPointer<IEnumEntry>;
using CCommandPtr = CPointer<ICommand>;
using CCategoryPtr = CPointer<ICategory>;

} // namespace GenApi
