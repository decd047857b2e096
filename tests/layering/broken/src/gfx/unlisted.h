// Words for the state-group check: one that no group lists, which it must
// refuse, beside a listed one, a reset one, a read-only one and a marked one.
#pragma once

extern int UnlistedWord;
extern int ListedWord;
extern int ResetWord;
extern const int ReadOnlyWord;
extern int KeptWord;  // no reset: kept for the whole process

#define BROKEN_LIST(X) X(ListedWord, 0)

inline void BrokenReset() { ResetWord = 0; }
