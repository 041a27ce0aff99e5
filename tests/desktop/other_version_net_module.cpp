// A network module left from another version of the program: it must be
// refused before its calls are taken, so that entry aborts.
#include <cstdlib>

extern "C" {

const char* tarv_net_version() { return "0.0.1"; }

const void* tarv_net_calls() { std::abort(); }
}
