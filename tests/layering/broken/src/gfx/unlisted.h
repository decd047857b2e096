// Words for the state-group check: one that no group lists, one that only a
// reset names, one the reset test names only in a comment, one only in a
// string and one of a list the test does not expand, which it must refuse,
// beside one of a list the test expands, one the test names, a read-only
// one and a marked one.
#pragma once

extern int UnlistedWord;
extern int ResetOnlyWord;
extern int CommentOnlyWord;
extern int StringOnlyWord;
extern int UnexpandedWord;
extern int ListedWord;
extern int TestedWord;
extern const int ReadOnlyWord;
extern int KeptWord;  // no reset: kept for the whole process

#define BROKEN_LIST(X) X(ListedWord, 0)
#define BROKEN_UNEXPANDED(X) X(UnexpandedWord, 0)

inline void BrokenReset() {
  ResetOnlyWord = 0;
  TestedWord = 0;
  UnexpandedWord = 0;
}
