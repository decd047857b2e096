// A tool that reads folders with POSIX calls.
#include <dirent.h>
