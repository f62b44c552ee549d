// Defaults for the sanitizer builds (the address one and the thread one), linked into every executable of
// that build so that ctest, test discovery and a run by hand all behave alike without environment variables
// (ASAN_OPTIONS and friends still override them).
//
// Suppressions may name system libraries only ("leak:libfontconfig.so" for a leak that
// is the library's own); the headless test suite needs none today, so there are none.

extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_suppressions() { return ""; }

// A report makes the process exit with a failure once the test is over (exitcode 66);
// a lock-order inversion is reported with both stacks.
const char* __tsan_default_options() { return "second_deadlock_stack=1:history_size=4"; }
}
