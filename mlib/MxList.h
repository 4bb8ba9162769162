/*
 * Stores copies of elements in a doubly linked list with head, tail and an element count, and
 * gives index, value and both-end access through the IListBase interface. One cursor field is
 * shared by every walking call: First, Last, Next and Prev (and their Ptr forms) move it through
 * Visit, RemoveCurrent deletes the node under it, and DeleteNode clears it when the node it names
 * goes away. Elements are compared through ElementsEqual and copied through CopyElement. Both are
 * virtual, so a derived list can replace them, and so can InsertBefore, DeleteNode, FindNode and
 * NodeAt.
 */
#pragma once
// mlib::MxList<T>: a doubly linked list of copies with a cursor for walking it. No locking; a list
// belongs to one thread at a time.
#include <concepts>

#include "mlib/MxContainer.h"

namespace mlib {

// A typed layer over MxContainerBase that adds no members; its protected constructors mean only
// derived classes build it.
template <class T>
class MLIB_API MxContainer : public MxContainerBase {
protected:
    MxContainer() = default;
    MxContainer(const MxContainer&) = default;
    ~MxContainer() override = default;
};

// Pure interface of list operations; index arguments count from the head starting at 0.
template <class T>
class MLIB_API IListBase : public MxContainer<T> {
public:
    virtual bool Contains(const T& element) const = 0;
    virtual void CopyElement(T& destination, const T& source) const = 0;
    virtual bool ElementsEqual(const T& a, const T& b) const = 0;
    virtual void AddTail(const T& element) = 0;
    virtual void AddHead(const T& element) = 0;
    virtual void InsertAt(int index, const T& element) = 0;
    virtual bool Remove(const T& element) = 0;
    virtual void RemoveAt(int index) = 0;
    virtual bool RemoveCurrent(bool forward) = 0;
    virtual bool GetAt(int index, T& element, bool remove) = 0;
    virtual int Find(const T& element, bool remove) = 0;
    virtual T* FindPtr(const T& element) = 0;
    virtual T* GetPtrAt(int index) = 0;
    virtual bool SetAt(const T& element, int index) = 0;
    virtual bool GetHead(T& element, bool remove) = 0;
    virtual bool GetTail(T& element, bool remove) = 0;
    virtual T* GetHeadPtr() = 0;
    virtual T* GetTailPtr() = 0;
    virtual bool First(T& element) = 0;
    virtual bool Next(T& element) = 0;
    virtual T* FirstPtr() = 0;
    virtual T* NextPtr() = 0;
    virtual bool Last(T& element) = 0;
    virtual bool Prev(T& element) = 0;
    virtual T* LastPtr() = 0;
    virtual T* PrevPtr() = 0;

protected:
    IListBase() = default;
    IListBase(const IListBase&) = default;
    ~IListBase() override = default;
};

template <class T>
class MLIB_API MxList : public IListBase<T> {
public:
    // Each node owns its copy of the element; prev is null at the head and next is null at the
    // tail.
    struct NODE : public MxObject {
        T element{};
        NODE* prev = nullptr;
        NODE* next = nullptr;
    };

    MxList() = default;
    // Deep copy: each element of the other list is appended as a fresh copy, and the new list's
    // cursor starts null.
    MxList(const MxList& other) : IListBase<T>() { Append(other); }
    MxList& operator=(const MxList& other) {
        // The self check matters: without it, Clear would delete the very nodes that Append is
        // about to read.
        if (this != &other) {
            Clear();
            Append(other);
        }
        return *this;
    }
    ~MxList() override { Clear(); }

    bool IsEmpty() const override { return m_count == 0; }
    void Clear() override {
        // Reads next before deleting the head, since the freed node can no longer be read.
        while (m_head) {
            NODE* next = m_head->next;
            delete m_head;
            m_head = next;
        }
        m_tail = m_cursor = nullptr;
        m_count = 0;
    }
    int GetCount() const override { return m_count; }

    bool Contains(const T& element) const override {
        int index;
        return FindNode(element, index) != nullptr;
    }
    void CopyElement(T& destination, const T& source) const override { destination = source; }
    // Elements compare with ==; element types without it (the tree drawing's records) never
    // compare equal. Lists compare by identity.
    bool ElementsEqual(const T& a, const T& b) const override {
        // Uses == only when the element type supports it, checked at compile time.
        if constexpr (std::equality_comparable<T>) {
            return a == b;
        } else {
            return false;
        }
    }
    void AddTail(const T& element) override { InsertBefore(nullptr, true, element); }
    void AddHead(const T& element) override { InsertBefore(nullptr, false, element); }
    // Indexes from 0 to the count are accepted. The count itself goes to AddTail, because NodeAt
    // returns null there and InsertBefore with null and atTail false would put the element at the
    // head. For example, in 1,2,4 index 2 inserts before 4.
    void InsertAt(int index, const T& element) override {
        if (index < 0 || index > m_count) return;
        if (index == m_count) {
            AddTail(element);
        } else {
            InsertBefore(NodeAt(index), false, element);
        }
    }
    bool Remove(const T& element) override {
        int index;
        NODE* node = FindNode(element, index);
        if (!node) return false;
        DeleteNode(node);
        return true;
    }
    void RemoveAt(int index) override {
        if (NODE* node = NodeAt(index)) DeleteNode(node);
    }
    bool RemoveCurrent(bool forward) override {
        // The neighbour is read before DeleteNode, which nulls the cursor when it removes that
        // node. The cursor then rests on the neighbour, so a following NextPtr returns the element
        // after it.
        NODE* node = m_cursor;
        if (!node) return false;
        NODE* next = forward ? node->next : node->prev;
        DeleteNode(node);
        m_cursor = next;
        return true;
    }
    bool GetAt(int index, T& element, bool remove) override {
        // An index out of range gives a null node, so the call returns false and leaves element
        // unchanged.
        NODE* node = NodeAt(index);
        return Take(node, element, remove);
    }
    int Find(const T& element, bool remove) override {
        int index;
        // Returns the index the element had before any removal, or -1 when no element is equal.
        NODE* node = FindNode(element, index);
        if (node && remove) DeleteNode(node);
        return index;
    }
    T* FindPtr(const T& element) override {
        int index;
        NODE* node = FindNode(element, index);
        return node ? &node->element : nullptr;
    }
    T* GetPtrAt(int index) override {
        NODE* node = NodeAt(index);
        return node ? &node->element : nullptr;
    }
    // A negative index overwrites the first element equal to the given one.
    bool SetAt(const T& element, int index) override {
        int found;
        NODE* node = index < 0 ? FindNode(element, found) : NodeAt(index);
        if (!node) return false;
        CopyElement(node->element, element);
        return true;
    }
    bool GetHead(T& element, bool remove) override { return Take(m_head, element, remove); }
    bool GetTail(T& element, bool remove) override { return Take(m_tail, element, remove); }
    T* GetHeadPtr() override { return m_head ? &m_head->element : nullptr; }
    T* GetTailPtr() override { return m_tail ? &m_tail->element : nullptr; }
    // The copying walkers go through the Ptr forms, so both kinds move the same cursor.
    bool First(T& element) override { return Copy(FirstPtr(), element); }
    bool Next(T& element) override { return Copy(NextPtr(), element); }
    T* FirstPtr() override { return Visit(m_head); }
    // Once the cursor is null (before First, past either end, or after its node was deleted), Next
    // and Prev return nothing until First or Last starts a new walk.
    T* NextPtr() override { return Visit(m_cursor ? m_cursor->next : nullptr); }
    bool Last(T& element) override { return Copy(LastPtr(), element); }
    bool Prev(T& element) override { return Copy(PrevPtr(), element); }
    T* LastPtr() override { return Visit(m_tail); }
    T* PrevPtr() override { return Visit(m_cursor ? m_cursor->prev : nullptr); }

    // Inserts a copy before node; without a node, at the tail (atTail) or at the head.
    virtual void InsertBefore(NODE* node, bool atTail, const T& element) {
        // The copy is made before linking, so the list's links are untouched until the new node is
        // complete.
        NODE* fresh = new NODE;
        CopyElement(fresh->element, element);
        // On an empty list m_head is null, so a head insert also takes the append branch, which
        // sets both m_head and m_tail.
        if (!node) node = atTail ? nullptr : m_head;
        // Links the new node between node and its predecessor; when node was the head, m_head is
        // the field updated.
        if (node) {
            fresh->next = node;
            fresh->prev = node->prev;
            (node->prev ? node->prev->next : m_head) = fresh;
            node->prev = fresh;
        } else {
            fresh->prev = m_tail;
            (m_tail ? m_tail->next : m_head) = fresh;
            m_tail = fresh;
        }
        ++m_count;
    }
    virtual void DeleteNode(NODE* node) {
        // Whichever end the node sits at, the matching m_head or m_tail is moved to its neighbour,
        // and the cursor is cleared so it never points at freed memory.
        if (!node) return;
        (node->prev ? node->prev->next : m_head) = node->next;
        (node->next ? node->next->prev : m_tail) = node->prev;
        if (m_cursor == node) m_cursor = nullptr;
        delete node;
        --m_count;
    }
    virtual NODE* FindNode(const T& element, int& index) const {
        // A linear search from the head that counts the index as it goes; it is left at -1 when no
        // element is equal.
        index = 0;
        for (NODE* node = m_head; node; node = node->next, ++index)
            if (ElementsEqual(node->element, element)) return node;
        index = -1;
        return nullptr;
    }
    virtual NODE* NodeAt(int index) const {
        // Walks index steps from the head, so the cost grows with the index; out-of-range indexes
        // give null.
        if (index < 0 || index >= m_count) return nullptr;
        NODE* node = m_head;
        while (index-- > 0) node = node->next;
        return node;
    }

    // The text of every element followed by a space, for element types that have a text;
    // otherwise the MxObject sentence.
    String PrintToString() const override {
        String text;
        // Reserves room ahead of time, scaled by the element count, before the texts are appended.
        text.AllocBuffer(static_cast<unsigned int>(m_count) * 21 + 512);
        if constexpr (kMxPrintable<T>) {
            for (NODE* node = m_head; node; node = node->next) {
                text += MxValueText(node->element);
                text += u' ';
            }
        } else {
            // Element types with no text print MxObject's fixed sentence instead of one entry per
            // element.
            text += MxObject::PrintToString();
        }
        return text;
    }

private:
    void Append(const MxList& other) {
        // Copies through AddTail, so each element goes through CopyElement, and the other list's
        // cursor is not moved.
        for (NODE* node = other.m_head; node; node = node->next) AddTail(node->element);
    }
    bool Take(NODE* node, T& element, bool remove) {
        if (!node) return false;
        // The element is copied out before the node is deleted, because deleting frees the stored
        // value.
        CopyElement(element, node->element);
        if (remove) DeleteNode(node);
        return true;
    }
    bool Copy(const T* stored, T& element) const {
        if (!stored) return false;
        CopyElement(element, *stored);
        return true;
    }
    T* Visit(NODE* node) {
        // The only place a walk sets the cursor; a null node ends the walk and clears the cursor.
        m_cursor = node;
        return node ? &node->element : nullptr;
    }

    // m_head and m_tail are null together exactly when m_count is 0; m_cursor is null or a node
    // still in this list.
    NODE* m_head = nullptr;
    NODE* m_tail = nullptr;
    NODE* m_cursor = nullptr;
    int m_count = 0;
};

}  // namespace mlib
