// Names a thread's start only in a comment: std::thread(Work).detach();
void Work() {}
