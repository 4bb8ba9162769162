// gloox's GnuTLS client never frees its certificate credentials (with the trust list loaded into
// them) nor the channel-binding datum of a session: a fixed loss per login, inside the library.
// Linked into the test binaries that log in.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:gnutls_certificate_allocate_credentials\n"
           "leak:gnutls_session_channel_binding\n";
}
