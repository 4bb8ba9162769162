#include "runtime/TLock.h"

TLock& ProcessSingletonLock()
{
    static TLock* s_lock = new TLock(); // never destroyed: exit-time code may still use it
    return *s_lock;
}
