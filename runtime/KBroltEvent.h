#pragma once
// The in-house event and delegate kit. An event holds member-function delegates and
// fires them, in insertion order, with one untyped pointer, synchronously on the firing thread and
// without a lock: add delegates before the event can fire on another thread.
#include <cstddef>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

class KDelegateBase {
public:
    virtual ~KDelegateBase() = default;
    virtual void Invoke(void* argument) = 0;
    // A new heap copy; null when memory is exhausted.
    virtual KDelegateBase* Clone() const = 0;
    // Bound to the same receiver and the same member function as `other`.
    virtual bool IsSameBinding(const KDelegateBase& other) const = 0;
};

template <class T>
class KBroltDelegate : public KDelegateBase {
public:
    using Method = void (T::*)(void*);
    KBroltDelegate(T* object, Method method)
        : m_object(object)
        , m_method(method)
    {
    }
    // Calls the member function when both the object and the function are set.
    void Invoke(void* argument) override
    {
        if (m_object && m_method)
            (m_object->*m_method)(argument);
    }
    KDelegateBase* Clone() const override { return new (std::nothrow) KBroltDelegate(*this); }
    bool IsSameBinding(const KDelegateBase& other) const override
    {
        const auto* same = dynamic_cast<const KBroltDelegate*>(&other);
        return same && same->m_object == m_object && same->m_method == m_method;
    }
    T* Object() const { return m_object; }

private:
    T* m_object;     // not owned
    Method m_method; // a member-function pointer keeps its this-adjustment
};

class KBroltEvent {
public:
    KBroltEvent() = default;
    virtual ~KBroltEvent() = default; // destroys the delegates, never their receivers
    KBroltEvent(const KBroltEvent&) = delete;
    KBroltEvent& operator=(const KBroltEvent&) = delete;

    // Index of the first delegate with the same binding as `probe`; -1 when none.
    int Find(const KDelegateBase* probe) const;
    // Find, then clone: appends a clone of `probe` unless the binding is held already.
    // True when added.
    bool Add(const KDelegateBase& probe);
    template <class T>
    bool Add(T* object, void (T::*method)(void*))
    {
        return Add(KBroltDelegate<T>(object, method));
    }
    // Removes the first delegate with the same binding; true when one was removed.
    bool Remove(const KDelegateBase& probe);
    template <class T>
    bool Remove(T* object, void (T::*method)(void*))
    {
        return Remove(KBroltDelegate<T>(object, method));
    }
    // Appends as is (a null entry is kept and skipped when firing).
    void Append(std::unique_ptr<KDelegateBase> delegate);
    // Invokes every non-null delegate in insertion order.
    void Fire(void* argument);
    std::size_t Size() const { return m_delegates.size(); }

private:
    std::vector<std::unique_ptr<KDelegateBase>> m_delegates;
};

// A task queued on the thread pool.
class IOperator {
public:
    virtual ~IOperator() = default;
    // Runs the task; the pool passes the task's own pointer.
    virtual void Execute(void* argument) = 0;
    // The task disposes of itself; called exactly once, after Execute or instead of it.
    virtual void Release() = 0;
};

// The task that fires its event with its payload. Created with new; disposed of by Release().
// The payload has a typed owner, so the right destructor runs.
class TSimpleOperatorIml : public IOperator {
public:
    TSimpleOperatorIml() = default;

    // Takes ownership of `payload`; it is destroyed as a T by Release or the destructor.
    template <class T>
    void SetPayload(std::unique_ptr<T> payload)
    {
        m_payload = Payload(payload.release(), [](void* p) { delete static_cast<T*>(p); });
    }
    void* GetPayload() const { return m_payload.get(); }
    KBroltEvent& Event() { return m_event; }

    // Fires the event with the payload pointer (the argument is ignored).
    void Execute(void* argument) override;
    // Frees the payload, then the task itself.
    void Release() override;

protected:
    ~TSimpleOperatorIml() override = default;

private:
    using Payload = std::unique_ptr<void, void (*)(void*)>;
    Payload m_payload { nullptr, [](void*) {} };
    KBroltEvent m_event;
};
