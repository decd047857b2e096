// A GLib thread that no row of the threads table names.
void GlibbedStart() { GThread* t = g_thread_new("work", nullptr, nullptr); }
