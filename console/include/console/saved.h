// The game's part of a savestate.
//
// The console can save the whole machine at a scan of the remotes and bring
// it back later (online play's rollback, the sync test): the console's own
// state, the game's place in its code, and every variable of the game that a
// pass can change. The game marks the definition of each such variable with
// CONSOLE_SAVED; they go to one section of the program, whose bounds the
// console reads. A variable left unmarked is not brought back.
#pragma once

#if defined(__ELF__) || defined(__wasm__)
#define CONSOLE_SAVED __attribute__((section("tarv_saved")))
#elif defined(_WIN32)
// The linker sorts the parts of a section named "NAME$PART" into NAME by
// PART: the console's marks of the bounds are parts a and z.
#define CONSOLE_SAVED __attribute__((section("tarvsave$m")))
#else
#define CONSOLE_SAVED  // no savestates on this platform
#endif
