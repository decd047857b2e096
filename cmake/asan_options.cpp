// Linked into every program of the AddressSanitizer build (CMakeLists.txt).
//
// GCC 12's sanitizer runtime takes a dynamic TLS block whose address lies
// 16 bytes past a page boundary for one with a pre-2.25 glibc header and
// reads the two words before it as its bounds; with today's glibc that is
// whatever malloc put there, and the leak checker's tracer then dies at the
// exit of a process that leaked nothing ("Tracer caught signal 11": one
// test of four ASan suites here). Without the interception the tracer
// scans each thread's stack and static TLS. The environment's ASAN_OPTIONS
// still set any flag.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
