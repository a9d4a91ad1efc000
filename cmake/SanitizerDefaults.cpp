// Linked into every executable of a sanitizer build.
//
// The runtime's __tls_get_addr interceptor (GCC up to 13, LLVM up to 16) takes a dynamic TLS
// block that malloc happens to place 16 bytes past a page boundary for the header of glibc
// before 2.25, and records the two words in front of it as a block's start and size. The
// leak checker's tracer then reads that garbage range at exit and dies ("Tracer caught
// signal 11"); Mesa's TLS blocks land there often enough on two cores. Without the
// interceptor the leak check still scans every thread's stack and static TLS.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
