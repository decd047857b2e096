// A thread that no row of the threads table names.
void UntabledStart() {
  plat::Thread* t = plat::ThreadCreate([] { return 0u; });
}
