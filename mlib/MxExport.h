#pragma once
// The library builds with hidden visibility; everything a user of mlib may name carries MLIB_API,
// so the program and the player libraries share one copy of it (and one error table).
#define MLIB_API __attribute__((visibility("default")))
