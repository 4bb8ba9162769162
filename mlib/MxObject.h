#pragma once
// The root of mlib's polymorphic classes and the run-time type name.
#include <cstddef>

#include "mlib/MxExport.h"
#include "mlib/MxString.h"

namespace mlib {

class mtype;

class MLIB_API MxObject {
public:
    // Copies nothing: an MxObject has no data.
    virtual void Clone(const MxObject& other);
    // Identity: true only for the same object.
    virtual bool Equals(const MxObject& other) const;
    virtual const void* GetThisObjectBuffer() const;
    // A fixed sentence for classes that do not print themselves.
    virtual String PrintToString() const;

    MxObject& operator=(const MxObject&) { return *this; }
    bool operator==(const MxObject& other) const { return Equals(other); }
    // The object's dynamic type, named by the compiler's demangled type name.
    mtype GetType() const;

    // Blocks of mlib objects come from the C heap.
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;

protected:
    MxObject() = default;
    MxObject(const MxObject&) {}
    virtual ~MxObject() = default;
};

// Marks T as a class not meant to be derived from: only T may construct and destroy this base.
template <class T>
class MLIB_API MakeFinal : public MxObject {
    friend T;

public:
    MakeFinal(const MakeFinal&) = default;
    using MxObject::operator=;

private:
    MakeFinal() = default;
    ~MakeFinal() override = default;
};

// A run-time type name, split into its namespace and class parts. The type owns its texts.
class MLIB_API mtype final : public MakeFinal<mtype> {
    friend class MxObject;

public:
    mtype(const mtype& other);
    ~mtype() override;
    mtype& operator=(const mtype& other);
    // True when both full names exist and are equal byte for byte.
    bool operator==(const mtype& other) const;

    const char* GetFullName() const { return m_fullName; }
    const char* GetClassNameW() const { return m_className; }
    const char* GetNamespaceName() const { return m_namespaceName; }

private:
    mtype();
    void setName(const char* name);
    void freeNames();

    char* m_fullName = nullptr;
    char* m_className = nullptr;
    char* m_namespaceName = nullptr;
};

}  // namespace mlib
