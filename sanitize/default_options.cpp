// Linked into every executable of a sanitizer build: a sanitizer report ends the
// process with status 99, apart from the programs' own failure status 1, so that
// a test which runs a program expecting it to fail cannot take a report for that
// failure. ASAN_OPTIONS and UBSAN_OPTIONS in the environment still override this.
extern "C" {

const char* __asan_default_options() { return "exitcode=99:detect_leaks=1"; }

const char* __ubsan_default_options() { return "halt_on_error=1:exitcode=99:print_stacktrace=1"; }

}
