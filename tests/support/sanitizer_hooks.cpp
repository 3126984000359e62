// Options the sanitizer build's test programs start with; ASAN_OPTIONS adds
// to them and wins where it names the same option.
//
// intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 keeps its own
// table of each thread's dynamic TLS blocks (those of dlopen'd libraries:
// Mesa, LLVM, the X libraries), filled as __tls_get_addr hands them out.
// With glibc 2.36 that table ends up holding ranges that are not memory
// ("DTLS 14 at 0x000000002176-0x001800003278" with verbosity=1), and
// LeakSanitizer's check at exit reads them and crashes ("Tracer caught
// signal 11"), failing a test program after every test passed: the
// launcher's first shard in most runs with log_threads=1, and now and then
// in any program that opened a window. Without that table the blocks are
// ordinary heap blocks, reached through the thread's DTV, and are scanned
// as such.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
