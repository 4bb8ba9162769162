/*
 * Stores key/value pairs in a red-black tree ordered by MxKeyCode of the key, where every missing
 * child is a separate black leaf object that a removed node can become. Add puts a new node in
 * place of the leaf where the search ends, then recolours and rotates upward. Delete may copy the
 * in-order successor's entry into the doomed node, takes one node out by turning it into a leaf or
 * splicing its one real child up, and then repairs upward from whatever took its place. One cursor
 * with a started flag (m_cursor, m_state) is shared by First, Next, the pointer walks and
 * RemoveCurrent, so two walks on one map move the same cursor. PrintToString draws the tree
 * breadth first, and SyncMap wraps the value-returning operations in the recursive lock of
 * MxSyncBase.
 */
#pragma once
// mlib::MxMap<K, V>: an ordered map on a red-black tree, keyed by the 32-bit code of each key
// (MxKeyCode) compared as an unsigned value; and mlib::SyncMap<K, V>, the same under a recursive
// lock.
//
// Every real node has two children; a missing child is a leaf, a black node object of its own
// with no children, key 0 and a null value, so the deletion repair always has a node to start
// from. Iteration is post-order (left subtree, right subtree, node). Add does not look for an
// existing key: callers test Contains first.
#include <cstdint>
#include <memory>

#include "mlib/MxContainer.h"
#include "mlib/MxList.h"
#include "mlib/MxLock.h"

namespace mlib {

// Pair-container interface: key test, pair copy and key equality, all abstract. MxContainerBase is
// a virtual base, so MxMap, which reaches it through this class and through MxContainerHash, holds
// one copy of it.
template <class K, class V>
class MLIB_API MxContainerPair : public virtual MxContainerBase {
public:
    virtual bool Contains(const K& key) const = 0;
    virtual void CopyPair(K& destinationKey, V& destinationValue, const K& sourceKey,
                          const V& sourceValue) const = 0;
    virtual bool KeysEqual(const K& keyA, const V& valueA, const K& keyB, const V& valueB) const = 0;

protected:
    ~MxContainerPair() override = default;
};

// Declares no operations; it only adds the shared virtual MxContainerBase and a protected
// destructor.
template <class K, class V>
class MLIB_API MxContainerHash : public virtual MxContainerBase {
protected:
    ~MxContainerHash() override = default;
};

// Value-returning calls (First, Next, GetValue) copy through CopyPair, while Lookup and the Ptr
// walks return addresses inside the nodes.
template <class K, class V>
class MLIB_API IMapBase : public MxContainerPair<K, V> {
public:
    virtual void Insert(const K& key, const V& value) = 0;
    virtual bool Remove(const K& key) = 0;
    virtual bool RemoveCurrent() = 0;
    virtual V* Lookup(const K& key) = 0;
    virtual bool GetValue(K& key, V& value, bool remove) = 0;
    virtual bool SetValue(const K& key, const V& value) = 0;
    virtual bool First(K& key, V& value) = 0;
    virtual bool Next(K& key, V& value) = 0;
    virtual bool FirstPtr(K** key, V** value) = 0;
    virtual bool NextPtr(K** key, V** value) = 0;

protected:
    ~IMapBase() override = default;
};

template <class K, class V>
class MLIB_API MxMap : public IMapBase<K, V>, public MxContainerHash<K, V> {
public:
    // Stored in NODE::colour as an int; PrintToString prints 'n' for any other value.
    enum Colour { Black = 0, Red = 1 };

    // Real entries and leaves share this type; a leaf has null left and right children, which is
    // all IsLeaf tests.
    struct NODE : public MxObject {
        K key{};
        V value{};
        NODE* parent = nullptr;
        NODE* left = nullptr;
        NODE* right = nullptr;
        int colour = Black;

        // Detaches the node from its parent and destroys its subtree.
        ~NODE() override {
            // Callers that have already relinked the parent null this node's parent first, so this
            // cleanup only runs when the parent still points here.
            if (parent) {
                if (parent->left == this) parent->left = nullptr;
                if (parent->right == this) parent->right = nullptr;
            }
            // Each child's destructor nulls this node's link to it and recurses, so deleting
            // m_root frees every real node and leaf.
            delete left;
            delete right;
        }
        bool IsLeaf() const { return !left && !right; }
    };

    // One entry of the tree drawing: position within its level, the parent's position, the label
    // and the node (LevelEnd marks the end of a level in the drawing queue).
    struct LineData {
        // Slot within the level as if the tree were full: a child's slot is the parent's times
        // two, plus one for a right child.
        int position = 0;
        int parentPosition = 0;
        String label;
        NODE* node = nullptr;
    };

    MxMap() = default;
    MxMap(const MxMap&) = delete;
    MxMap& operator=(const MxMap&) = delete;
    ~MxMap() override { ClearTree(); }

    bool IsEmpty() const override { return m_count == 0; }
    void Clear() override { ClearTree(); }
    int GetCount() const override { return m_count; }

    // FindNode can stop on a leaf, hence the IsLeaf test; only codes are compared, so a different
    // key with the same code also counts as present.
    bool Contains(const K& key) const override {
        NODE* node = FindNode(key);
        return node && !node->IsLeaf();
    }
    void CopyPair(K& destinationKey, V& destinationValue, const K& sourceKey,
                  const V& sourceValue) const override {
        destinationKey = sourceKey;
        destinationValue = sourceValue;
    }
    // Values are ignored, and keys whose 32-bit codes match are equal even when they differ
    // otherwise.
    bool KeysEqual(const K& keyA, const V&, const K& keyB, const V&) const override {
        return MxKeyCode(keyA) == MxKeyCode(keyB);
    }

    void Insert(const K& key, const V& value) override { Add(key, value); }
    bool Remove(const K& key) override {
        NODE* node = FindReal(key);
        if (!node) return false;
        Delete(node);
        return true;
    }
    // Fails before a walk starts, after it ends, and when the cursor is on a leaf. The cursor then
    // moves to what Delete returns: the leaf or spliced child that took the removed node's place,
    // or NULL once the map is empty.
    bool RemoveCurrent() override {
        NODE* node = m_cursor;
        if (!node || node->IsLeaf()) return false;
        m_cursor = Delete(node);
        return true;
    }
    // Removing a different entry whose in-order successor is this node copies this entry elsewhere
    // and turns this node into a leaf or frees it, so the pointer does not survive such a removal.
    V* Lookup(const K& key) override {
        NODE* node = FindReal(key);
        return node ? &node->value : nullptr;
    }
    // On success key receives the stored key, which can differ from the one passed when two keys
    // share a code; with remove the entry is deleted after the copy, so the outputs still hold its
    // data.
    bool GetValue(K& key, V& value, bool remove) override {
        NODE* node = FindReal(key);
        if (!node) return false;
        CopyPair(key, value, node->key, node->value);
        if (remove) Delete(node);
        return true;
    }
    // Both stored key and value are overwritten; the node keeps its place because the new key has
    // the same code as the one found.
    bool SetValue(const K& key, const V& value) override {
        NODE* node = FindReal(key);
        if (!node) return false;
        CopyPair(node->key, node->value, key, value);
        return true;
    }
    // Restarts the shared cursor, so any walk in progress is lost.
    bool First(K& key, V& value) override {
        K* k = nullptr;
        V* v = nullptr;
        if (!FirstPtr(&k, &v)) return false;
        CopyPair(key, value, *k, *v);
        return true;
    }
    bool Next(K& key, V& value) override {
        K* k = nullptr;
        V* v = nullptr;
        if (!NextPtr(&k, &v)) return false;
        CopyPair(key, value, *k, *v);
        return true;
    }
    bool FirstPtr(K** key, V** value) override {
        IterStart();
        return HandOut(key, value);
    }
    bool NextPtr(K** key, V** value) override { return GetNextPtr(key, value); }

    // Both leaves are linked before insertion so InsertNode and the fixup see a node with two
    // children. A later node enters red, which keeps black heights equal, and InsertFixup then
    // removes any red-red pair. A code already present is not rejected: InsertNode sends equal
    // codes right and a second node with that code is stored and counted.
    virtual void Add(const K& key, const V& value) {
        NODE* node = NewNode();
        CopyPair(node->key, node->value, key, value);
        node->left = NewLeaf(node);
        node->right = NewLeaf(node);
        if (!m_root) {
            node->colour = Black;
            m_root = node;
        } else {
            node->colour = Red;
            InsertNode(node);
            InsertFixup(node);
        }
        ++m_count;
    }

    // Destroys every node and resets the map to its fresh state.
    virtual void ClearTree() {
        delete m_root;
        m_root = nullptr;
        m_count = 0;
        // Dropping the cursor and walk state ends any walk in progress; Delete also calls this
        // when the last entry goes.
        m_cursor = nullptr;
        m_state = 0;
    }

    // The tree drawn level by level, one line per level, each label "(key,colour)".
    String PrintToString() const override;

protected:
    // The real node with the key's code, or the leaf where the search ends; NULL when empty.
    virtual NODE* FindNode(const K& key) const {
        // Codes compare as unsigned, so a negative int key sorts above every non-negative one (-1
        // becomes 0xFFFFFFFF).
        const std::uint32_t code = MxKeyCode(key);
        NODE* node = m_root;
        while (node && !node->IsLeaf()) {
            const std::uint32_t here = MxKeyCode(node->key);
            if (code == here) return node;
            node = code < here ? node->left : node->right;
        }
        return node;
    }
    // Sets m_root to the topmost ancestor of node.
    virtual void UpdateRoot(NODE* node) {
        while (node && node->parent) node = node->parent;
        m_root = node;
    }
    // Puts a red node in the place of the leaf where the search for its key ends.
    virtual void InsertNode(NODE* node) {
        const std::uint32_t code = MxKeyCode(node->key);
        // Needs a non-empty map: the root is then real, so the walk ends on a leaf that has a
        // parent.
        NODE* leaf = m_root;
        while (!leaf->IsLeaf()) leaf = code < MxKeyCode(leaf->key) ? leaf->left : leaf->right;
        NODE* parent = leaf->parent;
        (parent->left == leaf ? parent->left : parent->right) = node;
        node->parent = parent;
        // With the leaf's parent cleared its destructor leaves the parent, which now points at
        // node, alone.
        leaf->parent = nullptr;
        delete leaf;
    }
    virtual void InsertFixup(NODE* node) {
        // While node and its parent are both red: a red uncle means parent and uncle turn black,
        // the grandparent red, and the check moves two levels up. A black uncle (a leaf object
        // counts) means an inner node is first rotated into line with its parent, then parent and
        // grandparent swap colours and the grandparent is rotated, which ends the loop. Example:
        // adding 1, 2, 3 in order puts 3 red under red 2 with a leaf uncle, so 1 turns red and is
        // rotated down, leaving root 2 with red children 1 and 3.
        while (node->parent && node->parent->colour == Red) {
            NODE* parent = node->parent;
            NODE* grand = parent->parent;  // a red parent is never the root
            const bool parentOnLeft = grand->left == parent;
            NODE* uncle = parentOnLeft ? grand->right : grand->left;
            if (uncle && uncle->colour == Red) {
                parent->colour = Black;
                uncle->colour = Black;
                grand->colour = Red;
                node = grand;
                continue;
            }
            if (parentOnLeft) {
                if (node == parent->right) {
                    node = parent;
                    RotateLeft(node);
                    parent = node->parent;
                }
                parent->colour = Black;
                grand->colour = Red;
                RotateRight(grand);
            } else {
                if (node == parent->left) {
                    node = parent;
                    RotateRight(node);
                    parent = node->parent;
                }
                parent->colour = Black;
                grand->colour = Red;
                RotateLeft(grand);
            }
        }
        // A red uncle can end with node as a red root; re-reading the top and blackening it
        // restores the root rule.
        UpdateRoot(node);
        m_root->colour = Black;
    }
    // A real node with two leaves becomes a leaf in place; the root of a one-entry map is
    // destroyed instead (returns NULL).
    virtual NODE* MakeLeaf(NODE* node) {
        // Only the root has no parent, and DeleteNode reaches it here only when both its children
        // are leaves, which is the last entry.
        if (!node->parent) {
            delete node;
            m_root = nullptr;
            return nullptr;
        }
        NODE* left = node->left;
        NODE* right = node->right;
        // The leaves' parent links are cleared first so their destructors leave node's links
        // alone; those are then nulled directly.
        left->parent = nullptr;
        right->parent = nullptr;
        node->left = node->right = nullptr;
        delete left;
        delete right;
        // Leaves are black by rule; the removed colour was already saved by DeleteNode.
        node->colour = Black;
        std::destroy_at(&node->key);  // a leaf holds a fresh key and a null value
        std::construct_at(&node->key);
        std::destroy_at(&node->value);
        std::construct_at(&node->value);
        return node;
    }
    // Removes node from the tree; colour receives the colour of the node actually taken out.
    // Returns the node that took its place (NULL when the map became empty).
    virtual NODE* DeleteNode(NODE* node, int& colour) {
        // Three cases: no real child, where the node itself becomes a leaf; a real right child,
        // where the smallest-coded node of the right subtree is copied in and taken out instead;
        // only a real left child, which is spliced up. Example: removing 2 from root 2 with red
        // children 1 and 3 copies 3 into the root, turns the old 3 node into a leaf and reports
        // red, so no repair follows.
        if (node->left->IsLeaf() && node->right->IsLeaf()) {
            colour = node->colour;
            return MakeLeaf(node);
        }
        if (!node->right->IsLeaf()) {
            NODE* successor = node->right;
            while (!successor->left->IsLeaf()) successor = successor->left;
            // The node keeps its place and colour and takes the successor's entry; the successor's
            // left is a leaf by the loop above, so it has at most one real child.
            CopyPair(node->key, node->value, successor->key, successor->value);
            colour = successor->colour;
            if (successor->right->IsLeaf()) return MakeLeaf(successor);
            return Splice(successor, successor->right);
        }
        colour = node->colour;
        // Right is a leaf here, so left is real; by the red-black rules it is a red node with two
        // leaves.
        return Splice(node, node->left);
    }
    virtual void DeleteFixup(NODE* node, int removedColour) {
        // Repair is needed only when a black node left the tree, leaving paths through node one
        // black short; NULL means the map emptied.
        if (!node || removedColour != Black) return;
        while (node->parent && node->colour == Black) {
            NODE* parent = node->parent;
            // A red sibling is rotated over so the sibling becomes black. A black sibling with two
            // black children is reddened and the shortage moves up to parent. Otherwise a red near
            // nephew is first rotated to the far side; then the sibling takes parent's colour,
            // parent and far nephew turn black and parent is rotated toward node, which ends the
            // loop by jumping node to the root.
            if (node == parent->left) {
                NODE* sibling = parent->right;
                if (sibling->colour == Red) {
                    sibling->colour = Black;
                    parent->colour = Red;
                    RotateLeft(parent);
                    sibling = parent->right;
                }
                if (ColourOf(sibling->left) == Black && ColourOf(sibling->right) == Black) {
                    sibling->colour = Red;
                    node = parent;
                } else {
                    if (ColourOf(sibling->right) == Black) {
                        sibling->left->colour = Black;
                        sibling->colour = Red;
                        RotateRight(sibling);
                        sibling = parent->right;
                    }
                    sibling->colour = parent->colour;
                    parent->colour = Black;
                    if (sibling->right) sibling->right->colour = Black;
                    RotateLeft(parent);
                    UpdateRoot(parent);
                    node = m_root;
                }
            } else {
                // Mirror image of the branch above with left and right swapped.
                NODE* sibling = parent->left;
                if (sibling->colour == Red) {
                    sibling->colour = Black;
                    parent->colour = Red;
                    RotateRight(parent);
                    sibling = parent->left;
                }
                if (ColourOf(sibling->left) == Black && ColourOf(sibling->right) == Black) {
                    sibling->colour = Red;
                    node = parent;
                } else {
                    if (ColourOf(sibling->left) == Black) {
                        sibling->right->colour = Black;
                        sibling->colour = Red;
                        RotateLeft(sibling);
                        sibling = parent->left;
                    }
                    sibling->colour = parent->colour;
                    parent->colour = Black;
                    if (sibling->left) sibling->left->colour = Black;
                    RotateRight(parent);
                    UpdateRoot(parent);
                    node = m_root;
                }
            }
        }
        // Blackening here covers a red replacement, such as the red child spliced in for a black
        // node, and also the root.
        node->colour = Black;
        UpdateRoot(node);
    }
    virtual void IterStart() {
        m_cursor = nullptr;
        m_state = 0;
        IterNext();
    }
    // Post-order: the first node is the deepest one reached by preferring left, then right.
    virtual void IterNext() {
        // m_state 0 means no walk has begun, so the first step picks the start node. After the
        // root, which has no parent, the cursor becomes NULL and stays there until the walk
        // restarts.
        if (m_state == 0) {
            m_state = 1;
            m_cursor = m_root ? Deepest(m_root) : nullptr;
            return;
        }
        if (!m_cursor) return;
        NODE* parent = m_cursor->parent;
        if (!parent) {
            m_cursor = nullptr;
            return;
        }
        // Coming up from a left child with a real right sibling, the next node is the first
        // post-order node of that sibling's subtree; otherwise the parent follows, both its
        // subtrees being done.
        if (parent->left == m_cursor && !parent->right->IsLeaf()) {
            m_cursor = Deepest(parent->right);
        } else {
            m_cursor = parent;
        }
    }
    // Advances first, then hands out, so it returns false once the root has been passed.
    virtual bool GetNextPtr(K** key, V** value) {
        IterNext();
        return HandOut(key, value);
    }

    // m_root is NULL when empty and otherwise real; m_count counts real entries only; m_cursor and
    // m_state are the one walk position shared by all walks.
    NODE* m_root = nullptr;
    int m_count = 0;
    NODE* m_cursor = nullptr;
    int m_state = 0;

private:
    // Separates levels in the drawing queue; it is compared against and never dereferenced.
    static inline NODE* const LevelEnd = reinterpret_cast<NODE*>(std::intptr_t(-1));

    // A null pointer counts as black, for the missing children of leaf objects.
    static int ColourOf(const NODE* node) { return node ? node->colour : Black; }
    static NODE* NewNode() { return new NODE; }
    // A default NODE is black with no children and a fresh key and value, which is what a leaf
    // must be.
    static NODE* NewLeaf(NODE* parent) {
        NODE* leaf = new NODE;
        leaf->parent = parent;
        return leaf;
    }
    // Prefers a real left child, then a real right one; for root 2 with children 1 and 3 it
    // returns 1.
    static NODE* Deepest(NODE* node) {
        for (;;) {
            if (!node->left->IsLeaf()) {
                node = node->left;
            } else if (!node->right->IsLeaf()) {
                node = node->right;
            } else {
                return node;
            }
        }
    }
    NODE* FindReal(const K& key) const {
        NODE* node = FindNode(key);
        return node && !node->IsLeaf() ? node : nullptr;
    }
    // Deletes node, repairs the tree and keeps the count.
    NODE* Delete(NODE* node) {
        int colour = Black;
        // DeleteNode sets colour in each of its cases.
        NODE* replacement = DeleteNode(node, colour);
        --m_count;
        if (replacement) DeleteFixup(replacement, colour);
        // With the last entry gone, clearing resets the cursor and walk state too.
        if (m_count == 0) ClearTree();
        return replacement;
    }
    // child (a real node) takes node's place; node is destroyed with its other (leaf) child.
    NODE* Splice(NODE* node, NODE* child) {
        NODE* parent = node->parent;
        (node->left == child ? node->left : node->right) = nullptr;
        child->parent = parent;
        if (parent) {
            (parent->left == node ? parent->left : parent->right) = child;
        } else {
            m_root = child;
        }
        // With its parent cleared, node's destructor leaves the parent, now linked to child,
        // alone.
        node->parent = nullptr;
        delete node;
        return child;
    }
    // Lifts node's real right child into node's place with node as its left child, and the pivot's
    // old left subtree becomes node's right; a pivot left without a parent becomes m_root.
    void RotateLeft(NODE* node) {
        NODE* pivot = node->right;
        node->right = pivot->left;
        if (node->right) node->right->parent = node;
        pivot->parent = node->parent;
        if (node->parent) (node->parent->left == node ? node->parent->left : node->parent->right) = pivot;
        pivot->left = node;
        node->parent = pivot;
        if (!pivot->parent) m_root = pivot;
    }
    // Mirror of RotateLeft: the real left child is lifted and node becomes its right child.
    void RotateRight(NODE* node) {
        NODE* pivot = node->left;
        node->left = pivot->right;
        if (node->left) node->left->parent = node;
        pivot->parent = node->parent;
        if (node->parent) (node->parent->left == node ? node->parent->left : node->parent->right) = pivot;
        pivot->right = node;
        node->parent = pivot;
        if (!pivot->parent) m_root = pivot;
    }
    // Either out-parameter may be null and is then skipped.
    bool HandOut(K** key, V** value) {
        if (!m_cursor) return false;
        if (key) *key = &m_cursor->key;
        if (value) *value = &m_cursor->value;
        return true;
    }
};

template <class K, class V>
String MxMap<K, V>::PrintToString() const {
    // An empty map has nothing to draw and falls back to the base object's text.
    if (!m_root) {
        String text;
        text.AllocBuffer(static_cast<unsigned int>(m_count) * 5 + 512);
        text += MxObject::PrintToString();
        return text;
    }
    // Breadth-first walk: the queue holds nodes and level ends; each level collects its labels.
    MxList<LineData> queue;
    MxList<MxList<LineData>> levels;
    // The first level list exists before the walk; the others start as each LevelEnd is dequeued.
    levels.AddTail(MxList<LineData>());
    LineData entry;
    entry.node = m_root;
    queue.AddTail(entry);
    LineData end;
    end.node = LevelEnd;
    queue.AddTail(end);
    int smallest = -1, largest = 0;
    LineData head;
    while (queue.GetHead(head, true)) {
        // A level end with nodes still queued means the whole next level is queued behind it: a
        // new level list starts and the marker is requeued after them. Meeting it with an empty
        // queue ends the walk.
        if (head.node == LevelEnd) {
            if (queue.IsEmpty()) break;
            levels.AddTail(MxList<LineData>());
            queue.AddTail(head);
            continue;
        }
        NODE* node = head.node;
        String key = MxValueText(node->key);
        // Empty key text is shown as nil; leaves show their fresh key, for int keys "(0,b)".
        String label = String(u"(") + (key.IsEmpty() ? String(u"nil") : key) + u"," +
                       (node->colour == Black ? u"b" : node->colour == Red ? u"r" : u"n") + u")";
        const int length = static_cast<int>(label.GetLength());
        if (smallest < 0 || length < smallest) smallest = length;
        if (length > largest) largest = length;
        head.label = label;
        levels.GetTailPtr()->AddTail(head);
        // Leaves have null children and queue nothing, so every real node and every leaf is drawn
        // once.
        for (NODE* child : {node->left, node->right}) {
            if (!child) continue;
            LineData next;
            next.node = child;
            next.parentPosition = head.position;
            next.position = head.position * 2 + (child == node->left ? 0 : 1);
            queue.AddTail(next);
        }
    }

    // Mean of the shortest and longest label lengths: with every label five characters wide, as
    // for one-digit int keys, the filler is 5 spaces.
    const int fillerLength = (smallest + largest) / 2;
    String filler;
    for (int i = 0; i < fillerLength; ++i) filler += u' ';
    String text;
    text.AllocBuffer(5120);
    const int levelCount = levels.GetCount();
    int lastLabelLength = 0;
    int index = 0;
    for (MxList<LineData>* level = levels.FirstPtr(); level; level = levels.NextPtr(), ++index) {
        // Units halve per level so the top spaces widest: with three levels they are 4, 2 and 1.
        const int unit = 1 << (levelCount - index - 1);
        const bool lastLevel = index == levelCount - 1;
        int prev = -1;
        int j = 0;
        for (LineData* item = level->FirstPtr(); item; item = level->NextPtr(), ++j) {
            // Bottom level: labels are packed, with filler only for skipped slots and a space
            // before every even item after the first. For consecutive slots the inner loop runs
            // zero times, so four leaves draw as (0,b)(0,b) (0,b)(0,b).
            if (lastLevel) {
                if (j != 0 && j % 2 == 0) text += u' ';
                for (int k = 0; k <= item->position - prev - 2; ++k) {
                    text += filler;
                    if (k != 0 && k % 2 == 0) text += u' ';
                }
                text += item->label;
            } else {
                int count;
                char16_t fill = u' ';
                // Leftmost slot: the indent is floor((unit*0.5-0.5)*filler) plus unit/2; for two
                // levels and filler 5 the root gets floor(0.5*5)+1 = 3 spaces.
                if (item->position == 0) {
                    count = static_cast<int>((unit * 0.5 - 0.5) * fillerLength) + unit / 2;
                } else {
                    // Other slots: the slot gap times unit, halved, plus that many fillers, less
                    // the previous label's length; odd slots (right children) are joined with
                    // dashes, and a negative count writes nothing.
                    const int n = (item->position - prev) * unit;
                    count = n / 2 + n * fillerLength - lastLabelLength;
                    if (item->position % 2 != 0) fill = u'-';
                }
                for (int k = 0; k < count; ++k) text += fill;
                text += item->label;
                lastLabelLength = static_cast<int>(item->label.GetLength());
            }
            prev = item->position;
        }
        text += u"\r\n";
    }
    return text;
}

// The map with every public operation but the pointer walks run under its lock.
template <class K, class V>
class MLIB_API SyncMap : public MxMap<K, V>, public MxSyncBase {
    using Base = MxMap<K, V>;

public:
    // Add, ClearTree, FirstPtr and NextPtr are not overridden and run without the lock. Since the
    // lock is recursive, a caller already holding GetLock() can still call the locked operations,
    // as around a Contains-then-Add.
    SyncMap() = default;
    ~SyncMap() override = default;

    bool IsEmpty() const override { return Locked([&] { return Base::IsEmpty(); }); }
    void Clear() override { Locked([&] { Base::Clear(); }); }
    int GetCount() const override { return Locked([&] { return Base::GetCount(); }); }
    String PrintToString() const override { return Locked([&] { return Base::PrintToString(); }); }
    bool Contains(const K& key) const override { return Locked([&] { return Base::Contains(key); }); }
    void Insert(const K& key, const V& value) override { Locked([&] { Base::Insert(key, value); }); }
    bool Remove(const K& key) override { return Locked([&] { return Base::Remove(key); }); }
    bool RemoveCurrent() override { return Locked([&] { return Base::RemoveCurrent(); }); }
    V* Lookup(const K& key) override { return Locked([&] { return Base::Lookup(key); }); }
    bool GetValue(K& key, V& value, bool remove) override {
        return Locked([&] { return Base::GetValue(key, value, remove); });
    }
    bool SetValue(const K& key, const V& value) override {
        return Locked([&] { return Base::SetValue(key, value); });
    }
    bool First(K& key, V& value) override { return Locked([&] { return Base::First(key, value); }); }
    bool Next(K& key, V& value) override { return Locked([&] { return Base::Next(key, value); }); }

private:
    // Holds the lock for the call and returns the callable's result, or void for a void callable.
    template <class F>
    auto Locked(F&& f) const {
        MxAutoLock hold(GetLock());
        return f();
    }
};

}  // namespace mlib
