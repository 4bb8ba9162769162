/*
 * Gives the one process-wide TCurrentUser, built on first use.
 */
#include "services/storage/TCurrentUser.h"

TCurrentUser& TCurrentUser::Instance()
{
    static TCurrentUser s_user;
    return s_user;
}
