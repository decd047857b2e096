// A thread the threads table names by the function that starts it.
void TabledStart() {
  std::thread([] {}).detach();
}
