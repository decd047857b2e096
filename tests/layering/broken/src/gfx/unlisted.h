// Words for the state-group check: one that no group lists and one that only
// a reset names, which it must refuse, beside a listed one, one the reset
// test names, a read-only one and a marked one.
#pragma once

extern int UnlistedWord;
extern int ResetOnlyWord;
extern int ListedWord;
extern int TestedWord;
extern const int ReadOnlyWord;
extern int KeptWord;  // no reset: kept for the whole process

#define BROKEN_LIST(X) X(ListedWord, 0)

inline void BrokenReset() {
  ResetOnlyWord = 0;
  TestedWord = 0;
}
