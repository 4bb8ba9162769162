// GLib, GIO and libsecret are not built with ThreadSanitizer and synchronise their worker threads
// with futexes it cannot see; their own races are not ours to report. Linked into the test binaries
// that reach the Secret Service.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libsecret-1.so\n";
}
