// The session-user query loads libsystemd.so.0, which takes dynamic thread-local storage, and
// the binder tests then load and unload libraries around it. The sanitizer's record of that
// storage can be left holding a stale block, and the leak check at exit crashes reading it
// ("Tracer caught signal 11"), about one run in five. Not following __tls_get_addr keeps the
// record out; ASAN_OPTIONS given to a run still take precedence.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
